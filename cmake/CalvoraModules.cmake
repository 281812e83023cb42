# calvora_add_xtn_module(<name> SOURCES <src>... [LIBS <lib>...] [SINGLE_TWIN]
#                        [OUTPUT_DIR <dir>])
#
# Builds the host plug-in <name>.so in the modules folder: hidden visibility
# except for the entry points, linked against the host layer. SINGLE_TWIN
# also builds <name>_s.so from the same sources with CALVORA_SINGLE=1, which
# the sources use to pick float elements.
# Every symbol of a module must resolve at link time. Not in libFuzzer
# builds: clang's sanitizer runtimes live in the fuzz program and are
# resolved when the module is loaded.
function(calvora_no_undefined target)
  if(NOT CALVORA_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(calvora_add_xtn_module name)
  cmake_parse_arguments(M "SINGLE_TWIN" "OUTPUT_DIR" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT M_OUTPUT_DIR)
    set(M_OUTPUT_DIR ${CALVORA_MODULE_DIR})
  endif()
  set(variants ${name})
  if(M_SINGLE_TWIN)
    list(APPEND variants ${name}_s)
  endif()
  foreach(target ${variants})
    add_library(${target} MODULE ${M_SOURCES})
    target_link_libraries(${target} PRIVATE calvora_host ${M_LIBS})
    target_include_directories(${target} PRIVATE ${M_INCLUDES})
    set_target_properties(${target} PROPERTIES
      PREFIX ""
      LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
      CXX_VISIBILITY_PRESET hidden
      C_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON)
    calvora_no_undefined(${target})
    if(target STREQUAL "${name}_s")
      target_compile_definitions(${target} PRIVATE CALVORA_SINGLE=1)
    endif()
    set_property(GLOBAL APPEND PROPERTY CALVORA_ALL_MODULES ${target})
  endforeach()
endfunction()

# calvora_add_shared_library(<name> SOURCES <src>... [LIBS <lib>...])
#
# A shared library that the dynamic linker loads for the modules naming it
# (lib<name>.so in the modules folder).
function(calvora_add_shared_library name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE calvora_host ${M_LIBS})
  target_include_directories(${name} PRIVATE ${M_INCLUDES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CALVORA_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  calvora_no_undefined(${name})
  set_property(GLOBAL APPEND PROPERTY CALVORA_ALL_MODULES ${name})
endfunction()

# calvora_add_block_module(<name> SOURCES <src>... [LIBS <lib>...]
#                          [INCLUDES <dir>...] [OUTPUT_DIR <dir>])
#
# Builds the block-simulation module <name>.so in the modules folder: the
# module's sources with the framework pieces every block module carries
# (sfun/shared), linked against the host layer; the callbacks it defines with
# BLOCK_EXPORT and the empty xtnFunction are its only exports.
function(calvora_add_block_module name)
  cmake_parse_arguments(M "" "OUTPUT_DIR" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(extra)
  if(M_OUTPUT_DIR)
    set(extra OUTPUT_DIR ${M_OUTPUT_DIR})
  endif()
  calvora_add_xtn_module(${name} SOURCES ${M_SOURCES}
    LIBS calvora_block_framework ${M_LIBS}
    INCLUDES ${CMAKE_SOURCE_DIR}/sfun/shared ${CMAKE_SOURCE_DIR}/include ${M_INCLUDES}
    ${extra})
endfunction()
