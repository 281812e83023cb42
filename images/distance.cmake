# distmap and distmapfast: exact Euclidean distance transforms, sharing one
# transform kernel.
add_library(images_distance STATIC ${CMAKE_CURRENT_LIST_DIR}/distmap/distance_transform.cpp)
target_include_directories(images_distance PUBLIC ${CMAKE_CURRENT_LIST_DIR}/distmap)

calvora_add_xtn_module(distmap SOURCES ${CMAKE_CURRENT_LIST_DIR}/distmap/distmap.cpp LIBS images_distance)
calvora_add_xtn_module(distmapfast SOURCES ${CMAKE_CURRENT_LIST_DIR}/distmap/distmapfast.cpp
  LIBS images_distance)
