if a; then b; elif c
then d
else e; fi
if true; then a=1; fi
