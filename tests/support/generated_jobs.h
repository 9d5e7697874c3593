// Job code generated at any size, for the scaling check and the benchmarks that compare the
// analysis of one size with another. Each job is a section as teams write it: base columns in a
// schema file that the job file imports, schemas of the job built on them and on each other, a
// module class with a frame attribute, typed Spark and pandas functions, an untyped helper, and a
// slip in one place in five, so every per-schema, per-import and per-function path of a file's
// analysis grows with the number of jobs.
#pragma once

#include <cstddef>
#include <string>

namespace marvolt::testing_support {

struct GeneratedJobs {
  std::string base;  // base.mrv: one schema per job
  std::string jobs;  // jobs.mrv: imports each job's base schema from base.mrv
};

inline GeneratedJobs generated_jobs(size_t count) {
  GeneratedJobs out;
  out.jobs = "from pyspark.sql import functions as F\nimport pandas as pd\n\n";
  for (size_t k = 0; k < count; ++k) {
    const std::string n = std::to_string(k);
    out.base += "class Base" + n +
                "(Schema):\n    order_id: long\n    customer_id: long\n    amount: double\n    placed: timestamp\n\n\n";
    const std::string amount = k % 5 == 4 ? "amont" : "amount";
    out.jobs +=
        "from base import Base" + n + "\n\n\n" +
        "class Orders" + n + "(Base" + n + "):\n    quantity: int\n    status: enum['open', 'closed', 'held']\n\n\n" +
        "class Customers" + n + "(Schema):\n    customer_id: long\n    region: string\n    tier: int\n\n\n" +
        "class Summary" + n + "(Schema):\n    customer_id: long\n    region: string\n    total: double\n"
        "    orders: long\n\n\n" +
        "class Ranked" + n + "(Summary" + n + "):\n    rank: int\n\n\n" +
        "class Store" + n + ":\n    latest: SparkFrame[Orders" + n + "]\n\n\n" +
        "def job_" + n + "(orders: SparkFrame[Orders" + n + "], customers: SparkFrame[Customers" + n +
        "]) -> SparkFrame[Summary" + n + "]:\n"
        "    recent = orders.filter(F.col(\"status\") == \"open\").filter(F.col(\"" + amount + "\") > 1)\n"
        "    priced = recent.withColumn(\"revenue\", F.col(\"amount\") * F.col(\"quantity\"))\n"
        "    joined = priced.join(customers.select(\"customer_id\", \"region\"), on=\"customer_id\", how=\"left\")\n"
        "    grouped = joined.groupBy(\"customer_id\", \"region\").agg(\n"
        "        F.sum(\"revenue\").alias(\"total\"), F.count(\"order_id\").alias(\"orders\"))\n"
        "    return grouped.select(\"customer_id\", \"region\", \"total\", \"orders\")\n\n\n" +
        "def report_" + n + "(frame: PandasFrame[Summary" + n + "]) -> PandasFrame[Ranked" + n + "]:\n"
        "    ranked = frame.sort_values(\"total\", ascending=False)\n"
        "    ranked[\"rank\"] = 1\n"
        "    return ranked\n\n\n" +
        "def helper_" + n + "(rows, limit=10):\n    return [row for row in rows[:limit]]\n\n\n";
  }
  return out;
}

}  // namespace marvolt::testing_support
