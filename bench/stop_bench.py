#!/usr/bin/env python3
"""Times how long the built server takes to end after it is asked to, in each state its loop may
be in (with a child deaf to its end of input and to SIGTERM, which only a kill ends):

  idle       nothing to do; SIGTERM, or the end of the input.
  budget     the editor asked for OUTLINE_REQUESTS outlines of a large file and reads nothing: more
             than the output budget waits and the loop waits for room; SIGTERM, the end of the
             input, or a fatal error of the input.
  check      the check of a file of CHECK_FUNCTIONS typed functions is under way (its workers run);
             SIGTERM or the end of the input.

Each case runs RUNS times on a fresh server; the figures are the seconds from the request to the
server's exit (median and max), with the machine's cores and load.
usage: stop_bench.py --binary build/rel/marvolt-lsp --fake-child build/rel/marvolt_fake_child
                     [--runs 3] [--only idle|budget|check]
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import lsp_session  # noqa: E402
from stop_bound_sessions import (LARGE_CHECK_FUNCTIONS, OUTLINE_FUNCTIONS, OUTLINE_REQUESTS,  # noqa: E402
                                 ask_to_stop, checked_text, open_text, outline_text, wait_for_the_check,
                                 wait_until_idle)
from stop_sessions import Editor  # noqa: E402


def time_stop(binary, state, way, check_functions):
    """Seconds from asking `way` to the exit, in `state`."""
    with tempfile.TemporaryDirectory() as root:
        editor = Editor(binary)
        try:
            editor.initialize()
            if state == "budget":
                editor.reading.clear()
                uri = open_text(editor, root, outline_text(OUTLINE_FUNCTIONS))
                for _ in range(OUTLINE_REQUESTS):
                    editor.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})
                wait_until_idle(editor.proc.pid)
            elif state == "check":
                open_text(editor, root, checked_text(check_functions))
                wait_for_the_check(editor.proc.pid)
            start = time.monotonic()
            ask_to_stop(editor, way)
            editor.proc.wait(600)
            return time.monotonic() - start
        finally:
            editor.close()


CASES = {
    "idle": ["SIGTERM", "end of input"],
    "budget": ["SIGTERM", "end of input", "fatal error"],
    "check": ["SIGTERM", "end of input"],
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--fake-child", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=sorted(CASES))
    parser.add_argument("--check-functions", type=int, default=LARGE_CHECK_FUNCTIONS)
    args = parser.parse_args()
    lsp_session.FAKE_CHILD = os.path.abspath(args.fake_child)
    print("cores %d, load %s" % (os.cpu_count(), " ".join("%.1f" % x for x in os.getloadavg())))
    for state, ways in CASES.items():
        if args.only and state != args.only:
            continue
        for way in ways:
            took = [time_stop(args.binary, state, way, args.check_functions) for _ in range(args.runs)]
            print("%-7s %-13s median %5.2f s  max %5.2f s" % (state, way, statistics.median(took), max(took)))
    print("load after %s" % " ".join("%.1f" % x for x in os.getloadavg()))


if __name__ == "__main__":
    main()
