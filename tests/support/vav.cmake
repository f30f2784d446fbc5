# Score file writer for tests (the program reads score files only).
list(APPEND KV_SUPPORT_SOURCES vav_writer.cpp vav_scores.cpp)
