#!/usr/bin/env python3
"""End-to-end sessions over projects whose schemas are built on imported ones. inherited_columns: a
two-file project whose job builds its schemas through two classes of its own, declared heir first,
on a schema that inherits in its own file. three_layers: base columns in one file, domain schemas
built on them (and one only imported) in another, a job importing from the domain file; then the
base file changes on disk. Spoken to over the built binary's stdio without any child, so every
finding is the server's own:
  python3 imported_schema_sessions.py --binary build/marvolt-lsp --scenario NAME
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Session, check, env_without_children, write_files  # noqa: E402

SCHEMAS_TEXT = """class Base(Schema):
    trip_id: long


class Trip(Base):
    fare: double
"""

# The job imports Trip alone; Base is nowhere in it. Line 13 (0-based) misspells "fare".
JOB_TEXT = """from schemas import Trip


class Scored(RefTrip):
    score: double


class RefTrip(Trip):
    ref_id: long


def best(trips: PandasFrame[Scored]):
    total = trips["trip_id"] + trips["ref_id"] + trips["score"]
    cheap = trips["fares"]
    trips[["rank", "bucket"]] = trips[["score", "score"]]
    return trips[["trip_id", "fare", "rank", "bucket"]]
"""

MISSPELT_LINE = 13


def write_project(root):
    """The project's files under `root`; returns the job's path."""
    files = {"pyproject.toml": "[project]\nname = 'trips'\n", "schemas.mrv": SCHEMAS_TEXT, "job.mrv": JOB_TEXT}
    return write_files(root, files)[-1]


def scenario_inherited_columns(binary, _):
    with tempfile.TemporaryDirectory() as root:
        job = write_project(root)
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(job, JOB_TEXT)
            published = session.diagnostics_for(uri)
            check([d.get("code") for d in published] == ["unknownColumn"],
                  "one finding, the misspelt column; none for the schema or its inherited columns: %s" % published)
            finding = published[0]
            row = JOB_TEXT.split("\n")[MISSPELT_LINE]
            check(finding["range"]["start"] == {"line": MISSPELT_LINE, "character": row.index('"fares"')},
                  "the finding is on the misspelt name: %s" % finding["range"])
            check(finding["message"] == "Column 'fares' does not exist on schema 'Scored'. Did you mean 'fare'?",
                  "the message names the schema and the suggestion: %r" % finding["message"])
            check(finding["data"] == {"suggestion": "fare"}, "the suggestion: %s" % finding.get("data"))
            fixes = session.response(session.request("textDocument/codeAction", {
                "textDocument": {"uri": uri}, "range": finding["range"],
                "context": {"diagnostics": [finding]}}))["result"]
            check(len(fixes) == 1 and fixes[0]["edit"]["changes"][uri][0]["newText"] == '"fare"',
                  "the quick fix writes the suggestion: %s" % fixes)
            check(session.shutdown_and_exit() == 0, "exit status 0")


LAYERS = {
    "pyproject.toml": "[project]\nname = 'layers'\n",
    "base/columns.mrv": "class Keyed(Schema):\n    trip_id: long\n",
    "domain/trips.mrv": ("from base.columns import Keyed\n\n\n"
                         "class Own(Schema):\n    vendor: string\n\n\n"
                         "class Trip(Own, Keyed):\n    fare: double\n\n\n"
                         "class Rated(Keyed):\n    rating: int\n"),
}

# Line 7 (0-based) misspells "rating"; every other name is a column the schemas have.
LAYERS_JOB = """from domain.trips import Trip, Rated, Keyed


def fares(trips: PandasFrame[Trip]) -> PandasFrame[{"trip_id": long, "vendor": string, "fare": double}]:
    return trips[["trip_id", "vendor", "fare"]]


def ratings(rated: SparkFrame[Rated], keys: SparkFrame[Keyed]):
    return rated.join(keys, "trip_id").select("trip_id", "ratng")
"""


def scenario_three_layers(binary, _):
    with tempfile.TemporaryDirectory() as root:
        job = write_files(root, dict(LAYERS, **{"jobs/score.mrv": LAYERS_JOB}))[-1]
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(job, LAYERS_JOB)
            published = session.diagnostics_for(uri)
            check([d["message"] for d in published] ==
                  ["Column 'ratng' does not exist on inferred schema [trip_id, rating]. Did you mean 'rating'?"],
                  "the schemas of the domain file are known with their base columns: %s" % published)
            # The base file loses the key on disk: the job, two imports away, is checked again.
            with open(os.path.join(root, "base", "columns.mrv"), "w") as out:
                out.write("class Keyed(Schema):\n    trip: long\n")
            session.notify("workspace/didChangeWatchedFiles", {"changes": [
                {"uri": lsp_session.file_url(os.path.join(root, "base", "columns.mrv")), "type": 2}]})
            published = session.diagnostics_for(uri, lambda diagnostics: len(diagnostics) > 1)
            check(sum("'trip_id' does not exist" in d["message"] for d in published) >= 3,
                  "the key the base file no longer has is missing in the job: %s" % published)
            check(session.shutdown_and_exit() == 0, "exit status 0")


SCENARIOS = {"inherited_columns": scenario_inherited_columns, "three_layers": scenario_three_layers}

if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
