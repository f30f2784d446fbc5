kv_add_bench(vav_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/vav_bench.cpp LIBS kv_editor)
kv_add_bench(master_system_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/master_system_bench.cpp LIBS kv_editor)
