# Note expansion of the score-to-MIDI conversion: plain functions over the
# values read from the score, in kv_midi.
target_sources(kv_midi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/note_expansion.cpp)
