# Unit tests of the geometric-transform block's maps and interpolation
# kernels (header-only templates under sfun/warp).
foreach(t test_warp_maps test_warp_interpolation)
  calvora_add_test(${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/sfun)
endforeach()
