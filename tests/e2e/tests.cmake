# End-to-end sessions: a python3 driver starts the built marvolt-lsp and plays the editor over
# its stdio, with the scripted fake child of tests/support, without any child, and with the real
# pyright and basedpyright servers that scripts/setup installs under .cache/peers; Neovim plays the
# editor in one more session, and the README's examples and editor configurations are run too.
set(MARVOLT_E2E_DRIVER ${CMAKE_CURRENT_LIST_DIR}/lsp_session.py)
set(MARVOLT_E2E_SCENARIOS
    initialize did_open_publishes hover_merged child_late child_dies child_stops_reading child_floods config_relayed
    config_answered request_before_initialize unknown_method malformed_framing bad_params too_many_values
    thread_limit close_without_allocator_thread no_child navigation plain_editor)
foreach(scenario ${MARVOLT_E2E_SCENARIOS})
  add_test(NAME e2e_${scenario}
           COMMAND python3 ${MARVOLT_E2E_DRIVER} --binary $<TARGET_FILE:marvolt-lsp> --scenario ${scenario}
                   --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_${scenario} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# Sessions whose messages overlap the server's work: requests between edits that wait behind
# them, and documents the server stops checking while they stay open.
foreach(scenario requests_between_edits documents_no_longer_checked)
  add_test(NAME e2e_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/overlapping_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario} --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_${scenario} PROPERTIES TIMEOUT 120)
endforeach()

# The README's examples: its marked code blocks become example projects, and what the server
# answers on them must be what the README shows (without a child, so the answers are its own).
add_test(NAME e2e_readme
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/readme_examples.py --binary $<TARGET_FILE:marvolt-lsp>
                 --readme ${CMAKE_SOURCE_DIR}/README.md)
