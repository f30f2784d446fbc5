# The hook through which a MIDI document reaches the score it mirrors (in
# kv_midi_play); the score side installs it.
if(TARGET kv_midi_play)
  target_sources(kv_midi_play PRIVATE ${CMAKE_CURRENT_LIST_DIR}/score_mirror_link.cpp)
endif()
