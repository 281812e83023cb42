# Fixed-point arithmetic against the exact model: the tables are written at
# build time by fixpt_tables.py from tests/common/fxp_model.py.
set(fixpt_tables ${CMAKE_CURRENT_BINARY_DIR}/fixpt_tables.txt)
add_custom_command(OUTPUT ${fixpt_tables}
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/fixpt_tables.py ${fixpt_tables}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fixpt_tables.py ${CMAKE_SOURCE_DIR}/tests/common/fxp_model.py
  COMMENT "Fixed-point tables from the exact model")
add_custom_target(fixpt_tables_txt DEPENDS ${fixpt_tables})
# The runtime header compiled as the generated C is: strict C99.
set_source_files_properties(fxp_rt_c99.c PROPERTIES COMPILE_OPTIONS "-std=c99;-pedantic-errors;-Werror")
calvora_add_test(fixpt_tests SOURCES test_fixpt_tables.cpp test_fixpt_values.cpp test_fixpt_block.cpp fxp_rt_c99.c)
add_dependencies(fixpt_tests fixpt_tables_txt fxpblock)
target_compile_definitions(fixpt_tests PRIVATE CALVORA_FIXPT_TABLES="${fixpt_tables}")
