x = a if b else c if d else e
y = lambda a, /, b=1, *args, c, d=2, **kw: a + b
z = lambda *, k: k
w = lambda: (yield)
v = not a and b or not c
u = a < b <= c != d is not e not in f in g is h
t = -a ** -b * ~c // d % e @ f
s = a | b ^ c & d << e >> f
r = [*a, *b], {*a, *b}, {**a, "k": 1, **b}
q = {k: v for k, v in items if k if v}
p = {x for x in y}
o = (x for x in y for z in x)
n = a[1:2, ::3, ...], a[:], a[::], a[()], a[(1, 2)], a[*b], a[1,]
m = f(a, *b, c=1, **d, e=2)(x)(y)[z].w
l = (1,), (), [1,], (yield_ := 1)
k = 0x_ff + 0o17 + 0b1_0 + 1_000 + 1.5e-3 + 1_0.0_1j + .5 + 5. + 1e10
j = 123456789012345678901234567890
i = "a" 'b' """c""" '''d''' r"\e" u"f"
i2 = b"g" rb"h" Br"i"
h = ...
print(*a, sep="")
del a, (b, c), [d]
global g1, g2
a, *b = c
[a, b] = c, d = e
x: int
(y): int = 1
a.b: str = "s"
a[0] += 1
