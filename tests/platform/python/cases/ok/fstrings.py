f"{a!r:>{w}} {b=} {c:{d}.{e}f}" "plain" f'{"nested"}'
t"{name} {value!s}"
