#!/usr/bin/env python3
"""Compares our Python parser with CPython's `ast` module.

Both sides print the same normalised dump (see ast_dump.h): one line per node in pre-order,
"<indent><field>: <Kind> <start>..<end> <details>", with byte offsets into the UTF-8 text. Where
CPython's tree has no position for a node (an else clause, a match case, the parts of an f-string
before 3.12, an import's module name) this side prints "?" and any value matches.

    oracle.py stdlib DUMP_PROGRAM [--jobs N] [--limit N]
        every .py file of python3's standard library (site-packages excluded)
    oracle.py table SYNTAX_TABLE
        python3 rejects (or accepts) each snippet of the table as the table says; our parser is
        held to the same table by parser_test.cpp
    oracle.py corpus DUMP_PROGRAM NODE PYODIDE_DIR CORPUS_DIR
        the snippets of CORPUS_DIR against Python 3.14 from pyodide (must be present)

The module also runs inside pyodide, where only `dump_source` is used.
"""
import ast
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

SURROGATES = re.compile("[\ud800-\udfff]")
OPS = {
    ast.Add: "+", ast.Sub: "-", ast.Mult: "*", ast.MatMult: "@", ast.Div: "/", ast.Mod: "%", ast.Pow: "**",
    ast.LShift: "<<", ast.RShift: ">>", ast.BitOr: "|", ast.BitXor: "^", ast.BitAnd: "&", ast.FloorDiv: "//",
    ast.Invert: "~", ast.Not: "not", ast.UAdd: "+", ast.USub: "-", ast.And: "and", ast.Or: "or",
    ast.Eq: "==", ast.NotEq: "!=", ast.Lt: "<", ast.LtE: "<=", ast.Gt: ">", ast.GtE: ">=", ast.Is: "is",
    ast.IsNot: "is not", ast.In: "in", ast.NotIn: "not in",
}
MODERN = sys.version_info >= (3, 12)  # f-string parts carry their own positions


def quote_value(data):
    out = ['"']
    for byte in data:
        c = chr(byte)
        if c in '\\"':
            out.append("\\" + c)
        elif 0x20 <= byte < 0x7F:
            out.append(c)
        else:
            out.append("\\x%02x" % byte)
    out.append('"')
    return "".join(out)


def float_bits(value):
    import struct
    return struct.pack(">d", value).hex()


