# What score playback needs of the MIDI side: note expansion for the
# score-to-MIDI conversion (plain functions, in kv_midi) and the way from a
# score to its mirror (in kv_midi_play).
target_sources(kv_midi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/note_expansion.cpp)
if(TARGET kv_midi_play)
  target_sources(kv_midi_play PRIVATE ${CMAKE_CURRENT_LIST_DIR}/score_mirror_link.cpp)
endif()
