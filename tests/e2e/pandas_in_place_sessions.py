#!/usr/bin/env python3
"""End-to-end session over a pandas job that changes its frames in place (insert, rename and drop
with inplace=True, pop, del, a new list of column names), spoken to over the built binary's stdio
without any child, so every finding is the server's own:
  python3 pandas_in_place_sessions.py --binary build/marvolt-lsp --scenario NAME
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Session, check, env_without_children, write_files  # noqa: E402

# Every function is correct pandas but the last, which reads a column it dropped in place
# (line 35, 0-based).
JOB_TEXT = """class Trip(Schema):
    trip_id: long
    fare: double
    tip: double
    zone: string


class Fares(Schema):
    trip_id: long
    total: double


def totals(trips: PandasFrame[Trip]) -> PandasFrame[Fares]:
    trips.insert(2, "total", trips["fare"])
    trips.drop(columns=["fare"], inplace=True)
    trips.pop("tip")
    del trips["zone"]
    return trips


def renamed(trips: PandasFrame[Trip]) -> PandasFrame[Fares]:
    trips.set_index("zone", inplace=True)
    trips.columns = ["trip_id", "total", "extra"]
    trips.rename(columns={"extra": "tip"}, inplace=True)
    trips.drop("tip", axis=1, inplace=True)
    return trips


def by_label(trips: PandasFrame[Trip], label: str) -> PandasFrame[Fares]:
    trips.pop(label)
    return trips


def slip(trips: PandasFrame[Trip]):
    trips.drop(columns=["zone"], inplace=True)
    return trips["zone"]
"""

SLIP_LINE = 35


def scenario_changes_made_in_place(binary, _):
    with tempfile.TemporaryDirectory() as root:
        _, job = write_files(root, {"pyproject.toml": "[project]\nname = 'trips'\n", "job.mrv": JOB_TEXT})
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(job, JOB_TEXT)
            published = session.diagnostics_for(uri)
            check([d.get("code") for d in published] == ["unknownColumn"],
                  "one finding, the column read after it was dropped; none for the correct functions: %s"
                  % published)
            finding = published[0]
            row = JOB_TEXT.split("\n")[SLIP_LINE]
            check(finding["range"]["start"] == {"line": SLIP_LINE, "character": row.index('"zone"')},
                  "the finding is on the dropped column: %s" % finding["range"])
            check(finding["message"] == "Column 'zone' does not exist on inferred schema [trip_id, fare, tip].",
                  "the message names the frame as the drop left it: %r" % finding["message"])
            mended = JOB_TEXT.replace('return trips["zone"]', 'return trips["tip"]')
            session.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                                      "contentChanges": [{"text": mended}]})
            check(session.diagnostics_for(uri) == [], "no finding once the slip is mended")
            check(session.shutdown_and_exit() == 0, "exit status 0")


SCENARIOS = {"changes_made_in_place": scenario_changes_made_in_place}

if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
