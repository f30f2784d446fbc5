kv_add_test(note_expansion_tests LABELS midi engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/note_expansion_test.cpp
  LIBS kv_score_midi)
