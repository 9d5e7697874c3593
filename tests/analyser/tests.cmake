# The scaling check: one file's analysis at N and at 4N generated jobs, in one run; it fails when
# the cost grows faster than linear (tests/analyser/analysis_scaling.cpp says how it measures).
add_executable(analysis_scaling ${CMAKE_SOURCE_DIR}/tests/analyser/analysis_scaling.cpp)
target_include_directories(analysis_scaling PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(analysis_scaling PRIVATE ${MARVOLT_WARNINGS})
target_link_libraries(analysis_scaling PRIVATE marvolt_analyser)
add_test(NAME analysis_scaling COMMAND analysis_scaling 250)
set_tests_properties(analysis_scaling PROPERTIES TIMEOUT 900)
