# The arrows between the layers, checked over every include line before anything is compiled:
# server -> analyser (through its door) -> platform, and JSON only in the transport and the
# server; inside the analyser, its door (analyser.h) over what is remembered between calls
# (incremental/) over the views, the one-shot check, the engine and the model, which never include
# either; inside the engine, the evaluator (walk/) over the frames of methods (frames/) over the
# checks of one column expression (columns/). Headers of ours are reachable from anywhere by their
# repository path and the JSON headers sit in a system directory, so the compiler alone cannot
# refuse a wrong include.
# Run as: cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake

# folder@include pattern that folder must not use@why
set(rules
  "platform@#include [<\"](analyser|server)/@the platform includes nothing of ours above it"
  "platform/unicode@#include [<\"](nlohmann/|platform/lsp/)@only the transport and the server use JSON"
  "platform/text@#include [<\"](nlohmann/|platform/lsp/)@only the transport and the server use JSON"
  "platform/python@#include [<\"](nlohmann/|platform/lsp/)@only the transport and the server use JSON"
  "platform/sql@#include [<\"](nlohmann/|platform/lsp/)@only the transport and the server use JSON"
  "platform/os@#include [<\"](nlohmann/|platform/lsp/)@only the transport and the server use JSON"
  "platform/result@#include [<\"](nlohmann/|platform/lsp/)@only the transport and the server use JSON"
  "analyser@#include [<\"](nlohmann/|server/|platform/lsp/)@the analyser never includes JSON or server headers"
  "server@#include [<\"]analyser/[a-z_]+/@the server goes through the analyser's door (analyser/*.h)"
  "server/workspace@#include [<\"]server/core/@the project as the server sees it lies below the loop that serves the editor"
  "analyser/engine@#include [<\"]analyser/(incremental/|analyser\\.h)@the engine is a pure function of its inputs, and what is remembered between calls and the door stay above it"
  "analyser/model@#include [<\"]analyser/(incremental/|analyser\\.h)@the model is a pure function of its inputs, and what is remembered between calls and the door stay above it"
  "analyser/project@#include [<\"]analyser/(incremental/|analyser\\.h)@the one-shot check is a pure function of its inputs, and what is remembered between calls and the door stay above it"
  "analyser/navigation@#include [<\"]analyser/(incremental/|analyser\\.h)@the navigation views are pure functions of their inputs, and what is remembered between calls and the door stay above them"
  "analyser/incremental@#include [<\"]analyser/analyser\\.h@the door stays above what it remembers between calls"
  "analyser/engine/columns@#include [<\"]analyser/engine/(frames|walk)/@a column expression is checked without the frames of methods or the evaluator"
  "analyser/engine/frames@#include [<\"]analyser/engine/walk/@a method's result frame is built without the evaluator"
)

set(failures "")
foreach(rule ${rules})
  string(REPLACE "@" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 pattern)
  list(GET parts 2 reason)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^#include")
    foreach(line ${lines})
      if(line MATCHES "${pattern}")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        string(APPEND failures "  ${rel}: ${line} (${reason})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layering:\n${failures}")
endif()
file(TOUCH ${STAMP})
