a=1
a = hello
b= x
c =y
c:
c: ; dir
