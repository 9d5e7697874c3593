def first[T](xs: list[T]) -> T:
    return xs[0]


class Box[T: (int, str), *Ts, **P]:
    def map[U = int](self, f: "Callable[P, U]") -> U: ...


def defaults[T: int = bool, *Ts = *tuple[int, ...], **P = [int, str]](*args: *Ts) -> None:
    pass


class Empty[T,]():
    pass


async def agen[T](x: T) -> T:
    return x
