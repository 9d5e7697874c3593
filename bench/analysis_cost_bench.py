#!/usr/bin/env python3
"""Times the built server from didOpen to the first diagnostics on inputs whose analysis once cost
more than linear time: one generated document per case, opened alone in a project of its own, no
child server.

  generic      nested generic calls g(g(...g(df)...)) of `def g[T](df: SparkFrame[T]) -> SparkFrame[T]`
  sql          one filter string of `status = 'it''s' OR ...` against an enum column (--plain: 'opn')
  transform    ten typed functions applying h0, where each helper applies the next one twice and
               the last applies a leaf of 2,000 withColumn statements (--no-fan-out: once; --growing:
               each statement adds a column, so the frame grows to 2,000 columns)
  long-name    a misspelt name of N KB against one column of the same length, one edit away
  many-names   N misspelt names against a schema of M columns
  merge        a frame annotated Merge of N one-column schemas, with a misspelt name
  job          a job file of N MB: schemas, typed Spark and pandas functions with select,
               withColumn, join and groupBy chains, untyped helpers

usage: analysis_cost_bench.py --binary build/release/marvolt-lsp CASE [SIZE ...] [--plain] [--no-fan-out] [--growing]
Sizes default to the figures the cases are known by. Prints one line per size: the time to the
first diagnostics, the server's CPU time until then (user and system; on a loaded machine the
wall time grows with the load, the CPU time much less) and its peak memory, with the machine's
core count and load.
"""

import argparse
import os
import random
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from edit_bench import Client, cpu_seconds  # noqa: E402  (the editor's end of one server)
from loop_bench import env_without_children  # noqa: E402

HEADER = "from pyspark.sql import functions as F\n\n"


def generic_nesting(depth, _args):
    call = "df"
    for _ in range(depth):
        call = "g(" + call + ")"
    return (HEADER + "class Orders(Schema):\n    id: int\n    amount: double\n\n"
            "def g[T](df: SparkFrame[T]) -> SparkFrame[T]:\n    return df\n\n"
            "def f(df: SparkFrame[Orders]) -> SparkFrame[Orders]:\n    out = " + call + "\n    return out\n")


def sql_doubled_quotes(kilobytes, args):
    comparison = "status = 'opn'" if args.plain else "status = 'it''s'"
    parts = []
    size = 0
    while size < kilobytes * 1024:
        parts.append(comparison)
        size += len(comparison) + 4
    return (HEADER + "class Orders(Schema):\n    id: int\n    status: enum['open', 'closed']\n\n"
            "def f(df: SparkFrame[Orders]):\n    return df.filter(\"" + " OR ".join(parts) + "\")\n")


def transform_fan_out(levels, args):
    calls = 1 if args.no_fan_out else 2
    lines = [HEADER + "class Orders(Schema):\n    id: int\n    amount: double\n"]
    for level in range(levels):
        following = "h%d" % (level + 1) if level + 1 < levels else "leaf"
        lines.append("def h%d(df):" % level)
        for k in range(calls - 1):
            lines.append("    step%d = df.transform(%s)" % (k, following))
        lines.append("    return df.transform(%s)\n" % following)
    lines.append("def leaf(df):")
    for k in range(2000):
        # Twenty columns set again and again, or (--growing) a new column at every step.
        column = k if args.growing else k % 20
        lines.append('    df = df.withColumn("c%d", F.col("amount") + %d)' % (column, k))
    lines.append("    return df\n")
    for k in range(10):
        lines.append("def job%d(df: SparkFrame[Orders]):\n    out = df.transform(h0)\n    return out\n" % k)
    return "\n".join(lines)


def long_misspelt_name(kilobytes, _args):
    column = "q" * (kilobytes * 1024)
    misspelt = column[:-1] + "z"
    return (HEADER + "class Orders(Schema):\n    %s: int\n\n" % column +
            "def f(df: SparkFrame[Orders]):\n    return df.select(\"%s\")\n" % misspelt)


def many_names(names, args):
    columns = args.columns
    lines = [HEADER + "class Wide(Schema):"]
    lines += ["    column_%d: int" % k for k in range(columns)]
    lines.append("\ndef f(df: SparkFrame[Wide]):")
    rng = random.Random(33)
    for k in range(names):
        # Half near a column (a suggestion is found), half far from every one (all are compared).
        name = "colum_%d" % rng.randrange(columns) if k % 2 == 0 else "unknown_field_%d" % k
        lines.append('    x%d = df["%s"]' % (k, name))
    lines.append("    return df\n")
    return "\n".join(lines)


def merge_schemas(count, _args):
    lines = [HEADER]
    for k in range(count):
        lines.append("class S%d(Schema):\n    c%d: int\n" % (k, k))
    merged = ", ".join("S%d" % k for k in range(count))
    lines.append("def f(df: SparkFrame[Merge[%s]]):\n    return df.select(\"c_missing\")\n" % merged)
    return "\n".join(lines)


