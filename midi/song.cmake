# Tracks, song, bar map, undo list, tempo map, play cursors and Standard MIDI
# File reading and writing, over the MIDI object classes of kv_midi.
kv_add_library(kv_midi_song
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bar_map.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/note_pairing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_song.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_undo_list.cpp
    ${CMAKE_CURRENT_LIST_DIR}/play_cursor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/smf_chunks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/song_tempo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tempo_map.cpp
  LIBS kv_midi kv_platform)
