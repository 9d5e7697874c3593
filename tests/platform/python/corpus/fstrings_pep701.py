songs = ["a", "b"]
f"{", ".join(songs)}"
f"{f"{f"{1}"}"}"
f"{songs[0]!r:>{10}}"
f"{x=}"
f"{ x = }"
f"{x=!s:^20}"
f"{x = :>10}"
f'{"\n".join(a)}'
f"{
    1 + 2  # a comment
}"
f"""
  {a} and {b:{c}.{d}f}
"""
f"{{literal}} {x!a}"
rf"\d{x}\{y}"
f"{x:{y}{z}}"
f"a" "b" f"{c}" "d"
f"{(lambda: 1)()}"
f"{x:=10}"
f"{(x:=10)}"
f"{3,}"
f"{*a,}"
f"{yield}" if False else None
f"\N{BULLET} {x}"
f"{x!r}" f"{y!s}"
