# The object model of the score store: chord records, string pool and text
# styles, object cursors and kinds. Included by score/CMakeLists.txt after
# kv_score is declared.
target_sources(kv_score PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/beam_tuplet_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chord_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chord_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chord_walkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/edit_sync.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multi_part_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note_value_units.cpp
  ${CMAKE_CURRENT_LIST_DIR}/obj_group.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_location.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guitar_chord_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_kinds.cpp
  ${CMAKE_CURRENT_LIST_DIR}/object_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_obj.cpp
  ${CMAKE_CURRENT_LIST_DIR}/score_session_core.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staff_scanner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_style_table.cpp
)
