# The score file reader and writer. Included by editor/CMakeLists.txt after kv_editor is
# declared.
target_sources(kv_editor PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/slur_control_points.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vav_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vav_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vav_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vav_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vav_writer.cpp
)
