// Runs oracle.py's dump_source inside Python 3.14 (pyodide, offline under Node) over a list of
// sources. Usage: node pyodide_oracle.js PYODIDE_DIR REQUEST.json RESPONSE.json, where the
// request holds {oracle: <oracle.py text>, sources: [...]} and the response gets
// {version, dumps: [...]}.
"use strict";
const fs = require("fs");
const path = require("path");

async function main() {
  const [pyodideDir, requestPath, responsePath] = process.argv.slice(2);
  const { loadPyodide } = require(path.resolve(pyodideDir));
  const request = JSON.parse(fs.readFileSync(requestPath, "utf8"));
  const py = await loadPyodide();
  const namespace = py.globals.get("dict")();
  namespace.set("__name__", "oracle");
  py.runPython(request.oracle, { globals: namespace });
  namespace.set("sources", py.toPy(request.sources));
  const result = py.runPython(
    "import json, sys\njson.dumps({'version': sys.version.split()[0], 'dumps': [dump_source(s) for s in sources]})",
    { globals: namespace });
  fs.writeFileSync(responsePath, result);
}

main().catch((error) => {
  console.error(String(error).slice(-3000));
  process.exit(1);
});
