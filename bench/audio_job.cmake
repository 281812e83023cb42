calvora_add_bench(audio_job_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_job_bench.cpp)
add_dependencies(audio_job_bench blockrun cascadeblock)
target_compile_definitions(audio_job_bench PRIVATE CALVORA_BLOCKRUN="$<TARGET_FILE:blockrun>"
  CALVORA_BENCH_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
