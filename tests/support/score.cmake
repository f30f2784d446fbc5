# Score store test helpers: a builder that writes score blocks directly, a
# readable staff stream dump and recording fakes of the store's services.
list(APPEND KV_SUPPORT_SOURCES global_state.cpp score_builder.cpp stream_dump.cpp)
list(APPEND KV_SUPPORT_LIBS kv_score)
