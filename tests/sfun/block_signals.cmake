# The filter and image blocks through blockrun: signals a block cannot take,
# empty frames, file literals, memory and the one error line of a run.
calvora_add_test(test_block_signals SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_block_signals.cpp)
add_dependencies(test_block_signals cascadeblock decimblock interpblock warpblock blockrun)
target_compile_definitions(test_block_signals PRIVATE BLOCKRUN_PATH="$<TARGET_FILE:blockrun>")
