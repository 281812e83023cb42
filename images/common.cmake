# File access shared by the image readers (tileread, medtaglookup).
add_library(images_file_access STATIC ${CMAKE_CURRENT_LIST_DIR}/common/regular_file.cpp)
target_include_directories(images_file_access PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
