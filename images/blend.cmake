# chanmix and blendsum: channel matrix and linear combination of images, with
# the output-class handling they share.
find_package(TBB REQUIRED)

add_library(images_output_class STATIC ${CMAKE_CURRENT_LIST_DIR}/common/output_class.cpp)
target_include_directories(images_output_class PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
target_link_libraries(images_output_class PUBLIC calvora_host TBB::tbb)

# The element loops are written to vectorise across pixels; the arithmetic of
# each element keeps its order (no contraction, no reassociation); without
# trapping math the conversions become selects (the values are the same, only
# floating-point exception flags are not kept).
set(images_blend_vectorize -ftree-vectorize -fvect-cost-model=dynamic -fno-trapping-math)

calvora_add_xtn_module(chanmix SOURCES ${CMAKE_CURRENT_LIST_DIR}/chanmix/chanmix.cpp
  LIBS images_output_class)
target_compile_options(chanmix PRIVATE ${images_blend_vectorize})

calvora_add_xtn_module(blendsum SOURCES ${CMAKE_CURRENT_LIST_DIR}/blendsum/blendsum.cpp
  LIBS images_output_class)
target_compile_options(blendsum PRIVATE ${images_blend_vectorize})
