echo 'a b' "$HOME" '$HOME' \$x \d \; a'b c'd `pwd`
echo ab\
cd
echo 'a
b'
x#y #z
