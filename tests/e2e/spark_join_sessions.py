#!/usr/bin/env python3
"""End-to-end session over a Spark job that joins two frames on a column condition and drops the
right side's copy of the key, the usual way to join: the server publishes nothing for it. A drop
of the key by name, in the same file, removes both copies and is reported. Spoken to over the
built binary's stdio without any child, so every finding is the server's own:
  python3 spark_join_sessions.py --binary build/marvolt-lsp --scenario NAME
"""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import Session, check, env_without_children  # noqa: E402

JOB_TEXT = """class Customers(Schema):
    id: int
    name: string


class Orders(Schema):
    id: int
    amount: double


class CustomerOrders(Schema):
    id: int
    name: string
    amount: double


def with_orders(left: SparkFrame[Customers], right: SparkFrame[Orders]) -> SparkFrame[CustomerOrders]:
    return left.join(right, left.id == right.id, "inner").drop(right.id)


def with_orders_by_subscript(left: SparkFrame[Customers], right: SparkFrame[Orders]) -> SparkFrame[CustomerOrders]:
    return left.join(right, left["id"] == right["id"]).drop(right["id"])


def without_key(left: SparkFrame[Customers], right: SparkFrame[Orders]) -> SparkFrame[CustomerOrders]:
    return left.join(right, left.id == right.id).drop("id")
"""

# 0-based: the return that drops the key by name.
DROPPED_BY_NAME_LINE = next(i for i, row in enumerate(JOB_TEXT.split("\n")) if 'drop("id")' in row)


def scenario_drop_one_side_of_a_join_key(binary, _):
    with tempfile.TemporaryDirectory() as root:
        for name, text in {"pyproject.toml": "[project]\nname = 'shop'\n", "job.mrv": JOB_TEXT}.items():
            with open(os.path.join(root, name), "w") as out:
                out.write(text)
        job = os.path.join(root, "job.mrv")
        with Session(binary, env=env_without_children()) as session:
            session.initialize()
            uri = session.open(job, JOB_TEXT)
            published = session.diagnostics_for(uri)
            check([(d.get("code"), d["range"]["start"]["line"]) for d in published]
                  == [("returnColumnsMismatch", DROPPED_BY_NAME_LINE)],
                  "one finding, for the drop by name; none for a drop through the right side: %s" % published)
            check(published[0]["message"] == "Return type mismatch with declared schema 'CustomerOrders'. "
                  "Missing in body: [id]; extra in body: [].",
                  "the drop by name removes both copies of the key: %r" % published[0]["message"])
            check(session.shutdown_and_exit() == 0, "exit status 0")


SCENARIOS = {"drop_one_side_of_a_join_key": scenario_drop_one_side_of_a_join_key}

if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
