# DICOM helpers: dictionary lookup and RLE segment decoding.
calvora_add_xtn_module(medtaglookup SOURCES ${CMAKE_CURRENT_LIST_DIR}/dicom/medtaglookup.cpp
  LIBS images_file_access)
calvora_add_xtn_module(runlengthseg SOURCES ${CMAKE_CURRENT_LIST_DIR}/dicom/runlengthseg.cpp)
