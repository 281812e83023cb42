# warpblock simulating through the block simulator against a reference in
# the test, and through blockrun as the README shows it.
calvora_add_test(test_warpblock_run SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_warpblock_run.cpp)
add_dependencies(test_warpblock_run warpblock blockrun)
target_compile_definitions(test_warpblock_run PRIVATE BLOCKRUN_PATH="$<TARGET_FILE:blockrun>")
