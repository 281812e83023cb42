calvora_add_bench(bench_fixpt SOURCES fixpt_bench.cpp)
