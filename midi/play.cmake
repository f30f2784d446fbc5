# The timing-library binding, device masks, player, transport, the MIDI
# document and the MIDI-in monitor, over the song library and our timing
# library.
kv_add_library(kv_midi_play
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/console_control.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_masks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_doc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_in_monitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_player.cpp
    ${CMAKE_CURRENT_LIST_DIR}/midi_transport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timer_binding.cpp
  LIBS kv_midi_song kv_midi kv_platform_midi kv_platform)
