kv_add_bench(midi_file_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi_file_bench.cpp LIBS kv_midi_song)
