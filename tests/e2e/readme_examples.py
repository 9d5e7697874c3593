#!/usr/bin/env python3
"""The README's examples, run through the built marvolt-lsp so that the README cannot drift.

  python3 readme_examples.py --binary build/marvolt-lsp --readme README.md

The README marks what is checked with HTML comments, which a reader of the rendered page does
not see. Each comment is one line, `<!-- check: KIND ARGUMENTS -->`, and the kinds that take a
code block take the fenced block that follows it (blank lines between them allowed):

  file PROJECT/PATH                    the block is that file of the example project PROJECT
  project NEW extends PROJECT          NEW holds PROJECT's files too (no block)
  diagnostics PROJECT [options JSON]   every file of PROJECT is opened; the block lists what the
                                       server then publishes, one "PATH:LINE:COL: SEVERITY [RULE]
                                       MESSAGE" line each, or "no diagnostics"
  hover PROJECT/PATH LINE:COL          the hover's markdown text at that place
  quickfix PROJECT/PATH LINE:COL       the title of the quick fix of the diagnostic that starts
                                       there, then the edited line(s) after applying its edit
  completion PROJECT/PATH LINE:COL     one "LABEL [DETAIL]" line per completion item
  diagnostic-table PROJECT             (takes the Markdown table that follows) the table of every
                                       diagnostic, checked against PROJECT in each mode and by
                                       turning each code off in marvolt.json
  editor EDITOR PROJECT/PATH           an editor's configuration, tried by readme_editors.py

Lines and columns are 1-based, columns in characters. Every project lives in a fresh folder with
a pyproject.toml; `/home/me` in the README stands for the folder that holds the projects. The
server runs without a child language server, so what it answers is its own and deterministic.
Every Python block of the README must be a checked file.
"""

import argparse
import contextlib
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_session import Failure, Session, check, env_without_children  # noqa: E402

# What the README writes for the folder that holds the example projects.
README_HOME = "/home/me"
MARKER = re.compile(r"^<!-- check: (\S+)(.*?) -->\s*$")
FENCE = re.compile(r"^(`{3,})(\S*)\s*$")
SEVERITIES = {1: "error", 2: "warning", 3: "information", 4: "hint"}
MODES = ("basic", "standard", "strict")
NOT_REPORTED = "—"


# ---- Reading the README ----------------------------------------------------------------------

class Marker:
    def __init__(self, kind, args, line):
        self.kind = kind
        self.args = args
        self.line = line  # 1-based line of the comment, for messages
        self.block = None  # the text of the block or table it takes

    def where(self):
        return "README line %d (%s %s)" % (self.line, self.kind, self.args)


def read_fence(lines, start):
    """The text of the fenced block that opens at lines[start], and the index after its end."""
    opening = FENCE.match(lines[start])
    ticks = len(opening.group(1))
    body = []
    for index in range(start + 1, len(lines)):
        closing = re.match(r"^(`{3,})\s*$", lines[index])
        if closing and len(closing.group(1)) >= ticks:
            return "\n".join(body) + "\n", index + 1
        body.append(lines[index])
    raise Failure("README line %d: the code block never closes" % (start + 1))


def next_content_line(lines, start):
    index = start
    while index < len(lines) and not lines[index].strip():
        index += 1
    return index


def parse_readme(text):
    """The markers in README order, each with its block; fails on a Python block without one."""
    lines = text.split("\n")
    markers = []
    index = 0
    claimed = set()  # the indexes of fences that a marker took
    while index < len(lines):
        match = MARKER.match(lines[index])
        if not match:
            index += 1
            continue
        marker = Marker(match.group(1), match.group(2).strip(), index + 1)
        markers.append(marker)
        index += 1
        if marker.kind == "project":
            continue
        content = next_content_line(lines, index)
        if marker.kind == "diagnostic-table":
            table = []
            while content < len(lines) and lines[content].startswith("|"):
                table.append(lines[content])
                content += 1
            check(table, marker.where() + ": no table follows")
            marker.block = table
            index = content
            continue
        check(content < len(lines) and FENCE.match(lines[content]), marker.where() + ": no code block follows")
        claimed.add(content)
        marker.block, index = read_fence(lines, content)
    # Every Python block is an example a reader may copy: each must be one of the checked files.
    index = 0
    while index < len(lines):
        fence = FENCE.match(lines[index])
        if not fence:
            index += 1
            continue
        check(fence.group(2) != "python" or index in claimed,
              "README line %d: a Python block without a check marker" % (index + 1))
        _, index = read_fence(lines, index)
    return markers


