# The score side of a mirror: instrument look-ups and write-back into the
# score, over the score store (in kv_score_midi).
if(TARGET kv_score_midi)
  target_sources(kv_score_midi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/score_write_back.cpp)
endif()
