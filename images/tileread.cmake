# tileread: NITF image-segment pixel reader.
calvora_add_xtn_module(tileread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tileread/tileread.cpp
  LIBS images_file_access)
