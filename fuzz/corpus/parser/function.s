function f

{ echo f; }
function g { function h { x; }; }
