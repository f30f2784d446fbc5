# Tests of the score object model; included by tests/score/CMakeLists.txt.
set(objects_dir ${CMAKE_CURRENT_LIST_DIR}/objects)
kv_add_test(score_objects_tests LABELS score engine
  SOURCES
    ${objects_dir}/beam_tuplet_records_test.cpp
    ${objects_dir}/chord_build_test.cpp
    ${objects_dir}/chord_record_test.cpp
    ${objects_dir}/guitar_chord_record_test.cpp
    ${objects_dir}/multi_part_kinds_test.cpp
    ${objects_dir}/note_value_units_test.cpp
    ${objects_dir}/object_kinds_test.cpp
    ${objects_dir}/score_obj_test.cpp
    ${objects_dir}/string_pool_test.cpp
    ${objects_dir}/system_records_test.cpp
    ${objects_dir}/text_style_table_test.cpp
    ${objects_dir}/walkers_test.cpp
  LIBS kv_score)
