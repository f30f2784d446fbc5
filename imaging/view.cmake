# The image document and view: pages of an image file shown zoomed, with the page
# structure found on them drawn over them, in the Qt program.
if(KV_WITH_QT)
  kv_add_library(kv_imaging_view
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/image_view.cpp
      ${CMAKE_CURRENT_LIST_DIR}/image_doc.cpp
      ${CMAKE_CURRENT_LIST_DIR}/page_structure_overlay.cpp
      ${CMAKE_CURRENT_LIST_DIR}/scan_dialog.cpp
    LIBS kv_scanner kv_imaging_qt kv_recognition_page kv_imaging_lib kv_platform_qt Qt6::Widgets)
  # The recognition tables have a member named like Qt's "slots" keyword.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/page_structure_overlay.cpp
    TARGET_DIRECTORY kv_imaging_view PROPERTIES COMPILE_DEFINITIONS QT_NO_KEYWORDS)
endif()
