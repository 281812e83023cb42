calvora_add_test(sortform_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sortform.cpp)
add_dependencies(sortform_tests sortform)
# The kernels for full rectangular windows, both builds, compiled as the
# module compiles them.
calvora_add_test(sortform_kernel_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sortform_kernels.cpp)
target_include_directories(sortform_kernel_tests PRIVATE ${CMAKE_SOURCE_DIR}/images/sortform)
