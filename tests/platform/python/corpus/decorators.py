@a.b.c
@d(e)
@f[g]
@(lambda f: f)
@h if i else j
@k := l
def func(): pass


@dataclass
class C: pass


@decorator
async def coroutine(): pass
