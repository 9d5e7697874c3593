if (n := len(a)) > 10:
    pass
while chunk := f.read(10):
    pass
[y := f(x), y**2]
print(x := 1, y := 2)
a[x := 1]


async def main():
    async with a as b, c:
        pass
    async for i in aiter():
        await i
    result = [i async for i in aiter() if await i]
    await asyncio.sleep(1)
    return await x ** 2


with (
    open("a") as f,
    open("b") as g,
):
    pass
with (a, b):
    pass
with (a, b) as c:
    pass
with (yield):
    pass
