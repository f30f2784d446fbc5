# The editor's globals are reset before each test with the others.
list(APPEND KV_SUPPORT_LIBS kv_editor)