def split_place(argument):
    """PROJECT/PATH and LINE:COL of a marker's arguments."""
    parts = argument.split()
    check(len(parts) == 2 and re.match(r"^\d+:\d+$", parts[1]), "expected PROJECT/PATH LINE:COL: %r" % argument)
    project, _, path = parts[0].partition("/")
    line, column = (int(number) for number in parts[1].split(":"))
    return project, path, line, column


def split_options(argument):
    """The project and the initialization options of a diagnostics marker."""
    project, _, rest = argument.partition(" ")
    rest = rest.strip()
    if not rest:
        return project, None
    check(rest.startswith("options "), "expected 'options JSON' after the project: %r" % argument)
    return project, json.loads(rest[len("options "):])


# ---- The example projects ----------------------------------------------------------------------

class Projects:
    """The example projects, each a folder of files under one temporary home folder."""

    def __init__(self, home, markers):
        self.home = home
        self.files = {}  # project -> {relative path: text}
        for marker in markers:
            if marker.kind == "file":
                project, _, path = marker.args.partition("/")
                check(path, marker.where() + ": expected PROJECT/PATH")
                self.files.setdefault(project, {})[path] = marker.block
            elif marker.kind == "project":
                match = re.match(r"^(\S+) extends (\S+)$", marker.args)
                check(match, marker.where() + ": expected NEW extends PROJECT")
                check(match.group(2) in self.files, marker.where() + ": no project " + match.group(2))
                own = self.files.setdefault(match.group(1), {})
                for path, text in self.files[match.group(2)].items():
                    own.setdefault(path, text)
        for project, files in self.files.items():
            root = self.root(project)
            os.makedirs(root, exist_ok=True)
            with open(os.path.join(root, "pyproject.toml"), "w") as out:
                out.write("")
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as out:
                    out.write(text)

    def root(self, project):
        check(project in self.files, "no example project named %r" % project)
        return os.path.join(self.home, project)

    def sources(self, project):
        """The project's Python files, in path order."""
        return sorted(path for path in self.files[project] if path.endswith((".mrv", ".py")))

    def readable(self, text):
        return text.replace(self.home, README_HOME)


