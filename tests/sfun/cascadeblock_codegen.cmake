# cascadeblock's generated code beside its simulation, compiled by the
# code-construction harness, and the statements of its generator. Four
# shards, one structure's cases each, so that ctest compiles them side by
# side.
calvora_add_test(test_cascadeblock_codegen SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cascadeblock_codegen.cpp)
add_dependencies(test_cascadeblock_codegen cascadeblock)
set_tests_properties(test_cascadeblock_codegen PROPERTIES ENVIRONMENT
  "CALVORA_MODULES=${CALVORA_MODULE_DIR};GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=0")
foreach(shard 1 2 3)
  add_test(NAME test_cascadeblock_codegen_${shard} COMMAND test_cascadeblock_codegen)
  set_tests_properties(test_cascadeblock_codegen_${shard} PROPERTIES ENVIRONMENT
    "CALVORA_MODULES=${CALVORA_MODULE_DIR};GTEST_TOTAL_SHARDS=4;GTEST_SHARD_INDEX=${shard}")
endforeach()
