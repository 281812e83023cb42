# Control functions called from the command line through the runner.
calvora_add_test(control_command_line_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_command_line.cpp)
add_dependencies(control_command_line_tests xtnrun statetrajectory lagstep)
target_compile_definitions(control_command_line_tests PRIVATE XTNRUN_PATH="$<TARGET_FILE:xtnrun>")
