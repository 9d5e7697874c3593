import os
@deco
def f(a, b: int = 1, *args, c, **kw) -> int:
    """doc"""
    x = a.b.c(d, *e, f=g, **h)[1:2, ::3]
    if x:
        return -x ** 2
    elif y:
        pass
    else:
        y = [i for i in range(3) if i]
    with open(p) as f, g:
        yield from z
    try:
        pass
    except (A, B) as e:
        raise X from e
    finally:
        del a[0], b.c
    return f"a{b!r:>{w}}c" "d"
class C(B, metaclass=M):
    x: int = 3
    match p:
        case [1, 2, *rest] | {"k": v, **kw} if v:
            pass
        case Point(x=0, y=_) as pt:
            pass
lambda x, *, y=2: x + y
a = b = c if d else e
type X[T: int = str, *Ts, **P] = list[T]
