find_package(TBB REQUIRED)
calvora_add_bench(blend_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/blend_bench.cpp LIBS TBB::tbb)
add_dependencies(blend_bench chanmix blendsum)
