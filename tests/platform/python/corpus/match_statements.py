match command.split():
    case [action]:
        pass
    case [action, obj]:
        pass
    case Point(x=0, y=0):
        pass
    case Point(1, y=2) | Point(x=3):
        pass
    case {"x": x, "y": y, **rest}:
        pass
    case [1, 2, *others] if others:
        pass
    case (1 | 2 | 3) as n:
        pass
    case -1 | 1.5 | -2j | 1 + 2j | -1 - 2j:
        pass
    case "a" "b" | b"c":
        pass
    case None | True | False:
        pass
    case Color.RED | a.b.c:
        pass
    case {1: _, "k": [*_], None: x}:
        pass
    case ():
        pass
    case []:
        pass
    case (x,):
        pass
    case _:
        pass
match x, y:
    case a, *b:
        pass
match (x):
    case [*_, last]:
        pass
match = 1
match.x = 2
match[1] = 3
match(x)
print(match)
case = 5