def job_file(megabytes, _args):
    """Job code as teams write it: a few schemas per section, typed functions that join, filter,
    derive and aggregate, pandas post-processing, untyped helpers; a slip in one place in twenty."""
    rng = random.Random(20240611)
    types = ["int", "long", "double", "string", "bool", "date", "timestamp", "decimal(10, 2)",
             "Array[string]", "Optional[string]", "enum['open', 'closed', 'held']"]
    out = [HEADER, "import pandas as pd\n\n"]
    size = sum(len(part) for part in out)
    section = 0
    while size < megabytes * 1024 * 1024:
        names = ["Orders%d" % section, "Customers%d" % section, "Summary%d" % section]
        chunk = [
            "class %s(Schema):\n    order_id: long\n    customer_id: long\n    amount: double\n"
            "    quantity: int\n    status: enum['open', 'closed', 'held']\n    placed: timestamp\n" % names[0],
        ]
        chunk[0] += "".join("    attr_%d: %s\n" % (c, rng.choice(types)) for c in range(6))
        chunk.append("\nclass %s(Schema):\n    customer_id: long\n    region: string\n    tier: int\n\n" % names[1])
        chunk.append("class %s(Schema):\n    customer_id: long\n    region: string\n    total: double\n"
                     "    orders: long\n\n" % names[2])
        for serial in range(12):
            typo = "amont" if rng.randrange(20) == 0 else "amount"
            chunk.append(
                "def job_%d_%d(orders: SparkFrame[%s], customers: SparkFrame[%s]) -> SparkFrame[%s]:\n"
                '    """Revenue per region; step %d."""\n'
                '    recent = orders.filter(F.col("status") == "open").filter(F.col("%s") > %d)\n'
                '    priced = recent.withColumn("revenue", F.col("amount") * F.col("quantity"))\n'
                '    priced = priced.withColumn("band", F.when(F.col("revenue") > 100, "high").otherwise("low"))\n'
                '    joined = priced.join(customers.select("customer_id", "region"), on="customer_id", how="left")\n'
                '    grouped = joined.groupBy("customer_id", "region").agg(\n'
                '        F.sum("revenue").alias("total"), F.count("order_id").alias("orders"))\n'
                '    return grouped.select("customer_id", "region", "total", "orders")\n\n'
                % (section, serial, names[0], names[1], names[2], serial, typo, serial))
            chunk.append(
                "def report_%d_%d(frame: PandasFrame[%s]) -> PandasFrame[%s]:\n"
                '    ranked = frame.sort_values("total", ascending=False)\n'
                '    ranked = ranked.rename(columns={"orders": "orders"})\n'
                '    return ranked[["customer_id", "region", "total", "orders"]]\n\n'
                % (section, serial, names[2], names[2]))
            if serial % 4 == 3:
                chunk.append(
                    "def helper_%d_%d(rows, limit=10):\n    out = []\n    for row in rows:\n"
                    "        if len(out) >= limit:\n            break\n"
                    "        out.append({'id': row[0], 'value': row[1] * 2})\n    return out\n\n" % (section, serial))
        text = "".join(chunk)
        out.append(text)
        size += len(text)
        section += 1
    return "".join(out)


CASES = {
    "generic": (generic_nesting, [20, 24, 26, 40, 150], "depth"),
    "sql": (sql_doubled_quotes, [256, 512], "KB"),
    "transform": (transform_fan_out, [4, 7], "levels"),
    "long-name": (long_misspelt_name, [100], "KB"),
    "many-names": (many_names, [2000, 10000], "names"),
    "merge": (merge_schemas, [10000, 100000], "schemas"),
    "job": (job_file, [21], "MB"),
}


def time_first_diagnostics(binary, text, timeout):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "pyproject.toml"), "w") as f:
            f.write("[project]\nname = \"bench\"\n")
        path = os.path.join(root, "job.mrv")
        with open(path, "w") as f:
            f.write(text)
        uri = "file://" + urllib.parse.quote(path)
        client = Client([binary], env_without_children())
        client.request("initialize", {"processId": None, "rootUri": "file://" + urllib.parse.quote(root),
                                      "capabilities": {}})
        client.send({"method": "initialized", "params": {}})
        started = time.monotonic()
        client.send({"method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "languageId": "python", "version": 1, "text": text}}})
        try:
            elapsed = client.wait_publication(uri, 0, timeout) - started
        except RuntimeError:
            client.proc.kill()
            return None, 0.0, 0.0
        peak = client.peak_memory_mb()
        cpu = cpu_seconds(client.proc.pid)
        client.close()
        return elapsed, peak, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("sizes", type=int, nargs="*")
    parser.add_argument("--plain", action="store_true", help="sql: plain literals")
    parser.add_argument("--no-fan-out", action="store_true", help="transform: each helper applies the next once")
    parser.add_argument("--growing", action="store_true", help="transform: the leaf adds a new column at each step")
    parser.add_argument("--columns", type=int, default=20000, help="many-names: columns of the schema")
    parser.add_argument("--timeout", type=float, default=120.0)
    args = parser.parse_args()
    generate, sizes, unit = CASES[args.case]
    print("%s; %d cores, load %s" % (args.case, os.cpu_count(), " ".join("%.1f" % v for v in os.getloadavg())))
    for size in args.sizes or sizes:
        text = generate(size, args)
        elapsed, peak, cpu = time_first_diagnostics(os.path.abspath(args.binary), text, args.timeout)
        shown = "no answer in %.0f s" % args.timeout if elapsed is None else "%8.3f s" % elapsed
        print("%-10s %7d %-7s (%8.1f KB): first diagnostics %s | server CPU %7.2f s | VmHWM %6.0f MB"
              % (args.case, size, unit, len(text.encode()) / 1024, shown, cpu, peak))


if __name__ == "__main__":
    main()
