# The measure rhythm solver, barline columns and signatures. Included by
# score/CMakeLists.txt after kv_score is declared.
target_sources(kv_score PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/barline_columns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/measure_solver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solver_voices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/written_lengths.cpp
)
