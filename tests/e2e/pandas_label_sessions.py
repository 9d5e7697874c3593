#!/usr/bin/env python3
"""End-to-end sessions over pandas jobs as they are written against real data, spoken to over the
built binary's stdio without any child, so every finding is the server's own:
  python3 pandas_label_sessions.py --binary build/marvolt-lsp --scenario NAME
  - dotted_labels: read_csv names a repeated header "G.1" and json_normalize a nested field
    "address.city"; a pandas label is one whole name, while Spark still reads a path.
  - unread_labels: a drop or rename whose labels are variables gives no frame, in the assignment
    form as in the in-place form, so the returned frame is not compared with its schema.
  - completed_labels: a column chosen from the completion list inside a string leaves exactly its
    label between the quotes (dots, a space, an emoji), and on Spark the segment being typed.
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Session, check, env_without_children, write_files  # noqa: E402

PYPROJECT = "[project]\nname = 'stats'\n"

# Every function is correct but `slip`, which misspells a dotted label, and `spark_slip`, which
# names a struct field that is not there.
DOTTED_TEXT = """class Address(Schema):
    city: string


class Batting(Schema):
    player: string
    G: long
    address: Address


class Games(Schema):
    player: string
    G: long


def games(raw: PandasFrame[Batting]) -> PandasFrame[Games]:
    both = raw.rename(columns={"address": "G.1"})
    both["G"] = both["G"] + both["G.1"]
    both = both.drop(["G.1"], axis=1)
    return both[["player", "G"]]


def flattened(raw: PandasFrame[Batting]):
    people = raw.rename(columns={"address": "address.city"})
    return people.set_index("address.city")[["player", "G"]]


def cities(people: SparkFrame[Batting]):
    return people.select("address.city")


def slip(raw: PandasFrame[Batting]):
    both = raw.rename(columns={"address": "G.1"})
    return both["G.2"]


def spark_slip(people: SparkFrame[Batting]):
    return people.select("address.zip")
"""



def line_of(text, needle):
    """The 0-based line of the one line of `text` that holds `needle`."""
    lines = [n for n, line in enumerate(text.split("\n")) if needle in line]
    assert len(lines) == 1, needle
    return lines[0]


SLIP_LINE = line_of(DOTTED_TEXT, 'both["G.2"]')
SPARK_SLIP_LINE = line_of(DOTTED_TEXT, '"address.zip"')


def hover_text(session, uri, line, character):
    where = {"textDocument": {"uri": uri}, "position": {"line": line, "character": character}}
    result = session.response(session.request("textDocument/hover", where))["result"]
    return result["contents"]["value"] if result else None


def with_open_job(binary, text, then):
    """Opens `text` as job.mrv of a project, calls then(session, uri, findings) with the server's
    first findings as (line, message) pairs in order, then shuts the server down."""
    with tempfile.TemporaryDirectory() as root:
        _, job = write_files(root, {"pyproject.toml": PYPROJECT, "job.mrv": text})
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(job, text)
            published = session.diagnostics_for(uri)
            then(session, uri, sorted((d["range"]["start"]["line"], d["message"]) for d in published))
            check(session.shutdown_and_exit() == 0, "exit status 0")


def scenario_dotted_labels(binary, _):
    def then(session, uri, found):
        check(found == [
            (SLIP_LINE, "Column 'G.2' does not exist on inferred schema [player, G, G.1]. Did you mean 'G.1'?"),
            (SPARK_SLIP_LINE, "Column 'zip' does not exist on schema 'Address'."),
        ], "only the two slips are found: %s" % found)
        lines = DOTTED_TEXT.split("\n")
        row = lines.index('    both["G"] = both["G"] + both["G.1"]')
        text = hover_text(session, uri, row, lines[row].rindex("G.1") + 2)
        check(text is not None and text.startswith("**column `G.1`**\n\non inferred schema [player, G, G.1]"),
              "the hover names the whole label: %r" % text)

    with_open_job(binary, DOTTED_TEXT, then)


# Each function returns the frame its schema describes; `cols` and `name` hold labels that are
# only known when the job runs.
UNREAD_TEXT = """class Player(Schema):
    player: string
    G: long
    note: string


class Slim(Schema):
    player: string
    G: long


def dropped(raw: PandasFrame[Player], cols: list) -> PandasFrame[Slim]:
    raw = raw.drop(columns=cols)
    return raw


