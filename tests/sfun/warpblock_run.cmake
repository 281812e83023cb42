# warpblock simulating through the block simulator against a reference in
# the test, and through blockrun as the README shows it.
calvora_add_test(test_warpblock_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warpblock_run.cpp)
add_dependencies(test_warpblock_run warpblock blockrun)
target_compile_definitions(test_warpblock_run PRIVATE BLOCKRUN_PATH="$<TARGET_FILE:blockrun>")
# warpblock's frames drawn on several threads against one thread; the test
# sizes its frames by the simulation's threshold (sfun/warp/frame_threads.h).
find_package(TBB REQUIRED)
calvora_add_test(test_warpblock_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warpblock_threads.cpp LIBS TBB::tbb)
target_include_directories(test_warpblock_threads PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_SOURCE_DIR}/images/common)
add_dependencies(test_warpblock_threads warpblock)
