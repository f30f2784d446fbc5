kv_add_bench(midi_play_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/play_bench.cpp LIBS kv_midi_play)
