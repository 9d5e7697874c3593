#!/usr/bin/env python3
"""The real child servers say nothing about the schema language, and the user's Python errors
still reach the editor from them.

  python3 child_schema_language.py --binary build/marvolt-lsp --peers .cache/peers --child pyright|basedpyright

A project whose schema file uses every type word, enum, Optional, arrays, maps, nested schemas and
a schema extending another, and whose jobs import project modules in every form, assign, delete,
iterate, take len and test `in` on a pandas frame, return a frame of another schema and write the
dict form, Merge, Pick and Omit. The only child diagnostics allowed are the planted ones, each
marked by a "# child:" comment with a word its message must hold, and each must arrive.
"""

import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_session import REAL_CHILD_WAIT, Failure, check, start_real_child  # noqa: E402

CHILDREN = {"pyright": ("pyright", "pyright-langserver"),
            "basedpyright": ("basedpyright", "basedpyright-langserver")}

SCHEMAS = """class Address(Schema):
    street: string
    postcode: Optional[string]


class Everything(Schema):
    a: int
    b: long
    c: short
    d: byte
    e: double
    f: float
    g: decimal
    h: decimal(10, 2)
    i: string
    j: binary
    k: bool
    l: date
    m: timestamp
    n: enum["gold", "silver"]
    o: Optional[enum["new", "closed"]]
    p: Array[string]
    q: array[long]
    r: Map[string, long]
    s: map[string, long]
    t: struct
    u: Address
    v: Array[Address]
    w: Optional[Map[string, Array[Address]]]
    x: dec(5, 1)
    y: numeric
    z: string = missing_default  # child: missing_default


class Employee(Everything):
    salary: decimal(12, 2)
    grade: enum["junior", "senior"]


count: int = "many"  # child: int
"""

PANDAS_JOB = """from schemas import Address, Employee, Everything
import utils
import pkg.helpers as helpers
import pkg.helpers
from . import utils as same_utils
from pkg import helpers as again
import nowhere_at_all, utils  # child: nowhere_at_all


class Totals(Schema):
    total: double


def enrich(df: PandasFrame[Everything]) -> PandasFrame[Totals]:
    df["extra"] = 1
    del df["extra"]
    size = len(df)
    for column in df:
        print(column, size)
    if "a" in df:
        df["total"] = df["a"] * 2
    return df


def inline(df: PandasFrame[{"a": double, "price": decimal(10, 2)}], n: int = "x") -> PandasFrame[Merge[Everything, Address]]:  # child: parameter
    return df


def employees(staff: PandasFrame[Employee]) -> PandasFrame[Everything]:
    return staff


def plain_errors():
    undefined_name_here  # child: undefined_name_here
    len(1, 2)  # child: argument
    total: int = "many"  # child: int
    return utils.helper(), helpers.x, same_utils.y, again.z, pkg.helpers.w, total
"""

SPARK_JOB = """from schemas import Address, Employee, Everything


def picked(df: SparkFrame[Pick[Everything, "a", "b"]]) -> SparkFrame[Omit[Everything, "a"]]:
    local: SparkFrame[Employee] = df
    return local


def joined(left: SparkFrame[Everything], right: SparkFrame[Address]) -> DataFrame[Merge[Everything, Address]]:
    return left.join(right, "a").fillna(undefined_fill)  # child: undefined_fill
"""

FILES = {
    "schemas.mrv": SCHEMAS,
    "pandas_job.mrv": PANDAS_JOB,
    "jobs/spark_job.mrv": SPARK_JOB,
    "utils.mrv": "def helper():\n    return 1\n",
    "pkg/helpers.mrv": "x = 1\n",
}
OPENED = ["schemas.mrv", "pandas_job.mrv", "jobs/spark_job.mrv"]


def planted(text):
    """Line (0-based) to the word the child's message on it must hold."""
    marks = {}
    for number, line in enumerate(text.split("\n")):
        if "# child: " in line:
            marks[number] = line.split("# child: ")[1].strip()
    return marks


def child_has_checked(marks):
    """Whether a published list holds a child diagnostic on every planted line."""
    def predicate(diagnostics):
        lines = {d["range"]["start"]["line"] for d in diagnostics if d.get("source") != "marvolt"}
        return set(marks) <= lines
    return predicate


def run(binary, peers, which):
    package, program = CHILDREN[which]
    with tempfile.TemporaryDirectory() as root:
        for name, text in FILES.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                out.write(text)
        with start_real_child(binary, peers, package, program, root) as session:
            uris = {name: session.open(os.path.join(root, name), FILES[name]) for name in OPENED}
            for name in OPENED:
                marks = planted(FILES[name])
                diagnostics = session.diagnostics_for(uris[name], child_has_checked(marks), timeout=REAL_CHILD_WAIT)
                child = [d for d in diagnostics if d.get("source") != "marvolt"]
                for diagnostic in child:
                    line = diagnostic["range"]["start"]["line"]
                    check(line in marks, "%s: the child says nothing on line %d, but: %s"
                          % (name, line, diagnostic["message"]))
                    check("_Marvolt" not in diagnostic["message"], "%s: a stub name: %s" % (name, diagnostic))
                for line, word in marks.items():
                    check(any(d["range"]["start"]["line"] == line and word in d["message"] for d in child),
                          "%s: the child's error on line %d (about %s) arrives: %s" % (name, line, word, child))
            check(session.shutdown_and_exit() == 0, "exit status 0")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--peers", required=True)
    parser.add_argument("--child", required=True, choices=sorted(CHILDREN))
    args = parser.parse_args()
    try:
        run(os.path.abspath(args.binary), os.path.abspath(args.peers), args.child)
    except Failure as failure:
        print("FAIL %s: %s" % (args.child, failure), file=sys.stderr)
        return 1
    print("ok %s" % args.child)
    return 0


if __name__ == "__main__":
    sys.exit(main())