set_tests_properties(e2e_readme PROPERTIES TIMEOUT 300)
# The README's editor configurations, tried in the editors themselves; skipped where one is missing.
foreach(editor neovim eglot)
  add_test(NAME e2e_readme_${editor}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/readme_editors.py --binary $<TARGET_FILE:marvolt-lsp>
                   --readme ${CMAKE_SOURCE_DIR}/README.md --editor ${editor})
  set_tests_properties(e2e_readme_${editor} PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endforeach()

# A real editor's LSP client: headless Neovim (installed by scripts/setup) plays a user's session.
# It skips only where nvim is missing.
add_test(NAME e2e_neovim
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/nvim_session.py --binary $<TARGET_FILE:marvolt-lsp>)
set_tests_properties(e2e_neovim PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

set(MARVOLT_PEERS_DIR ${CMAKE_SOURCE_DIR}/.cache/peers)
if(NOT "$ENV{MARVOLT_SKIP_PEERS}" STREQUAL "1")
  foreach(scenario pyright basedpyright pyright_own_names pyright_plus_folder basedpyright_project_imports
                  basedpyright_configured_mode pyright_plain_text)
    add_test(NAME e2e_real_${scenario}
             COMMAND python3 ${MARVOLT_E2E_DRIVER} --binary $<TARGET_FILE:marvolt-lsp> --scenario ${scenario}
                     --peers ${MARVOLT_PEERS_DIR})
    set_tests_properties(e2e_real_${scenario} PROPERTIES TIMEOUT 300)
  endforeach()
  # A user typing with completion after each key while the real basedpyright checks the file.
  add_test(NAME e2e_neovim_typing
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/nvim_session.py --binary $<TARGET_FILE:marvolt-lsp>
                   --session typing --peers ${MARVOLT_PEERS_DIR})
  set_tests_properties(e2e_neovim_typing PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
  # A project written in the whole schema language, with both real children: they report only the
  # Python errors planted in it.
  foreach(child pyright basedpyright)
    add_test(NAME e2e_real_${child}_schema_language
             COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/child_schema_language.py --binary $<TARGET_FILE:marvolt-lsp>
                     --peers ${MARVOLT_PEERS_DIR} --child ${child})
    set_tests_properties(e2e_real_${child}_schema_language PROPERTIES TIMEOUT 300)
  endforeach()
endif()

# The child never outlives the server and is never left a zombie, whichever way the server goes,
# signals it does not handle and a watch of stop signals left out by a process limit included; a
# lost child is ended while the server answers; `shutdown` answers what waits for the child first;
# a child is lost when its process ends, even while a process it started holds its output.
foreach(way shutdown eof sigterm sigint fatal sigquit sigkill sigterm_without_watch lost_child_ended_apart
            shutdown_answers_waiting lost_with_output_held)
  add_test(NAME e2e_child_lifetime_${way}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/child_lifetime_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${way} --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_child_lifetime_${way} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# A stop never waits on an editor that has stopped reading: each way out ends the server within
# the bound on unwritten output, the child with it; a second signal ends it at once; an editor that
# reads slowly gets whole messages while it reads within the bound, a fatal error's way out included;
# a stop signal the server was started with ignored (`nohup`) stays ignored.
foreach(scenario sigterm sigint sighup eof second_signal fatal_slow_reader ignored_signals)
  add_test(NAME e2e_stop_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/stop_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario} --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_stop_${scenario} PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endforeach()

# A stop ends within its bound whatever the loop is doing: waiting for room past the output budget
# (a stop signal, the end of the input, a fatal error of the input), checking a large file; an
# editor that quits during a check or before a list is written leaves a quiet end (status 0).
foreach(scenario budget_sigterm budget_eof budget_fatal eof_during_check editor_quits)
  add_test(NAME e2e_stop_bound_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/stop_bound_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario} --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_stop_bound_${scenario} PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endforeach()

# Sessions in which the last published state is older than the editor's: a code action right
# behind an edit, one whose context holds the list of the text before the last key, and the
# child's late lists for documents the editor has closed.
foreach(scenario code_action_behind_edit code_action_after_closing_quote late_child_list_after_close)
  add_test(NAME e2e_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/stale_state_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario} --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_${scenario} PROPERTIES TIMEOUT 120)
endforeach()

# The child's help never gets in the way of the server's own answers: no private name of the
# typing stub, column completion without waiting, cancels that reach the child.
foreach(scenario stub_names column_completion_at_once cancellation)
  add_test(NAME e2e_child_help_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/child_help_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario} --fake-child $<TARGET_FILE:marvolt_fake_child>)
  set_tests_properties(e2e_child_help_${scenario} PROPERTIES TIMEOUT 120)
endforeach()
if(NOT "$ENV{MARVOLT_SKIP_PEERS}" STREQUAL "1")
  add_test(NAME e2e_real_basedpyright_attribute_assignment
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/child_help_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario real_attribute_assignment --peers ${MARVOLT_PEERS_DIR})
  set_tests_properties(e2e_real_basedpyright_attribute_assignment PROPERTIES TIMEOUT 300)
endif()

# A job whose schemas extend an imported schema through its own classes, opened without a child:
# the inherited columns are known and a misspelt one is reported with its suggestion.
add_test(NAME e2e_imported_schema_chains
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/imported_schema_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                 --scenario inherited_columns)
set_tests_properties(e2e_imported_schema_chains PROPERTIES TIMEOUT 120)
# Base columns, domain schemas built on them and a job in three files: the job sees the domain
# file's schemas with every column, and a change of the base file reaches it.
add_test(NAME e2e_imported_schema_layers
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/imported_schema_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                 --scenario three_layers)
set_tests_properties(e2e_imported_schema_layers PROPERTIES TIMEOUT 120)

# A pandas job that changes its frames in place, opened without a child: the correct functions
# draw no finding and a column read after it was dropped in place is reported.
add_test(NAME e2e_pandas_changes_made_in_place
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pandas_in_place_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                 --scenario changes_made_in_place)
set_tests_properties(e2e_pandas_changes_made_in_place PROPERTIES TIMEOUT 120)

# pandas jobs as they are written against real data, opened without a child: dotted labels are
# whole names, a drop or rename of labels held in variables gives no frame to compare, and a
# column chosen from the completion list leaves exactly its label between the quotes.
foreach(scenario dotted_labels unread_labels completed_labels)
  add_test(NAME e2e_pandas_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pandas_label_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario})
  set_tests_properties(e2e_pandas_${scenario} PROPERTIES TIMEOUT 120)
endforeach()

# pandas jobs that merge, join and filter frames, opened without a child: merge and join give the
# suffixed columns pandas gives, join checks its key on the left frame alone, and filter picks labels.
foreach(scenario merge_suffixes join_on_the_left filter_labels)
  add_test(NAME e2e_pandas_${scenario}
           COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/pandas_combine_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                   --scenario ${scenario})
  set_tests_properties(e2e_pandas_${scenario} PROPERTIES TIMEOUT 120)
endforeach()

# pandas frames declared outside the function that reads them (a module variable, also an imported
# one, a class attribute, a generic function's result), opened without a child: each keeps its
# library, so its labels are whole names; a Spark module variable still reads paths.
add_test(NAME e2e_pandas_declared_libraries
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/frame_library_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                 --scenario declared_libraries)
set_tests_properties(e2e_pandas_declared_libraries PROPERTIES TIMEOUT 120)

# A Spark job that joins on a column condition and drops the right side's copy of the key, opened
# without a child: no finding for it, while a drop of the key by name is reported.
add_test(NAME e2e_spark_join_drop_one_side
         COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/spark_join_sessions.py --binary $<TARGET_FILE:marvolt-lsp>
                 --scenario drop_one_side_of_a_join_key)
set_tests_properties(e2e_spark_join_drop_one_side PROPERTIES TIMEOUT 120)

# The server allocates with jemalloc and its settings are built in: jemalloc prints the settings in
# force when asked for its statistics at exit (an empty input ends the server at once). Its
# background thread is off at the start and on once the server has started it, with room to spare.
if(MARVOLT_JEMALLOC)
  add_test(NAME e2e_allocator COMMAND sh -c "$<TARGET_FILE:marvolt-lsp> < /dev/null")
  set_tests_properties(e2e_allocator PROPERTIES ENVIRONMENT "MALLOC_CONF=stats_print:true"
                       PASS_REGULAR_EXPRESSION "opt\\.background_thread: false \\(background_thread: true\\)")
endif()
