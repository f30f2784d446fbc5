# The score-MIDI link: mirror events, the link table and the store's mirror
# hook, the mirror operations, score-to-MIDI conversion and note expansion,
# over the MIDI document and the score store.
kv_add_library(kv_score_midi
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/mirror_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mirror_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/measure_closing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stem_expansion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chord_expansion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/score_midi_link.cpp
    ${CMAKE_CURRENT_LIST_DIR}/score_to_midi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/note_expansion.cpp
  LIBS kv_midi_play kv_midi_song kv_midi kv_notation kv_score kv_platform)
