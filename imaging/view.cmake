# The image window: pages of an image file shown zoomed, in the Qt program.
if(KV_WITH_QT)
  kv_add_library(kv_imaging_view
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_window.cpp
    LIBS kv_imaging_qt kv_imaging_lib Qt6::Widgets)
endif()
