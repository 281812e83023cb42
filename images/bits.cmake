# Bit expansion, bit-stream unpacking and class conversions.
foreach(fn binaryexpand fieldsplit intensity_u8 signshift16)
  calvora_add_xtn_module(${fn} SOURCES ${CMAKE_CURRENT_LIST_DIR}/bits/${fn}.cpp)
endforeach()
