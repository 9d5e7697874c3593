# Python parser tests that are not GoogleTest cases: the dump program and the oracle runs
# against CPython's `ast` (python3 over its standard library, Python 3.14 from pyodide).
add_executable(python_dump
  ${CMAKE_SOURCE_DIR}/tests/platform/python/python_dump_main.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/python/ast_dump.cpp)
target_include_directories(python_dump PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(python_dump PRIVATE ${MARVOLT_WARNINGS})
target_link_libraries(python_dump PRIVATE marvolt_platform)
