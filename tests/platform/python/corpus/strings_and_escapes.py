a = "\x41\101\u00e9\U0001F600\N{EM DASH}\t\\\'\"\a\b\f\v\0"
b = b"\x41\101\xff\t\u00e9"
c = "\q\d"
d = """line1
line2\
continued"""
e = r"\n\x" r'\''
f = "\ud800"
g = ("implicit"
     " concatenation"
     ' across lines')
