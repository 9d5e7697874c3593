type Point = tuple[float, float]
type ListOrSet[T] = list[T] | set[T]
type Nested[T: int = int, *Ts, **P] = Callable[P, tuple[T, *Ts]]
type = 1
type.x = 2
type(x)
print(type)
class C:
    type: str = "t"
    type X = int
