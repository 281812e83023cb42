# The performance-primitives loader library (libpixprims.so).
calvora_add_shared_library(libpixprims SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixprims/pixprims.cpp)
target_include_directories(libpixprims PUBLIC ${CMAKE_CURRENT_LIST_DIR}/pixprims)
