# Tests of the formatted text model, the in-place text editor and the text
# and lyric tools; included by tests/editor/CMakeLists.txt.
kv_add_test(editor_text_tests LABELS editor engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/formatted_text_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/score_text_edit_test.cpp
  LIBS kv_editor)