class Dumper:
    def __init__(self, text):
        self.data = text.encode("utf-8", "surrogatepass")
        self.starts = [0]
        i, n, d = 0, len(self.data), self.data
        while i < n:
            c = d[i]
            if c == 10:
                self.starts.append(i + 1)
            elif c == 13:
                if i + 1 < n and d[i + 1] == 10:
                    i += 1
                self.starts.append(i + 1)
            i += 1
        self.lines = []

    def offset(self, line, col):
        return self.starts[line - 1] + col

    def span(self, node):
        return (self.offset(node.lineno, node.col_offset), self.offset(node.end_lineno, node.end_col_offset))

    def emit(self, depth, label, kind, rng, details=""):
        text = "  " * depth + label + ": " + kind
        if rng is not None:
            text += " " + ("?" if rng == "?" else "%d..%d" % rng)
        if details:
            text += " " + details
        self.lines.append(text)

    # ---- statements
    def stmts(self, depth, label, body):
        for s in body:
            self.stmt(depth, label, s)

    def decorated_start(self, node):
        start = self.span(node)[0]
        if node.decorator_list:
            # The "@" before the first decorator, past spaces and the parentheses of a
            # parenthesised decorator (whose range excludes them).
            at = self.span(node.decorator_list[0])[0] - 1
            while at > 0 and self.data[at] in b" \t\f(":
                at -= 1
            start = at
        return start

    def stmt(self, depth, label, s):
        rng = self.span(s)
        d = depth + 1
        t = type(s).__name__
        if t in ("FunctionDef", "AsyncFunctionDef"):
            rng = (self.decorated_start(s), rng[1])
            self.emit(depth, label, "FunctionDef", rng, "name=" + s.name + (" async" if t.startswith("Async") else ""))
            self.exprs(d, "decorator", s.decorator_list)
            self.type_params(d, getattr(s, "type_params", []))
            self.parameters(d, s.args)
            self.expr(d, "returns", s.returns)
            self.stmts(d, "body", s.body)
        elif t == "ClassDef":
            rng = (self.decorated_start(s), rng[1])
            self.emit(depth, label, "ClassDef", rng, "name=" + s.name)
            self.exprs(d, "decorator", s.decorator_list)
            self.type_params(d, getattr(s, "type_params", []))
            self.exprs(d, "base", s.bases)
            self.keywords(d, s.keywords)
            self.stmts(d, "body", s.body)
        elif t == "Return":
            self.emit(depth, label, t, rng)
            self.expr(d, "value", s.value)
        elif t == "Delete":
            self.emit(depth, label, t, rng)
            self.exprs(d, "target", s.targets)
        elif t == "Assign":
            self.emit(depth, label, t, rng)
            self.exprs(d, "target", s.targets)
            self.expr(d, "value", s.value)
        elif t == "AugAssign":
            self.emit(depth, label, t, rng, "op=" + OPS[type(s.op)])
            self.expr(d, "target", s.target)
            self.expr(d, "value", s.value)
        elif t == "AnnAssign":
            self.emit(depth, label, t, rng, "simple" if s.simple else "")
            self.expr(d, "target", s.target)
            self.expr(d, "annotation", s.annotation)
            self.expr(d, "value", s.value)
        elif t == "TypeAlias":
            self.emit(depth, label, t, rng)
            self.expr(d, "name", s.name)
            self.type_params(d, s.type_params)
            self.expr(d, "value", s.value)
        elif t in ("For", "AsyncFor"):
            self.emit(depth, label, "For", rng, "async" if t == "AsyncFor" else "")
            self.expr(d, "target", s.target)
            self.expr(d, "iter", s.iter)
            self.stmts(d, "body", s.body)
            self.stmts(d, "orelse", s.orelse)
        elif t == "While":
            self.emit(depth, label, t, rng)
            self.expr(d, "test", s.test)
            self.stmts(d, "body", s.body)
            self.stmts(d, "orelse", s.orelse)
        elif t == "If":
            self.emit(depth, label, t, rng)
            self.expr(d, "test", s.test)
            self.stmts(d, "body", s.body)
            orelse = s.orelse
            while orelse:
                first = orelse[0]
                if len(orelse) == 1 and type(first).__name__ == "If" and \
                        self.data[self.span(first)[0]:self.span(first)[0] + 4] == b"elif":
                    end = self.span(first.body[-1])[1]
                    self.emit(d, "clause", "Elif", (self.span(first)[0], end))
                    self.expr(d + 1, "test", first.test)
                    self.stmts(d + 1, "body", first.body)
                    orelse = first.orelse
                else:
                    self.emit(d, "clause", "Else", "?")
                    self.stmts(d + 1, "body", orelse)
                    orelse = []
        elif t in ("With", "AsyncWith"):
            self.emit(depth, label, "With", rng, "async" if t == "AsyncWith" else "")
            for item in s.items:
                self.emit(d, "item", "WithItem", None)
                self.expr(d + 1, "context", item.context_expr)
                self.expr(d + 1, "target", item.optional_vars)
            self.stmts(d, "body", s.body)
        elif t == "Match":
            self.emit(depth, label, t, rng)
            self.expr(d, "subject", s.subject)
            for case in s.cases:
                self.emit(d, "case", "MatchCase", "?")
                self.pattern(d + 1, "pattern", case.pattern)
                self.expr(d + 1, "guard", case.guard)
                self.stmts(d + 1, "body", case.body)
        elif t == "Raise":
            self.emit(depth, label, t, rng)
            self.expr(d, "exc", s.exc)
            self.expr(d, "cause", s.cause)
        elif t in ("Try", "TryStar"):
            self.emit(depth, label, "Try", rng, "star" if t == "TryStar" else "")
            self.stmts(d, "body", s.body)
            for h in s.handlers:
                self.emit(d, "handler", "ExceptHandler", self.span(h), "name=" + h.name if h.name else "")
                self.expr(d + 1, "type", h.type)
                self.stmts(d + 1, "body", h.body)
            self.stmts(d, "orelse", s.orelse)
            self.stmts(d, "finalbody", s.finalbody)
        elif t == "Assert":
            self.emit(depth, label, t, rng)
            self.expr(d, "test", s.test)
            self.expr(d, "msg", s.msg)
        elif t == "Import":
            self.emit(depth, label, t, rng)
            self.aliases(d, s.names)
        elif t == "ImportFrom":
            details = "level=%d" % (s.level or 0)
            if s.module:
                details += " module=" + s.module + " ?"
            self.emit(depth, label, t, rng, details)
            self.aliases(d, s.names)
        elif t in ("Global", "Nonlocal"):
            self.emit(depth, label, t, rng, "names=" + ",".join(s.names))
        elif t == "Expr":
            self.emit(depth, label, "ExprStmt", rng)
            self.expr(d, "value", s.value)
        elif t in ("Pass", "Break", "Continue"):
            self.emit(depth, label, t, rng)
        else:
            raise ValueError("unknown statement " + t)

    def aliases(self, depth, names):
        for a in names:
            details = "name=" + a.name + (" as=" + a.asname if a.asname else "")
            self.emit(depth, "alias", "Alias", self.span(a) if hasattr(a, "lineno") else "?", details)

    def type_params(self, depth, params):
        for p in params:
            t = type(p).__name__
            self.emit(depth, "type_param", t, self.span(p), "name=" + p.name)
            if t == "TypeVar":
                self.expr(depth + 1, "bound", p.bound)
            self.expr(depth + 1, "default", getattr(p, "default_value", None))

    def parameters(self, depth, args):
        positional = args.posonlyargs + args.args
        defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
        for i, a in enumerate(positional):
            self.parameter(depth, "posonly" if i < len(args.posonlyargs) else "ordinary", a, defaults[i])
        if args.vararg:
            self.parameter(depth, "vararg", args.vararg, None)
        for a, default in zip(args.kwonlyargs, args.kw_defaults):
            self.parameter(depth, "kwonly", a, default)
        if args.kwarg:
            self.parameter(depth, "kwarg", args.kwarg, None)

    def parameter(self, depth, kind, a, default):
        self.emit(depth, "parameter", "Parameter", self.span(a), kind + " name=" + a.arg)
        self.expr(depth + 1, "annotation", a.annotation)
        self.expr(depth + 1, "default", default)

    def keywords(self, depth, keywords):
        for k in keywords:
            self.emit(depth, "keyword", "Keyword", self.span(k), "name=" + k.arg if k.arg else "")
            self.expr(depth + 1, "value", k.value)

    def comprehensions(self, depth, generators):
        for g in generators:
            self.emit(depth, "generator", "Comprehension", None, "async" if g.is_async else "")
            self.expr(depth + 1, "target", g.target)
            self.expr(depth + 1, "iter", g.iter)
            self.exprs(depth + 1, "if", g.ifs)

    # ---- expressions
    def exprs(self, depth, label, nodes):
        for n in nodes:
            self.expr(depth, label, n)

    def constant(self, depth, label, value, rng):
        if value is True:
            self.emit(depth, label, "TrueLiteral", rng)
        elif value is False:
            self.emit(depth, label, "FalseLiteral", rng)
        elif value is None:
            self.emit(depth, label, "NoneLiteral", rng)
        elif value is Ellipsis:
            self.emit(depth, label, "EllipsisLiteral", rng)
        elif isinstance(value, str):
            data = SURROGATES.sub("\ufffd", value).encode("utf-8")
            self.emit(depth, label, "StringLiteral", rng, "value=" + quote_value(data))
        elif isinstance(value, bytes):
            self.emit(depth, label, "BytesLiteral", rng, "value=" + quote_value(value))
        elif isinstance(value, int):
            self.emit(depth, label, "IntLiteral", rng, "value=" + (str(value) if value < 2 ** 64 else "big"))
        elif isinstance(value, float):
            self.emit(depth, label, "FloatLiteral", rng, "bits=" + float_bits(value))
        elif isinstance(value, complex):
            self.emit(depth, label, "ImaginaryLiteral", rng, "bits=" + float_bits(value.imag))
        else:
            raise ValueError("unknown constant %r" % (value,))

    def fstring_elements(self, depth, values):
        for v in values:
            t = type(v).__name__
            rng = self.span(v) if MODERN else "?"
            if t == "Constant":
                data = SURROGATES.sub("\ufffd", v.value).encode("utf-8")
                self.emit(depth, "element", "Literal", rng, "value=" + quote_value(data))
            else:
                conversion = "none" if v.conversion == -1 else chr(v.conversion)
                self.emit(depth, "element", "Field", rng, "conversion=" + conversion)
                self.expr(depth + 1, "value", v.value, unknown_range=not MODERN and type(v.value).__name__ == "Tuple")
                if v.format_spec is not None:
                    spec = v.format_spec
                    self.emit(depth + 1, "format_spec", "FormatSpec", self.span(spec) if MODERN else "?")
                    self.fstring_elements(depth + 2, spec.values)

    def expr(self, depth, label, e, unknown_range=False):
        if e is None:
            return
        # Before 3.12, a bare tuple in an f-string field got the position of the parentheses
        # CPython wrapped it in.
        rng = "?" if unknown_range else self.span(e)
        d = depth + 1
        t = type(e).__name__
        if t == "Name":
            self.emit(depth, label, t, rng, "id=" + e.id)
        elif t == "Attribute":
            attr_start = rng[1] - len(e.attr.encode("utf-8"))
            self.emit(depth, label, t, rng, "attr=%s %d..%d" % (e.attr, attr_start, rng[1]))
            self.expr(d, "value", e.value)
        elif t == "Subscript":
            self.emit(depth, label, t, rng)
            self.expr(d, "value", e.value)
            self.expr(d, "slice", e.slice)
        elif t == "Call":
            self.emit(depth, label, t, rng)
            self.expr(d, "func", e.func)
            self.exprs(d, "arg", e.args)
            self.keywords(d, e.keywords)
        elif t == "Starred":
            self.emit(depth, label, t, rng)
            self.expr(d, "value", e.value)
        elif t == "NamedExpr":
            self.emit(depth, label, t, rng)
            self.expr(d, "target", e.target)
            self.expr(d, "value", e.value)
        elif t == "BoolOp":
            self.emit(depth, label, t, rng, "op=" + OPS[type(e.op)])
            self.exprs(d, "value", e.values)
        elif t == "BinOp":
            self.emit(depth, label, t, rng, "op=" + OPS[type(e.op)])
            self.expr(d, "left", e.left)
            self.expr(d, "right", e.right)
        elif t == "UnaryOp":
            self.emit(depth, label, t, rng, "op=" + OPS[type(e.op)])
            self.expr(d, "operand", e.operand)
        elif t == "Compare":
            self.emit(depth, label, t, rng, "ops=" + ",".join(OPS[type(o)] for o in e.ops))
            self.expr(d, "left", e.left)
            self.exprs(d, "comparator", e.comparators)
        elif t == "IfExp":
            self.emit(depth, label, t, rng)
            self.expr(d, "test", e.test)
            self.expr(d, "body", e.body)
            self.expr(d, "orelse", e.orelse)
        elif t == "Lambda":
            self.emit(depth, label, t, rng)
            self.parameters(d, e.args)
            self.expr(d, "body", e.body)
        elif t == "Dict":
            self.emit(depth, label, t, rng)
            for k, v in zip(e.keys, e.values):
                self.expr(d, "key", k)
                self.expr(d, "value" if k is not None else "unpack", v)
        elif t in ("Set", "List", "Tuple"):
            self.emit(depth, label, t, rng)
            self.exprs(d, "element", e.elts)
        elif t in ("ListComp", "SetComp", "GeneratorExp"):
            self.emit(depth, label, t, rng)
            self.expr(d, "element", e.elt)
            self.comprehensions(d, e.generators)
        elif t == "DictComp":
            self.emit(depth, label, t, rng)
            self.expr(d, "key", e.key)
            self.expr(d, "value", e.value)
            self.comprehensions(d, e.generators)
        elif t in ("Await", "Yield", "YieldFrom"):
            self.emit(depth, label, t, rng)
            self.expr(d, "value", e.value)
        elif t == "Constant":
            self.constant(depth, label, e.value, rng)
        elif t == "JoinedStr":
            self.emit(depth, label, "FString", rng)
            self.fstring_elements(d, e.values)
        elif t == "TemplateStr":
            self.emit(depth, label, "TString", rng)
            self.fstring_elements(d, e.values)
        elif t == "Slice":
            self.emit(depth, label, t, rng)
            self.expr(d, "lower", e.lower)
            self.expr(d, "upper", e.upper)
            self.expr(d, "step", e.step)
        else:
            raise ValueError("unknown expression " + t)

    # ---- patterns
    def pattern(self, depth, label, p):
        if p is None:
            return
        rng = self.span(p)
        d = depth + 1
        t = type(p).__name__
        if t == "MatchValue":
            self.emit(depth, label, t, rng)
            self.expr(d, "value", p.value)
        elif t == "MatchSingleton":
            self.emit(depth, label, t, rng)
            self.constant(d, "value", p.value, rng)
        elif t in ("MatchSequence", "MatchOr"):
            self.emit(depth, label, t, rng)
            for q in p.patterns:
                self.pattern(d, "pattern", q)
        elif t == "MatchMapping":
            self.emit(depth, label, t, rng, "rest=" + p.rest if p.rest else "")
            self.exprs(d, "key", p.keys)
            for q in p.patterns:
                self.pattern(d, "pattern", q)
        elif t == "MatchClass":
            self.emit(depth, label, t, rng, "kwd=" + ",".join(p.kwd_attrs) if p.kwd_attrs else "")
            self.expr(d, "cls", p.cls)
            for q in p.patterns:
                self.pattern(d, "pattern", q)
            for q in p.kwd_patterns:
                self.pattern(d, "kwd_pattern", q)
        elif t == "MatchStar":
            self.emit(depth, label, t, rng, "name=" + p.name if p.name else "")
        elif t == "MatchAs":
            self.emit(depth, label, t, rng, "name=" + p.name if p.name else "")
            self.pattern(d, "pattern", p.pattern)
        else:
            raise ValueError("unknown pattern " + t)


