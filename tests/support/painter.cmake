# The recording painter, for tests that check drawing.
list(APPEND KV_SUPPORT_SOURCES recording_painter.cpp)