class Editor:
    """One server session over an example project, with every source file of it open."""

    def __init__(self, binary, projects, project, options):
        self.projects = projects
        self.project = project
        self.root = projects.root(project)
        self.session = Session(binary, env=env_without_children())
        self.uris = {}
        self.texts = {}
        self.published = {}
        try:
            self.session.initialize(options)
            for path in projects.sources(project):
                text = projects.files[project][path]
                self.uris[path] = self.session.open(os.path.join(self.root, path), text)
                self.texts[path] = text
            self.settle()
        except BaseException:
            self.session.close()
            raise

    def settle(self):
        """Waits until the server has handled everything sent so far; keeps the last diagnostics
        published for each document. Requests that wait among changes are answered on the new
        texts before the one analysis of them, so the first request answered at once only says
        that the changes were taken; a second one, sent after that answer, is answered after the
        analysis and its publications."""
        first = next(iter(self.uris.values()))
        for _ in range(2):
            barrier = self.session.request("textDocument/documentSymbol", {"textDocument": {"uri": first}})
            while True:
                message = self.session.receive()
                if message.get("method") == "textDocument/publishDiagnostics":
                    self.published[message["params"]["uri"]] = message["params"]["diagnostics"]
                elif message.get("id") == barrier and "method" not in message:
                    break

    def reanalyse(self):
        """Drops the server's view of the files on disk and has it analyse again."""
        self.session.notify("workspace/didChangeWatchedFiles", {"changes": []})
        path = next(iter(self.uris))
        self.session.notify("textDocument/didChange", {
            "textDocument": {"uri": self.uris[path], "version": 2},
            "contentChanges": [{"text": self.texts[path]}]})
        self.settle()

    def diagnostics(self):
        """(path, diagnostic) pairs, files in path order, each file's in published order."""
        pairs = []
        for path, uri in self.uris.items():
            for diagnostic in self.published.get(uri, []):
                pairs.append((path, diagnostic))
        return pairs

    def diagnostic_lines(self):
        lines = []
        for path, diagnostic in self.diagnostics():
            start = diagnostic["range"]["start"]
            line_text = self.texts[path].split("\n")[start["line"]]
            column = utf16_to_column(line_text, start["character"])
            lines.append("%s:%d:%d: %s [%s] %s" % (
                path, start["line"] + 1, column, SEVERITIES.get(diagnostic.get("severity"), "?"),
                diagnostic.get("code"), self.projects.readable(diagnostic["message"])))
        return lines

    def position(self, path, line, column):
        check(path in self.uris, "no source file %s in project %s" % (path, self.project))
        rows = self.texts[path].split("\n")
        check(1 <= line <= len(rows), "line %d is outside %s" % (line, path))
        prefix = rows[line - 1][:column - 1]
        return {"line": line - 1, "character": len(prefix.encode("utf-16-le")) // 2}

    def request(self, method, params):
        return self.session.response(self.session.request(method, params))["result"]

    def close(self):
        """Ends the session as an editor does; the server must exit cleanly."""
        try:
            check(self.session.shutdown_and_exit() == 0, "the server exits with status 0")
        finally:
            self.session.close()

    def discard(self):
        """Ends the process at once (after a failed check, whose report must not be masked)."""
        self.session.close()


@contextlib.contextmanager
def editing(binary, projects, project, options):
    editor = Editor(binary, projects, project, options)
    try:
        yield editor
    except BaseException:
        editor.discard()
        raise
    editor.close()


def utf16_to_column(line_text, character):
    """The 1-based character column of a UTF-16 offset into a line."""
    units = 0
    for index, char in enumerate(line_text):
        if units >= character:
            return index + 1
        units += len(char.encode("utf-16-le")) // 2
    return len(line_text) + 1


def apply_edits(text, edits):
    """The text with the protocol's text edits applied (all on this one text)."""
    rows = text.split("\n")

    def offset(position):
        before = sum(len(row) + 1 for row in rows[:position["line"]])
        row = rows[position["line"]]
        return before + utf16_to_column(row, position["character"]) - 1

    spans = sorted(((offset(edit["range"]["start"]), offset(edit["range"]["end"]), edit["newText"])
                    for edit in edits), reverse=True)
    for start, end, new in spans:
        text = text[:start] + new + text[end:]
    return text


def same_text(marker, expected, actual):
    if expected.rstrip("\n") == actual.rstrip("\n"):
        return
    raise Failure("%s: the README says\n%s\nbut the server gives\n%s" % (
        marker.where(), expected.rstrip("\n"), actual.rstrip("\n")))


# ---- The checks ------------------------------------------------------------------------------

def check_diagnostics(editor, marker):
    actual = "\n".join(editor.diagnostic_lines()) or "no diagnostics"
    same_text(marker, marker.block, actual)


def check_hover(editor, marker, path, line, column):
    result = editor.request("textDocument/hover", {
        "textDocument": {"uri": editor.uris[path]}, "position": editor.position(path, line, column)})
    actual = result["contents"]["value"] if result else "no hover"
    same_text(marker, marker.block, actual)


def check_quickfix(editor, marker, path, line, column):
    uri = editor.uris[path]
    at = editor.position(path, line, column)
    found = [d for d in editor.published.get(uri, []) if d["range"]["start"] == at]
    check(found, "%s: no diagnostic starts at %d:%d" % (marker.where(), line, column))
    actions = editor.request("textDocument/codeAction", {
        "textDocument": {"uri": uri}, "range": found[0]["range"], "context": {"diagnostics": found}})
    check(len(actions) == 1, "%s: one quick fix, got %s" % (marker.where(), actions))
    edits = actions[0]["edit"]["changes"][uri]
    edited = apply_edits(editor.texts[path], edits).split("\n")
    first = min(edit["range"]["start"]["line"] for edit in edits)
    last = max(edit["range"]["end"]["line"] for edit in edits)
    actual = "\n".join([actions[0]["title"]] + edited[first:last + 1])
    same_text(marker, marker.block, actual)


def check_completion(editor, marker, path, line, column):
    items = editor.request("textDocument/completion", {
        "textDocument": {"uri": editor.uris[path]}, "position": editor.position(path, line, column)})
    width = max((len(item["label"]) for item in items), default=0)
    actual = "\n".join(("%-*s  %s" % (width, item["label"], item["detail"])).rstrip() if item.get("detail")
                       else item["label"] for item in items) or "no completion"
    expected = "\n".join(re.sub(r"\s+", "  ", row.strip(), count=1) for row in marker.block.strip().split("\n"))
    actual = "\n".join(re.sub(r"\s+", "  ", row.strip(), count=1) for row in actual.split("\n"))
    same_text(marker, expected, actual)


def read_table(marker):
    """{code: (rule, {mode: severity or None}, row text)} from the Markdown table."""
    rows = {}
    for row in marker.block[2:]:
        cells = [cell.strip().strip("`").strip() for cell in row.strip().strip("|").split("|")]
        check(len(cells) >= 5, "%s: a row with too few cells: %r" % (marker.where(), row))
        code, rule, lower, strict = cells[:4]
        check(re.match(r"^D\d{4}$", code) and code not in rows, "%s: a bad or repeated code %r" % (marker.where(), code))
        for severity in (lower, strict):
            check(severity in ("error", "warning", NOT_REPORTED), "%s: a bad severity %r" % (marker.where(), severity))
        severity_of = lambda text: None if text == NOT_REPORTED else text  # noqa: E731
        rows[code] = (rule, {"basic": severity_of(lower), "standard": severity_of(lower),
                             "strict": severity_of(strict)}, row)
    return rows


def check_table(binary, projects, marker):
    project = marker.args
    rows = read_table(marker)
    check(not any(path == "marvolt.json" for path in projects.files[project]),
          "%s: the table's project must not have a marvolt.json" % marker.where())
    severity_of_rule = {rule: modes for rule, modes, _ in rows.values()}

    # What each mode reports: exactly the rules and severities the table gives for it.
    for mode in MODES:
        with editing(binary, projects, project, {"typeCheckingMode": mode}) as editor:
            seen = set()
            for path, diagnostic in editor.diagnostics():
                rule = diagnostic.get("code")
                check(rule in severity_of_rule, "%s: %s reports %s, which the table lacks" % (marker.where(), mode, rule))
                want = severity_of_rule[rule][mode]
                got = SEVERITIES.get(diagnostic.get("severity"))
                check(want == got, "%s: in %s mode %s is %s, the table says %s" % (marker.where(), mode, rule, got, want))
                seen.add(rule)
            for code, (rule, modes, _) in rows.items():
                check(modes[mode] is None or rule in seen,
                      "%s: the example project shows no %s (%s) in %s mode" % (marker.where(), rule, code, mode))
    with editing(binary, projects, project, {"typeCheckingMode": "off"}) as editor:
        check(editor.diagnostics() == [], "%s: off mode reports nothing" % marker.where())

    # The code of each row names the rule of that row: turning the code off in marvolt.json drops
    # that rule's findings and nothing else.
    config = os.path.join(projects.root(project), "marvolt.json")
    with editing(binary, projects, project, {"typeCheckingMode": "strict"}) as editor:
        everything = [(path, d["code"], d["message"]) for path, d in editor.diagnostics()]
        for code, (rule, _, _) in rows.items():
            with open(config, "w") as out:
                json.dump({"rules": {code: "off"}}, out)
            editor.reanalyse()
            left = [(path, d["code"], d["message"]) for path, d in editor.diagnostics()]
            check(left == [entry for entry in everything if entry[1] != rule],
                  "%s: turning %s off should drop exactly the %s findings; left %s" % (marker.where(), code, rule, left))
    os.remove(config)
    return len(rows)


def run(binary, readme):
    with open(readme, encoding="utf-8") as source:
        markers = parse_readme(source.read())
    kinds = {"file", "project", "diagnostics", "hover", "quickfix", "completion", "diagnostic-table", "editor"}
    for marker in markers:
        check(marker.kind in kinds, "%s: unknown kind of check" % marker.where())
    with tempfile.TemporaryDirectory() as home:
        projects = Projects(os.path.realpath(home), markers)
        counted = 0
        # The cursor checks use the session of the diagnostics check before them in the same
        # project, or a session of their own.
        editors = {}
        try:
            for marker in markers:
                if marker.kind in ("file", "project", "editor"):
                    continue
                if marker.kind == "diagnostic-table":
                    counted += check_table(binary, projects, marker)
                    continue
                if marker.kind == "diagnostics":
                    project, options = split_options(marker.args)
                    if project in editors:
                        editors.pop(project).close()
                    editors[project] = Editor(binary, projects, project, options)
                    check_diagnostics(editors[project], marker)
                    counted += 1
                    continue
                project, path, line, column = split_place(marker.args)
                if project not in editors:
                    editors[project] = Editor(binary, projects, project, None)
                check_cursor = {"hover": check_hover, "quickfix": check_quickfix, "completion": check_completion}
                check_cursor[marker.kind](editors[project], marker, path, line, column)
                counted += 1
        except BaseException:
            for editor in editors.values():
                editor.discard()
            raise
        for editor in editors.values():
            editor.close()
    check(counted > 0, "the README holds no checked example")
    return counted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--readme", required=True)
    args = parser.parse_args()
    try:
        counted = run(os.path.abspath(args.binary), args.readme)
    except Failure as failure:
        print("FAIL readme: %s" % failure, file=sys.stderr)
        return 1
    print("ok readme: %d checks" % counted)
    return 0


if __name__ == "__main__":
    sys.exit(main())
