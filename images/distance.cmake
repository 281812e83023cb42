# distmap and distmapfast: exact Euclidean distance transforms, sharing one
# transform kernel; the lines of each pass are shared out over the host's
# computational threads.
find_package(TBB REQUIRED)
add_library(images_distance STATIC ${CMAKE_CURRENT_LIST_DIR}/distmap/distance_transform.cpp)
target_include_directories(images_distance PUBLIC ${CMAKE_CURRENT_LIST_DIR}/distmap
  PRIVATE ${CMAKE_CURRENT_LIST_DIR}/common)
target_link_libraries(images_distance PUBLIC calvora_host TBB::tbb)

calvora_add_xtn_module(distmap SOURCES ${CMAKE_CURRENT_LIST_DIR}/distmap/distmap.cpp LIBS images_distance)
calvora_add_xtn_module(distmapfast SOURCES ${CMAKE_CURRENT_LIST_DIR}/distmap/distmapfast.cpp
  LIBS images_distance)
