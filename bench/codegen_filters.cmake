# The filter blocks' generated code against their simulation
# (bench/codegen_filters_bench.cpp).
if(TARGET decimblock AND TARGET interpblock AND TARGET cascadeblock)
  calvora_add_bench(codegen_filters_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/codegen_filters_bench.cpp)
  add_dependencies(codegen_filters_bench decimblock interpblock cascadeblock)
endif()
