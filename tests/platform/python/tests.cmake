# Python parser tests that are not GoogleTest cases: the dump program and the oracle runs
# against CPython's `ast` (python3 over its standard library, Python 3.14 from pyodide).
# The test dump is shared by the golden cases and the dump program, compiled once for both.
add_library(marvolt_ast_dump OBJECT ${CMAKE_SOURCE_DIR}/tests/platform/python/ast_dump.cpp)
target_include_directories(marvolt_ast_dump PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(marvolt_ast_dump PRIVATE ${MARVOLT_WARNINGS})
target_link_libraries(marvolt_ast_dump PUBLIC marvolt_platform)
add_executable(python_dump ${CMAKE_SOURCE_DIR}/tests/platform/python/python_dump_main.cpp)
target_include_directories(python_dump PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(python_dump PRIVATE ${MARVOLT_WARNINGS})
target_link_libraries(python_dump PRIVATE marvolt_ast_dump marvolt_platform)

find_package(Python3 COMPONENTS Interpreter)
find_program(MARVOLT_NODE node)
if(Python3_Interpreter_FOUND)
  # Every file of python3's standard library that python3 accepts must parse, with the same tree.
  add_test(NAME python_oracle_stdlib
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/platform/python/oracle.py stdlib
            $<TARGET_FILE:python_dump> --jobs 4)
  set_tests_properties(python_oracle_stdlib PROPERTIES TIMEOUT 1200)
  # Syntax newer than python3 here, against Python 3.14 from pyodide; a missing pyodide fails.
  add_test(NAME python_oracle_pyodide
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/platform/python/oracle.py corpus
            $<TARGET_FILE:python_dump> ${MARVOLT_NODE}
            ${CMAKE_SOURCE_DIR}/.cache/peers/pyodide/node_modules/pyodide
            ${CMAKE_SOURCE_DIR}/tests/platform/python/corpus)
  set_tests_properties(python_oracle_pyodide PROPERTIES TIMEOUT 300)
else()
  add_test(NAME python_oracle_missing_python3 COMMAND ${CMAKE_COMMAND} -E false)
endif()
if(Python3_Interpreter_FOUND)
  # The syntax table that parser_test.cpp holds our parser to agrees with python3.
  add_test(NAME python_syntax_table_python3
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/platform/python/oracle.py table
            ${CMAKE_SOURCE_DIR}/tests/platform/python/syntax_table.txt)
endif()

target_link_libraries(platform_tests PRIVATE marvolt_ast_dump)
