# Sample scores for the score file tests (the writer is the editor's).
list(APPEND KV_SUPPORT_SOURCES vav_scores.cpp)