def dump_source(text):
    """Our dump format for `text`, or "error" when CPython rejects it."""
    try:
        tree = ast.parse(text)
    except (SyntaxError, ValueError) as e:
        return "error: %s (line %s)" % (e.msg if isinstance(e, SyntaxError) else e, getattr(e, "lineno", "?"))
    dumper = Dumper(text)
    dumper.stmts(0, "body", tree.body)
    return "\n".join(dumper.lines) + ("\n" if dumper.lines else "")


LINE = re.compile(r"^( *)(\w+): (\w+)(?: (\?|\d+\.\.\d+))?(?: (.*))?$")


def first_difference(ours, theirs):
    """None when the dumps agree (a "?" on CPython's side matches anything), else a description."""
    a = ours.splitlines()
    b = theirs.splitlines()
    for i in range(max(len(a), len(b))):
        if i >= len(a) or i >= len(b):
            return "line %d: ours %r, CPython %r" % (i + 1, a[i] if i < len(a) else None, b[i] if i < len(b) else None)
        if a[i] == b[i]:
            continue
        # CPython stores identifiers NFKC-normalised; we keep them as written.
        if unicodedata.normalize("NFKC", a[i]) == b[i]:
            continue
        ma, mb = LINE.match(a[i]), LINE.match(b[i])
        if ma and mb and ma.group(1, 2, 3) == mb.group(1, 2, 3):
            range_ok = mb.group(4) == "?" or ma.group(4) == mb.group(4)
            da, db = (ma.group(5) or "").split(" "), (mb.group(5) or "").split(" ")
            details_ok = len(da) == len(db) and all(y == "?" or x == y for x, y in zip(da, db))
            if range_ok and details_ok:
                continue
        return "line %d:\n    ours:    %s\n    CPython: %s" % (i + 1, a[i], b[i])
    return None


