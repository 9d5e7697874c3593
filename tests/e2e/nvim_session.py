#!/usr/bin/env python3
"""The built marvolt-lsp driven by a real editor: headless Neovim with its own LSP client.

  python3 nvim_session.py --binary build/marvolt-lsp [--session typing --peers .cache/peers]

Neovim starts the server for *.mrv buffers (nvim/init.lua) and plays a user's session on a small
project with an imported schema (nvim/session.lua), without any child server so that every
answer is the server's own. The typing session (nvim/typing.lua) runs the real basedpyright as
the child instead and types a line at 60 ms a key with completion after each key. The session
writes what it observed to a report, printed here; the test fails when Neovim exits non-zero.
Without nvim on the search path (or, for typing, without basedpyright under --peers) the test is
skipped (exit status 77); scripts/setup installs both, so CI always runs it.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_session import env_without_children  # noqa: E402

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))

SCHEMAS = """from marvolt import Schema


class Orders(Schema):
    id: int
    amount: double
"""

USE = """from marvolt import Schema, SparkFrame
from .schemas import Orders


class Totals(Schema):
    total: double


def run(orders: SparkFrame[Orders], totals: SparkFrame[Totals]) -> SparkFrame[Orders]:
    kept = orders.select("id")
    picked = totals.select("total")
    return orders.select("amout")
"""


TYPING = """from marvolt import Schema


class Orders(Schema):
    id: int


count: int = "many"
"""


def make_project(root):
    with open(os.path.join(root, "pyproject.toml"), "w") as out:
        out.write("[project]\nname = 'demo'\n")
    os.makedirs(os.path.join(root, "pkg"))
    for name, text in (("schemas.mrv", SCHEMAS), ("use.mrv", USE), ("typing.mrv", TYPING)):
        with open(os.path.join(root, "pkg", name), "w") as out:
            out.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--session", choices=("user", "typing"), default="user")
    parser.add_argument("--peers", default="")
    args = parser.parse_args()
    nvim = shutil.which("nvim")
    if nvim is None:
        print("SKIP: nvim is not installed (scripts/setup installs the Debian package neovim)")
        return SKIPPED
    child_bin = os.path.join(os.path.abspath(args.peers), "basedpyright", "node_modules", ".bin")
    if args.session == "typing" and not os.path.exists(os.path.join(child_bin, "basedpyright-langserver")):
        print("SKIP: basedpyright is not installed under --peers (scripts/setup installs it)")
        return SKIPPED
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.realpath(os.path.join(scratch, "project"))
        os.makedirs(root)
        make_project(root)
        report = os.path.join(scratch, "report.txt")
        env = env_without_children()
        env.update({"MARVOLT_LSP_BINARY": os.path.abspath(args.binary), "MARVOLT_NVIM_ROOT": root,
                    "MARVOLT_NVIM_REPORT": report, "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
                    "XDG_DATA_HOME": os.path.join(scratch, "data"), "XDG_STATE_HOME": os.path.join(scratch, "state"),
                    "XDG_CACHE_HOME": os.path.join(scratch, "cache")})
        script = "session.lua"
        if args.session == "typing":
            script = "typing.lua"
            env["PATH"] = child_bin + ":" + env["PATH"]
            env["MARVOLT_NVIM_DEBOUNCE_MS"] = "0"
        command = [nvim, "--headless", "-n", "-i", "NONE", "-u", os.path.join(HERE, "nvim", "init.lua"),
                   "-c", "luafile " + os.path.join(HERE, "nvim", script)]
        try:
            run = subprocess.run(command, cwd=root, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                 timeout=240)
        except subprocess.TimeoutExpired:
            print("FAIL: nvim did not finish within 240 seconds", file=sys.stderr)
            return 1
        observed = open(report).read() if os.path.exists(report) else "(no report)\n"
        sys.stdout.write(observed)
        if run.returncode != 0 or "ok " not in observed or "FAIL" in observed:
            sys.stderr.write("nvim exited with %d\n%s%s" % (run.returncode, run.stdout.decode(errors="replace"),
                                                          run.stderr.decode(errors="replace")))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
