# Scores with chords, beams and several staves for pictures, benchmarks and
# the render tool.
list(APPEND KV_SUPPORT_SOURCES demo_scores.cpp)
