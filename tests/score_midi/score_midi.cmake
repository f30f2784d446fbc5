kv_add_test(score_midi_tests LABELS midi engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/score_midi_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/score_write_back_test.cpp
  LIBS kv_score_midi)
