# sortform: order-statistic filter.
find_package(TBB REQUIRED)
calvora_add_xtn_module(sortform SOURCES ${CMAKE_CURRENT_LIST_DIR}/sortform/sortform.cpp
  LIBS TBB::tbb INCLUDES ${CMAKE_CURRENT_LIST_DIR}/common)
