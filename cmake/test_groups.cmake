# The test files of a folder compile as one unit (a unity build): most of a test file's compile is
# the parsing of the headers it shares with its neighbours (GoogleTest, the standard library, our
# fixtures), which a group does once.
option(MARVOLT_TEST_GROUPS "Compile the test files of each folder as one unit" ON)

# Test files that compile on their own, outside their folder's unit. Two files of a folder may
# each define a `Case` table or a `parse` helper when each keeps its helpers in a namespace named
# after the file (`namespace merge_test { namespace { ... } }`); a file that must define a name
# that another file of its folder defines too, in the same namespace, fails the build with a
# redefinition and is listed here.
set(marvolt_test_files_alone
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
