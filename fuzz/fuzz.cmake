# libFuzzer targets, one per input the server reads from outside. Built only when the compiler
# links -fsanitize=fuzzer (clang with libclang-rt); each gets a short CTest run so a crash on the
# seeds or near them fails the build. scripts/fuzz builds them with coverage over the libraries
# as well and runs them for longer.
include(CheckCXXSourceCompiles)
set(marvolt_saved_required_flags "${CMAKE_REQUIRED_FLAGS}")
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles(
  "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }"
  MARVOLT_HAS_LIBFUZZER)
set(CMAKE_REQUIRED_FLAGS "${marvolt_saved_required_flags}")

if(MARVOLT_HAS_LIBFUZZER)
  # target: library it needs, then its seed folders
  set(marvolt_fuzz_targets
    "python_parser|marvolt_platform|tests/platform/python/cases/ok|tests/platform/python/cases/err|tests/platform/python/corpus"
    "sql_parser|marvolt_platform|fuzz/seeds/sql"
    "config_reader|marvolt_analyser|fuzz/seeds/config"
    "editor_messages|marvolt_platform|fuzz/seeds/editor_frames"
    "child_frames|marvolt_platform|fuzz/seeds/child_frames"
    "json_reader|marvolt_platform|fuzz/seeds/json")
  set(MARVOLT_FUZZ_SECONDS 4 CACHE STRING "Seconds each fuzz target runs under CTest")
  foreach(entry ${marvolt_fuzz_targets})
    string(REPLACE "|" ";" fields "${entry}")
    list(POP_FRONT fields name library)
    set(target fuzz_${name})
    add_executable(${target} ${CMAKE_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${MARVOLT_WARNINGS} -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${library})
    set(seeds "")
    foreach(folder ${fields})
      list(APPEND seeds ${CMAKE_SOURCE_DIR}/${folder})
    endforeach()
    # New inputs go to the first folder, in the build tree; the seed folders are only read.
    set(work ${CMAKE_BINARY_DIR}/fuzz/${name})
    file(MAKE_DIRECTORY ${work}/corpus)
    add_test(NAME ${target}
      COMMAND ${target} -max_total_time=${MARVOLT_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2560 -seed=1
              -artifact_prefix=${work}/ ${work}/corpus ${seeds})
    set_tests_properties(${target} PROPERTIES TIMEOUT 120 LABELS fuzz)
  endforeach()
endif()
