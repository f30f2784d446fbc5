# Tests of the point edits of chords and staff symbols; included by
# tests/score/CMakeLists.txt.
kv_add_test(score_edit_tests LABELS score engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/note_edits_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/staff_neighbours_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/staff_respacing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/symbol_edits_test.cpp
  LIBS kv_score)