class DumpRun:
    """Our dumps of `sources` (a list of UTF-8 byte strings) from one batch run of the dump
    program, started at once so that it runs while CPython's side is computed."""

    def __init__(self, program, sources):
        self.count = len(sources)
        self.tmp = tempfile.TemporaryDirectory()
        batch_in = os.path.join(self.tmp.name, "in")
        self.batch_out = os.path.join(self.tmp.name, "out")
        with open(batch_in, "wb") as f:
            for data in sources:
                f.write(b"%d\n" % len(data))
                f.write(data)
        self.process = subprocess.Popen([program, "--batch", batch_in, self.batch_out])

    def dumps(self):
        if self.process.wait() != 0:
            raise SystemExit("dump program failed with status %d" % self.process.returncode)
        with open(self.batch_out, "rb") as f:
            blob = f.read()
        self.tmp.cleanup()
        dumps, pos = [], 0
        while pos < len(blob):
            newline = blob.index(b"\n", pos)
            length = int(blob[pos:newline])
            dumps.append(blob[newline + 1:newline + 1 + length].decode("utf-8", "replace"))
            pos = newline + 1 + length
        if len(dumps) != self.count:
            raise SystemExit("dump program returned %d dumps for %d sources" % (len(dumps), self.count))
        return dumps


def run_dump_program(program, sources):
    return DumpRun(program, sources).dumps()


