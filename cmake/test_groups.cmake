# The test files of a folder compile as one unit (a unity build): most of a test file's compile is
# the parsing of the headers it shares with its neighbours (GoogleTest, the standard library, our
# fixtures), which a group does once.
option(MARVOLT_TEST_GROUPS "Compile the test files of each folder as one unit" ON)

# Test files that compile on their own: each defines, in its anonymous namespace, a name that
# another file of its folder defines too (a `Case` table, a `parse` helper), which one unit cannot
# hold twice. A new test file that clashes so fails the build with a redefinition; list it here
# (or give its helper a name of its own).
set(marvolt_test_files_alone
  tests/analyser/engine/columns/common_type_test.cpp
  tests/analyser/engine/columns/functions_table_test.cpp
  tests/analyser/engine/columns/sql_strings_test.cpp
  tests/analyser/engine/columns/strict_operators_test.cpp
  tests/analyser/engine/columns/typing_test.cpp
  tests/analyser/engine/frames/column_method_args_test.cpp
  tests/analyser/engine/frames/projection_test.cpp
  tests/analyser/engine/frames/support_test.cpp
  tests/analyser/engine/walk/calls_test.cpp
  tests/analyser/engine/walk/eval_test.cpp
  tests/analyser/engine/walk/method_table_test.cpp
  tests/analyser/engine/walk/pandas_reshape_test.cpp
  tests/analyser/engine/walk/returns_test.cpp
  tests/analyser/engine/walk/statements_test.cpp
  tests/analyser/incremental/kept_facts_test.cpp
  tests/analyser/incremental/project_memory_test.cpp
  tests/analyser/model/frame_test.cpp
  tests/analyser/model/messages_test.cpp
  tests/analyser/model/schema_expr_test.cpp
  tests/analyser/model/spark_types_test.cpp
  tests/analyser/model/symbols_test.cpp
  tests/analyser/model/types_test.cpp
  tests/analyser/navigation/definition_test.cpp
  tests/analyser/navigation/hover_test.cpp
  tests/platform/lsp/json_test.cpp
  tests/platform/os/process_test.cpp
  tests/platform/python/parse_parts_test.cpp
  tests/platform/python/parser_cases_test.cpp
  tests/platform/sql/tree_test.cpp
  tests/server/core/entry_test.cpp
  tests/server/core/event_loop_test.cpp
  tests/server/multiplex/capabilities_test.cpp
  tests/server/multiplex/child_diagnostics_test.cpp
  tests/server/multiplex/child_filter_test.cpp
  tests/server/multiplex/child_link_test.cpp
  tests/server/multiplex/child_peer_test.cpp
  tests/server/multiplex/child_queue_test.cpp
  tests/server/multiplex/command_test.cpp
  tests/server/multiplex/document_names_test.cpp
  tests/server/multiplex/documents_test.cpp
  tests/server/multiplex/forwarding_test.cpp
  tests/server/multiplex/handshake_test.cpp
  tests/server/multiplex/merge_test.cpp
  tests/server/multiplex/relay_test.cpp
  tests/server/multiplex/semantic_tokens_test.cpp
  tests/server/multiplex/shadow_text_test.cpp
  tests/server/workspace/project_state_test.cpp
)

# Puts each of `sources` (test files of `target`) in the group of its folder.
function(marvolt_test_groups target sources)
  if(NOT MARVOLT_TEST_GROUPS)
    return()
  endif()
  foreach(source ${sources})
    file(RELATIVE_PATH path ${CMAKE_SOURCE_DIR} ${source})
    if(path IN_LIST marvolt_test_files_alone)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    get_filename_component(folder ${path} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" group)
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
