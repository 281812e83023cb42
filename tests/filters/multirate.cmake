calvora_add_test(test_multirate SOURCES
  multirate/test_multirate_kernels.cpp
  multirate/test_polyresample.cpp)
target_include_directories(test_multirate PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/multirate)
add_dependencies(test_multirate decimtaps decimtaps_s decimtranstaps decimtranstaps_s
  ratechange ratechange_s expandtaps expandtaps_s polyresample)