def report(names, ours, theirs, require_rejects, verbose=False):
    failures = 0
    accepted = rejected = 0
    for name, a, b in zip(names, ours, theirs):
        if b.startswith("error"):
            rejected += 1
            if require_rejects and not a.startswith("error "):
                failures += 1
                print("FAIL %s: CPython rejects it (%s), we accept it" % (name, b))
            elif verbose:
                print("both reject %s: CPython %s; we say %s" % (name, b, a.strip()))
            continue
        accepted += 1
        if a.startswith("error "):
            failures += 1
            print("FAIL %s: CPython accepts it, we report %s" % (name, a.strip()))
            continue
        diff = first_difference(a, b)
        if diff:
            failures += 1
            print("FAIL %s: %s" % (name, diff))
    print("%d sources: %d accepted by CPython, %d rejected; %d failures" % (len(names), accepted, rejected, failures))
    return 1 if failures else 0


def read_source(path):
    """The text of a source file as CPython reads it (coding cookie honoured), or None."""
    import tokenize
    with open(path, "rb") as f:
        data = f.read()
    try:
        import io
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        text = data.decode(encoding)
    except (SyntaxError, UnicodeDecodeError, LookupError):
        return None
    return text[1:] if text.startswith("\ufeff") else text


def dump_text(text):
    return "error: cannot decode" if text is None else dump_source(text)


