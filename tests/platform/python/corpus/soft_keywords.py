_ = 1
match = case = type = _
def match(case, type): pass
class type: pass
type: str = "string"
x.match.case.type
match[type]
case(match)
