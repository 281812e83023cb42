# Robustness over every extension module of the build: malformed argument
# lists through the host loader (test_robustness.cpp).
#
# Module folders are added before tests/, so CALVORA_ALL_MODULES holds every
# module here. Plain shared libraries (libpixprims) are no entry points, and
# the fixtures of tests/ live in another folder.
get_property(calvora_robustness_all GLOBAL PROPERTY CALVORA_ALL_MODULES)
set(calvora_robustness_modules)
foreach(mod ${calvora_robustness_all})
  get_target_property(type ${mod} TYPE)
  get_target_property(outdir ${mod} LIBRARY_OUTPUT_DIRECTORY)
  if(type STREQUAL "MODULE_LIBRARY" AND outdir STREQUAL "${CALVORA_MODULE_DIR}")
    list(APPEND calvora_robustness_modules ${mod})
  endif()
endforeach()
# Left out:
#   genregistry locks itself into the process and registers globally.
list(REMOVE_ITEM calvora_robustness_modules genregistry)
list(SORT calvora_robustness_modules)
string(JOIN "," calvora_robustness_list ${calvora_robustness_modules})
# The filters fill every output slot of their layout whatever the number of
# outputs asked for; the other modules get exact slots in half of the calls.
set(calvora_robustness_fill_all)
foreach(mod ${calvora_robustness_modules})
  get_target_property(srcdir ${mod} SOURCE_DIR)
  string(FIND "${srcdir}/" "${CMAKE_SOURCE_DIR}/filters/" at)
  if(at EQUAL 0)
    list(APPEND calvora_robustness_fill_all ${mod})
  endif()
endforeach()
string(JOIN "," calvora_robustness_fill_all_list ${calvora_robustness_fill_all})

calvora_add_test(robustness_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_robustness.cpp)
add_dependencies(robustness_tests ${calvora_robustness_modules})
target_compile_definitions(robustness_tests PRIVATE
  CALVORA_ROBUSTNESS_MODULES="${calvora_robustness_list}"
  CALVORA_ROBUSTNESS_FILL_ALL="${calvora_robustness_fill_all_list}")