def main_stdlib(args):
    import multiprocessing
    import sysconfig
    program = args[0]
    jobs = 4
    limit = None
    if "--jobs" in args:
        jobs = int(args[args.index("--jobs") + 1])
    if "--limit" in args:
        limit = int(args[args.index("--limit") + 1])
    root = sysconfig.get_paths()["stdlib"]
    paths = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(s for s in subdirs if s not in ("site-packages", "dist-packages", "__pycache__"))
        paths.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(".py"))
    if limit:
        paths = paths[:limit]
    sys.setrecursionlimit(100000)
    texts = [read_source(p) for p in paths]
    ours = DumpRun(program, [t.encode("utf-8", "surrogatepass") if t is not None else b"" for t in texts])
    with multiprocessing.Pool(jobs) as pool:
        theirs = pool.map(dump_text, texts, chunksize=8)
    names = [os.path.relpath(p, root) for p in paths]
    print("python3 %s, standard library at %s" % (sys.version.split()[0], root))
    return report(names, ours.dumps(), theirs, require_rejects=False)


def main_corpus(args):
    import json
    program, node, pyodide_dir, corpus_dir = args[:4]
    if not os.path.isfile(os.path.join(pyodide_dir, "pyodide.js")) and \
            not os.path.isfile(os.path.join(pyodide_dir, "pyodide.mjs")):
        print("FAIL: pyodide is not installed at %s (run scripts/setup)" % pyodide_dir)
        return 1
    names = sorted(f for f in os.listdir(corpus_dir) if f.endswith(".py"))
    texts = []
    for name in names:
        with open(os.path.join(corpus_dir, name), encoding="utf-8", newline="") as f:
            texts.append(f.read())
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        request = os.path.join(tmp, "request.json")
        response = os.path.join(tmp, "response.json")
        with open(request, "w", encoding="utf-8") as f:
            json.dump({"oracle": open(os.path.abspath(__file__), encoding="utf-8").read(), "sources": texts}, f)
        result = subprocess.run([node, os.path.join(here, "pyodide_oracle.js"), pyodide_dir, request, response])
        if result.returncode != 0 or not os.path.exists(response):
            print("FAIL: pyodide run failed")
            return 1
        with open(response, encoding="utf-8") as f:
            answer = json.load(f)
    print("CPython %s (pyodide)" % answer["version"])
    ours = run_dump_program(program, [t.encode("utf-8") for t in texts])
    return report(names, ours, answer["dumps"], require_rejects=True, verbose=True)


def read_syntax_table(path):
    cases = []
    with open(path, encoding="utf-8", newline="") as f:
        for line in f:
            if line.startswith("=== "):
                kind, name = line[4:].rstrip("\n").split(" ", 1)
                cases.append([kind, name, ""])
            elif cases:
                cases[-1][2] += line
    return cases


def main_table(args):
    failures = 0
    cases = read_syntax_table(args[0])
    for kind, name, text in cases:
        try:
            ast.parse(text)
            accepted = True
        except (SyntaxError, ValueError):
            accepted = False
        if accepted != (kind == "accept"):
            failures += 1
            print("FAIL %s: the table says %s, python3 %s it" % (name, kind, "accepts" if accepted else "rejects"))
    print("%d cases, %d failures (python3 %s)" % (len(cases), failures, sys.version.split()[0]))
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "table":
        sys.exit(main_table(sys.argv[2:]))
    if len(sys.argv) >= 3 and sys.argv[1] == "stdlib":
        sys.exit(main_stdlib(sys.argv[2:]))
    if len(sys.argv) >= 6 and sys.argv[1] == "corpus":
        sys.exit(main_corpus(sys.argv[2:]))
    print(__doc__)
    sys.exit(2)
