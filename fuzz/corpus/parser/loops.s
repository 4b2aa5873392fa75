for i in a b
do echo $i; continue 2; done
select v in a b; do break; done
while true; do done
until a; do b; done
