# The fuzz targets live in fuzz/ at the top of the tree; their short runs join the tests here.
include(${CMAKE_SOURCE_DIR}/fuzz/fuzz.cmake)
