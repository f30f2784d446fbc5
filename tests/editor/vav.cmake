# Tests of the score file reader and writer; included by tests/editor/CMakeLists.txt.
kv_add_test(editor_vav_tests LABELS editor engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/vav_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vav_reader_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vav_records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vav_hostile_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vav_writer_test.cpp
  LIBS kv_editor)
