kv_add_test(midi_song_tests LABELS midi engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bar_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_corpus_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_song_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/play_cursor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smf_chunks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tempo_map_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_track_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compact_events_test.cpp
  LIBS kv_midi_song)
