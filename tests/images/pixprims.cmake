# libpixprims under test: a client module, and stand-in performance
# libraries placed under test installation roots (<root>/bin/lx64ia/).
set(pixprims_roots ${CMAKE_BINARY_DIR}/test-roots/pixprims)
foreach(variant full partial)
  add_library(fake_perflib_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/pixprims/fake_perflib.cpp)
  target_include_directories(fake_perflib_${variant} PRIVATE ${CMAKE_SOURCE_DIR}/images/pixprims
                             ${CMAKE_SOURCE_DIR}/host/include)
  set_target_properties(fake_perflib_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME libipptqpkt SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${pixprims_roots}/${variant}/bin/lx64ia)
endforeach()
target_compile_definitions(fake_perflib_partial PRIVATE FAKE_PARTIAL=1)
# Its entry points' names exported as data.
add_library(fake_perflib_datanames MODULE ${CMAKE_CURRENT_LIST_DIR}/pixprims/fake_perflib_datanames.c)
set_target_properties(fake_perflib_datanames PROPERTIES
  PREFIX "" OUTPUT_NAME libipptqpkt SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY ${pixprims_roots}/datanames/bin/lx64ia)

calvora_add_xtn_module(pixprims_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixprims/pixprims_client.cpp
                       LIBS libpixprims OUTPUT_DIR ${CALVORA_TEST_MODULE_DIR})

calvora_add_test(test_pixprims SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixprims/test_pixprims.cpp LIBS libpixprims)
target_compile_definitions(test_pixprims PRIVATE PIXPRIMS_TEST_ROOTS="${pixprims_roots}")
add_dependencies(test_pixprims pixprims_client fake_perflib_full fake_perflib_partial fake_perflib_datanames)
