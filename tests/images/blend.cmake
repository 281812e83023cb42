# Tests of chanmix, blendsum and their shared output-class handling.
find_package(TBB REQUIRED)
calvora_add_test(test_chanmix SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_chanmix.cpp LIBS TBB::tbb)
add_dependencies(test_chanmix chanmix)
calvora_add_test(test_blendsum SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_blendsum.cpp LIBS TBB::tbb)
add_dependencies(test_blendsum blendsum)
calvora_add_test(test_output_class SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_output_class.cpp
  LIBS images_output_class)
calvora_add_test(test_weighted_sum SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_weighted_sum.cpp
  LIBS images_output_class)
# Compiled as the modules compile the kernels.
target_compile_options(test_weighted_sum PRIVATE -ftree-vectorize -fvect-cost-model=dynamic -fno-trapping-math)
