echo a b >out 2>err <in
sort 2>err <data >out
echo a 2 b >f; echo 5 >x
ls &
