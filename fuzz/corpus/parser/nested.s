if a; then
if b; then
while c; do
for i in x; do
tim tim d
done
done
fi
fi
