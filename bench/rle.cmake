calvora_add_bench(rle_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rle_bench.cpp)
target_include_directories(rle_bench PRIVATE ${CMAKE_SOURCE_DIR}/images/dicom)
add_dependencies(rle_bench runlengthseg)
