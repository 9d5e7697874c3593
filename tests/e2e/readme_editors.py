#!/usr/bin/env python3
"""The README's editor set-ups, tried in the real editors so that they stay true.

  python3 readme_editors.py --binary build/marvolt-lsp --readme README.md --editor neovim|eglot

The block after `<!-- check: editor neovim -->` (Lua for Neovim's init.lua) or
`<!-- check: editor eglot -->` (Emacs Lisp for init.el) is the user's configuration, with the
README's path of the server replaced by the built binary. The editor opens a file of the example
project that the marker names and must show the diagnostics that the README lists for that file
after its `diagnostics` marker. Exits 77 (skipped) when the editor is not installed.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_session import Failure, check  # noqa: E402
from readme_examples import Projects, parse_readme  # noqa: E402

SKIPPED = 77
# Where the README's configurations say the server is.
README_BINARY = "/path/to/marvolt-lsp/build/release/marvolt-lsp"
WAIT_SECONDS = 60

# After the user's init.lua: waits for the diagnostics and prints them in the README's form.
NEOVIM_REPORT = r"""
local names = { [1] = "error", [2] = "warning", [3] = "information", [4] = "hint" }
vim.wait(30000, function() return #vim.diagnostic.get(0) > 0 end, 100)
vim.wait(1000)
for _, d in ipairs(vim.diagnostic.get(0)) do
  io.stdout:write(string.format("%d:%d: %s [%s] %s\n", d.lnum + 1, d.col + 1, names[d.severity], d.code, d.message))
end
vim.cmd("qa!")
"""

# After the user's init.el: opens the file (batch Emacs runs no command loop, so the hook that
# eglot-ensure leaves is run by hand), waits for flymake and prints in the README's form.
EGLOT_REPORT = r"""
(find-file (getenv "MARVOLT_README_FILE"))
(run-hooks 'post-command-hook)
(let ((deadline (+ (float-time) 30)))
  (while (and (< (float-time) deadline) (null (flymake-diagnostics)))
    (accept-process-output nil 0.2))
  (accept-process-output nil 1))
(dolist (d (flymake-diagnostics))
  (let ((text (flymake-diagnostic-text d)))
    (when (string-match "\\`marvolt \\[\\([A-Za-z0-9]+\\)\\]: \\(.*\\)\\'" text)
      (save-excursion
        (goto-char (flymake-diagnostic-beg d))
        (princ (format "%d:%d: %s [%s] %s\n" (line-number-at-pos) (1+ (current-column))
                       (if (eq (flymake-diagnostic-type d) 'eglot-error) "error" "warning")
                       (match-string 1 text) (match-string 2 text)))))))
(kill-emacs 0)
"""


def editor_marker(markers, editor):
    found = [m for m in markers if m.kind == "editor" and m.args.split()[0] == editor]
    check(len(found) == 1, "the README has one `check: editor %s` block" % editor)
    return found[0]


def expected_lines(markers, project, path):
    """The README's diagnostics of `path` in `project` (its first diagnostics block without
    options), without the path, in position order."""
    for marker in markers:
        if marker.kind == "diagnostics" and marker.args == project:
            prefix = path + ":"
            lines = [line[len(prefix):] for line in marker.block.strip().split("\n") if line.startswith(prefix)]
            check(lines, "the README lists no diagnostics of %s/%s" % (project, path))
            return sorted(lines, key=position_key)
    raise Failure("the README has no diagnostics of project %s" % project)


def position_key(line):
    row, column, _ = line.split(":", 2)
    return int(row), int(column), line


def run_neovim(configuration, root, path):
    nvim = shutil.which("nvim")
    if not nvim:
        return None
    with tempfile.TemporaryDirectory() as folder:
        init = os.path.join(folder, "init.lua")
        report = os.path.join(folder, "report.lua")
        with open(init, "w") as out:
            out.write(configuration)
        with open(report, "w") as out:
            out.write(NEOVIM_REPORT)
        done = subprocess.run([nvim, "--headless", "-u", init, "-i", "NONE", path, "-c", "luafile " + report],
                              cwd=root, capture_output=True, text=True, timeout=WAIT_SECONDS)
    return done


def run_eglot(configuration, root, path):
    emacs = shutil.which("emacs")
    if not emacs:
        return None
    probe = subprocess.run([emacs, "--batch", "-q", "--eval", "(princ (if (require 'eglot nil t) \"yes\" \"no\"))"],
                           capture_output=True, text=True, timeout=WAIT_SECONDS)
    if probe.stdout.strip() != "yes":
        return None
    with tempfile.TemporaryDirectory() as folder:
        init = os.path.join(folder, "init.el")
        with open(init, "w") as out:
            out.write(configuration + EGLOT_REPORT)
        env = dict(os.environ, MARVOLT_README_FILE=os.path.join(root, path))
        done = subprocess.run([emacs, "--batch", "-q", "-l", init], cwd=root, env=env,
                              capture_output=True, text=True, timeout=WAIT_SECONDS)
    return done


def run(binary, readme, editor):
    with open(readme, encoding="utf-8") as source:
        markers = parse_readme(source.read())
    marker = editor_marker(markers, editor)
    check(README_BINARY in marker.block, "%s: the configuration names %s" % (marker.where(), README_BINARY))
    place = marker.args.split()
    check(len(place) == 2, "%s: expected EDITOR PROJECT/PATH" % marker.where())
    project, _, path = place[1].partition("/")
    want = expected_lines(markers, project, path)
    configuration = marker.block.replace(README_BINARY, binary)
    with tempfile.TemporaryDirectory() as home:
        projects = Projects(os.path.realpath(home), markers)
        runner = {"neovim": run_neovim, "eglot": run_eglot}[editor]
        done = runner(configuration, projects.root(project), path)
        if done is None:
            return None
    got = sorted((line for line in done.stdout.split("\n") if line.strip()), key=position_key)
    check(got == want, "%s: the README says\n%s\nbut the editor shows\n%s\n(stderr: %s)" % (
        marker.where(), "\n".join(want), "\n".join(got), done.stderr[-2000:]))
    return len(got)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--editor", required=True, choices=["neovim", "eglot"])
    args = parser.parse_args()
    try:
        shown = run(os.path.abspath(args.binary), args.readme, args.editor)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAIL readme %s: %s" % (args.editor, failure), file=sys.stderr)
        return 1
    if shown is None:
        print("skipped readme %s: the editor is not installed" % args.editor)
        return SKIPPED
    print("ok readme %s: %d diagnostics shown" % (args.editor, shown))
    return 0


if __name__ == "__main__":
    sys.exit(main())
