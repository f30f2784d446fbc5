kv_add_test(midi_play_tests LABELS midi engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console_control_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_doc_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_transport_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_in_monitor_test.cpp
  LIBS kv_midi_play)
