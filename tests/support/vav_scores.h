// Sample scores for the score file tests, benchmarks and fuzz seeds: every
// record kind the file format carries, with values chosen so that a file of
// the given version holds them all (a field the version lacks keeps the value
// the reader gives it), so the score reads back into the same bytes.
#pragma once

#include <memory>

#include "support/score_builder.h"

namespace kvtest {

struct VavSampleShape {
  int pages = 2;
  int systems = 2;  // per page
  int staves = 2;   // per system
  int repeats = 1;  // times the record mix is repeated on each staff
};

std::unique_ptr<ScoreBuilder> BuildVavSampleScore(int version, const VavSampleShape& shape = {});

/// Appends a record of length bytes before the last staff's "send" with all
/// bytes after the length zero, and returns its address (valid until the
/// staff grows).
uint8_t* AppendRecord(ScoreBuilder& builder, const char* tag, int length);

/// Every accepted file version, oldest first.
inline constexpr int kVavVersions[] = {264, 265, 271, 272, 273, 274, 275, 276,
                                       281, 282, 283, 284, 285, 286, 287};

}  // namespace kvtest
