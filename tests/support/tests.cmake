# Test support shared by every test binary: the headers are reached from the repository root;
# the marker reader's own test runs in the platform binary, since it needs nothing above it.
if(TARGET platform_tests)
  target_sources(platform_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/markers_test.cpp)
endif()

# The scripted fake child language server that the multiplexer tests and the end-to-end sessions
# start as their child.
add_executable(marvolt_fake_child ${CMAKE_CURRENT_LIST_DIR}/fake_child.cpp)
target_compile_options(marvolt_fake_child PRIVATE ${MARVOLT_WARNINGS})
target_link_libraries(marvolt_fake_child PRIVATE nlohmann_json::nlohmann_json)
if(TARGET server_tests)
  target_sources(server_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fake_child_test.cpp)
  add_dependencies(server_tests marvolt_fake_child)
  target_compile_definitions(server_tests PRIVATE MARVOLT_FAKE_CHILD="$<TARGET_FILE:marvolt_fake_child>")
endif()