def dropped_along_axis(raw: PandasFrame[Player], cols: list) -> PandasFrame[Slim]:
    return raw.drop(cols, axis="columns")


def dropped_with_a_literal(raw: PandasFrame[Player], name: str) -> PandasFrame[Slim]:
    return raw.drop(columns=["player", name])


def renamed(raw: PandasFrame[Player], name: str) -> PandasFrame[Slim]:
    return raw.rename(columns={"note": name})


def dropped_in_place(raw: PandasFrame[Player], cols: list) -> PandasFrame[Slim]:
    raw.drop(columns=cols, inplace=True)
    return raw


def rows(raw: PandasFrame[Player], cols: list) -> PandasFrame[Slim]:
    return raw.drop(cols)
"""

ROWS_LINE = line_of(UNREAD_TEXT, "raw.drop(cols)")


def scenario_unread_labels(binary, _):
    def then(_session, _uri, found):
        check(found == [(ROWS_LINE, "Return type mismatch with declared schema 'Slim'. Missing in body: []; "
                                    "extra in body: [note].")],
              "only the drop of rows keeps a column the schema lacks: %s" % found)

    with_open_job(binary, UNREAD_TEXT, then)


# Labels half typed, with the cursor right after what was typed.
COMPLETED_TEXT = """class Address(Schema):
    city: string


class Batting(Schema):
    player: string
    G: long
    close: double
    address: Address


def labels(raw: PandasFrame[Batting]):
    people = raw.rename(columns={"address": "address.city", "close": "Adj Close", "G": "G.1",
                                 "player": "\U0001F600 player"})
    city = people["address."]
    close = people["Adj C"]
    games = people["G."]
    return people["\U0001F600 pl"]


def paths(people: SparkFrame[Batting]):
    return people.select("addr.city")
"""

# (what was typed, up to the cursor; the item chosen; the line the editor makes of it)
COMPLETIONS = [
    ('people["address.', "address.city", '    city = people["address.city"]'),
    ('people["Adj C', "Adj Close", '    close = people["Adj Close"]'),
    ('people["G.', "G.1", '    games = people["G.1"]'),
    ('people["\U0001F600 pl', "\U0001F600 player", '    return people["\U0001F600 player"]'),
    ('select("addr', "address", '    return people.select("address.city")'),
]


def utf16(text):
    return text.encode("utf-16-le")


def utf16_length(text):
    return len(utf16(text)) // 2


def apply_item(line, item, cursor):
    """The line an editor makes of `line` when the user chooses `item` with the cursor at the
    UTF-16 character `cursor`: its textEdit's range, which must lie on the line and hold the
    cursor, replaced by its newText (counted in UTF-16 units, as the protocol counts)."""
    edit = item.get("textEdit")
    check(edit is not None, "the item %r carries an edit" % item.get("label"))
    start, end = edit["range"]["start"], edit["range"]["end"]
    check(start["line"] == end["line"] and start["character"] <= cursor <= end["character"],
          "the edit of %r lies on one line and holds the cursor: %s" % (item["label"], edit))
    units = utf16(line)
    typed = units[2 * start["character"]:2 * cursor].decode("utf-16-le")
    check(item["label"].startswith(typed), "what was typed, %r, keeps %r in the list" % (typed, item["label"]))
    return (units[:2 * start["character"]] + utf16(edit["newText"]) + units[2 * end["character"]:]).decode("utf-16-le")


def scenario_completed_labels(binary, _):
    def then(session, uri, _found):
        lines = COMPLETED_TEXT.split("\n")
        for typed, label, want in COMPLETIONS:
            row = line_of(COMPLETED_TEXT, typed)
            cursor = utf16_length(lines[row][:lines[row].index(typed) + len(typed)])
            where = {"textDocument": {"uri": uri}, "position": {"line": row, "character": cursor}}
            items = session.response(session.request("textDocument/completion", where))["result"]
            chosen = [item for item in items or [] if item["label"] == label]
            check(len(chosen) == 1, "%r is offered after %r: %s" % (label, typed, items))
            made = apply_item(lines[row], chosen[0], cursor)
            check(made == want, "choosing %r after %r makes %r, not %r" % (label, typed, made, want))

    with_open_job(binary, COMPLETED_TEXT, then)


SCENARIOS = {"dotted_labels": scenario_dotted_labels, "unread_labels": scenario_unread_labels,
             "completed_labels": scenario_completed_labels}

if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
