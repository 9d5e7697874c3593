#!/usr/bin/env python3
"""Writes a synthetic marvolt project for the project-check benchmark.

The project has a pyproject.toml at its root and FILES ".mrv" modules in ten packages. Each module
declares a few schema classes, imports schemas from earlier modules (absolute imports under
aliases and relative ones), and holds typed functions whose bodies run DataFrame method chains
(select, withColumn, filter, join, groupBy/agg, drop, rename), plus untyped helpers and comments
that the check only parses. Modules are padded with more typed functions until the whole project
reaches about SIZE_MB megabytes. The output is deterministic for given arguments.

usage: gen_project.py OUT_DIR [--files N] [--size-mb M]
"""

import argparse
import os
import random

TYPES = ["int", "long", "double", "string", "bool", "date", "timestamp", "decimal(10, 2)",
         "Array[string]", "Map[string, int]", "Optional[string]", "enum['open', 'closed', 'held']"]
PACKAGES = 10


def module_name(index):
    return f"pkg_{index % PACKAGES}", f"mod_{index:04d}"


def schema_block(index, rng):
    lines = []
    names = []
    for k in range(3):
        name = f"Entity{index}_{k}"
        names.append(name)
        lines.append(f"class {name}(Schema):")
        lines.append(f'    """Rows of entity {k} of module {index}."""')
        lines.append("    id: long")
        lines.append("    customer_id: long")
        lines.append("    amount: double")
        lines.append("    quantity: int")
        for c in range(8):
            lines.append(f"    field_{c}: {rng.choice(TYPES)}")
        lines.append("")
    heir = f"Summary{index}"
    lines.append(f"class {heir}({names[0]}):")
    lines.append("    total: double")
    lines.append("    bucket: string")
    lines.append("")
    return lines, names + [heir]


def typed_function(index, serial, local, imported, rng):
    source = rng.choice(local[:3])
    other = rng.choice(imported) if imported else local[1]
    target = local[3]
    f = rng.randrange(8)
    body = [
        f"def transform_{index}_{serial}(df: SparkFrame[{source}], other: SparkFrame[{other}]) -> SparkFrame[{target}]:",
        f'    """Joins, filters and summarises; step {serial}."""',
        f'    joined = df.join(other.select("customer_id", "field_{f}"), on="customer_id", how="left")',
        f'    cleaned = joined.filter(F.col("amount") > {serial}).withColumn("total", F.col("amount") * F.col("quantity"))',
        f'    cleaned = cleaned.withColumn("bucket", F.when(F.col("total") > 100, "big").otherwise("small"))',
        f'    renamed = cleaned.withColumnRenamed("field_{f}", "extra").drop("extra")',
        f'    grouped = renamed.groupBy("customer_id", "bucket").agg(F.sum("total").alias("total"), F.max("amount").alias("amount"))',
        f'    if {serial} % 2 == 0:',
        f'        grouped = grouped.filter(F.col("total") >= 0)',
        f'    result = df.select("id", "customer_id", "amount", "quantity", {", ".join(f"{chr(34)}field_{c}{chr(34)}" for c in range(8))})',
        '    result = result.withColumn("total", F.col("amount") * 2.0).withColumn("bucket", F.lit("x"))',
        "    return result",
        "",
    ]
    return body


def untyped_helper(index, serial):
    return [
        f"def helper_{index}_{serial}(rows, limit=10):",
        "    # Plain Python: parsed, never walked.",
        "    out = []",
        "    for row in rows:",
        "        if len(out) >= limit:",
        "            break",
        "        out.append({'id': row[0], 'value': row[1] * 2})",
        "    return out",
        "",
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--size-mb", type=float, default=10.0)
    args = parser.parse_args()
    rng = random.Random(20240611)
    target_bytes = int(args.size_mb * 1024 * 1024 / args.files)

    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "pyproject.toml"), "w") as f:
        f.write("[project]\nname = \"synthetic\"\n")
    exported = {}
    total = 0
    for index in range(args.files):
        package, module = module_name(index)
        lines = [f'"""Synthetic module {index}."""', "from pyspark.sql import functions as F", ""]
        imported = []
        for j in range(3):
            if index == 0:
                break
            source = rng.randrange(index)
            src_package, src_module = module_name(source)
            schema = rng.choice(exported[source][:3])
            alias = f"{schema}_as_{j}"
            if src_package == package and j == 0:
                lines.append(f"from .{src_module} import {schema} as {alias}")
            else:
                lines.append(f"from {src_package}.{src_module} import {schema} as {alias}")
            imported.append(alias)
        lines.append("")
        block, local = schema_block(index, rng)
        lines += block
        exported[index] = local
        serial = 0
        text = "\n".join(lines) + "\n"
        while len(text.encode()) < target_bytes:
            chunk = typed_function(index, serial, local, imported, rng)
            if serial % 3 == 2:
                chunk += untyped_helper(index, serial)
            text += "\n".join(chunk) + "\n"
            serial += 1
        directory = os.path.join(args.out, package)
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, module + ".mrv"), "w") as f:
            f.write(text)
        total += len(text.encode())
    print(f"wrote {args.files} files, {total / 1e6:.2f} MB, to {args.out}")


if __name__ == "__main__":
    main()
