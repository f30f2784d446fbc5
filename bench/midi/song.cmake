kv_add_bench(midi_file_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/midi_file_bench.cpp LIBS kv_midi_song)
# Not a benchmark: the reader's guard and instruction-count driver.
add_executable(midi_read_dump ${CMAKE_CURRENT_LIST_DIR}/midi_read_dump.cpp)
target_compile_options(midi_read_dump PRIVATE ${KV_WARNINGS})
target_include_directories(midi_read_dump PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(midi_read_dump PRIVATE kv_midi_song)
