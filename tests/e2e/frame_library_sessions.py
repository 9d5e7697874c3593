#!/usr/bin/env python3
"""End-to-end session over pandas frames declared outside the function that reads them: a module
variable of the job, one imported from another file, a class attribute and the result of a generic
function. Each keeps the library of its declaration, so its labels are whole names and a drop of
labels held in a variable gives no frame, as for a parameter; a Spark module variable still reads
paths. Spoken to over the built binary's stdio without any child, so every finding is the server's
own:
  python3 frame_library_sessions.py --binary build/marvolt-lsp --scenario declared_libraries
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Session, check, env_without_children, write_files  # noqa: E402

TABLES_TEXT = """class Sub(Schema):
    f1: int


class Wide(Schema):
    id: int
    inner: Sub


shared: PandasFrame[Wide] = load()
"""

# Every read of "inner.f9" is a slip: pandas has no column of that name, and Spark no field f9.
JOB_TEXT = """from tables import Sub, Wide, shared


class Slim(Schema):
    id: int


local: PandasFrame[Wide] = load()
spark_local: SparkFrame[Wide] = load()


class Holder:
    tbl: PandasFrame[Wide]


def same[T](x: PandasFrame[T]) -> PandasFrame[T]:
    return x


def slips(df: PandasFrame[Wide]):
    a = local[["inner.f9"]]
    b = shared[["inner.f9"]]
    held = Holder.tbl
    c = held[["inner.f9"]]
    d = same(df)
    e = d[["inner.f9"]]
    f = spark_local[["inner.f9"]]
    return a, b, c, e, f


def trimmed(cols: list) -> PandasFrame[Slim]:
    return local.drop(columns=cols)
"""


def line_of(text, needle):
    """The 0-based line of the one line of `text` that holds `needle`."""
    lines = [n for n, line in enumerate(text.split("\n")) if needle in line]
    assert len(lines) == 1, needle
    return lines[0]


def scenario_declared_libraries(binary, _):
    files = {"pyproject.toml": "[project]\nname = 'wide'\n", "tables.mrv": TABLES_TEXT, "job.mrv": JOB_TEXT}
    whole = "Column 'inner.f9' does not exist on schema 'Wide'."
    want = [(line_of(JOB_TEXT, name), whole)
            for name in ("a = local", "b = shared", "c = held", "e = d")]
    want.append((line_of(JOB_TEXT, "f = spark_local"),
                 "Column 'f9' does not exist on schema 'Sub'. Did you mean 'f1'?"))
    with tempfile.TemporaryDirectory() as root:
        job = write_files(root, files)[-1]
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(job, JOB_TEXT)
            found = sorted((d["range"]["start"]["line"], d["message"]) for d in session.diagnostics_for(uri))
            check(found == want, "pandas labels are whole names wherever the frame is declared: %s" % found)
            check(session.shutdown_and_exit() == 0, "exit status 0")


SCENARIOS = {"declared_libraries": scenario_declared_libraries}

if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
