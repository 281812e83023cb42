# The README's coefficient layouts of the decimation and interpolation blocks
# against scipy on the impulse response itself (gen_layout_golden.py,
# committed).
calvora_add_test(test_coefficient_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_coefficient_layout.cpp)
target_include_directories(test_coefficient_layout PRIVATE ${CMAKE_SOURCE_DIR}/sfun ${CMAKE_CURRENT_LIST_DIR})
add_dependencies(test_coefficient_layout decimblock interpblock)
