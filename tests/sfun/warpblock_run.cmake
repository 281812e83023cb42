# warpblock simulating through the block simulator against a reference in
# the test.
calvora_add_test(test_warpblock_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warpblock_run.cpp)
add_dependencies(test_warpblock_run warpblock)
