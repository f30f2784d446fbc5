# Point edits of chords and staff symbols. Included by score/CMakeLists.txt
# after kv_score is declared.
target_sources(kv_score PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/edit_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/note_edits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_edit_callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staff_neighbours.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staff_purge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/symbol_edits.cpp
)
