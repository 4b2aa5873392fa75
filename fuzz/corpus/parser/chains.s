x|y&&z||w
a | b | c
tim a | b && c
false || break
