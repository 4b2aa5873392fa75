fi
echo fi
case x in
break 0
break x
for i in; do x; done
function 1 {
{ a; }
