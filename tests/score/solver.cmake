# Tests of the measure solver, barline columns and signatures; included by
# tests/score/CMakeLists.txt.
kv_add_test(score_solver_tests LABELS score engine
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/barline_columns_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/measure_solver_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/signatures_test.cpp
  LIBS kv_score)
