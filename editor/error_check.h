// The error check's walk: measure by measure over every staff of the score,
// the chord durations of each voice are added up and compared with the time
// signature in force; the walk stops at the first measure where a voice is
// too long or too short, or whose meter or tuplets cannot be measured.
//
// Reads: "barl" (measure number), "tmsg" (numerator, denominator), "vrte",
// "grcn", "stem" (note value, dots, head count, voice), "tupl"/"tup~" (ratio),
// "clef", "send". Writes: the marker's walk position only (the solver the
// caller passes may solve each measure again).
//
// Durations are 64-bit fractions of a whole note, reduced after every step,
// so no product overflows; a meter or tuplet count of 0 from a file is
// reported as a finding instead of being divided by.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "editor/error_marker.h"

struct ScoreBuffer;

namespace error_check {

/// A reduced fraction of a whole note.
struct Duration {
  uint64_t num = 0;
  uint64_t den = 1;

  Duration& operator+=(Duration other);
  bool operator<(Duration other) const;
  bool operator>(Duration other) const { return other < *this; }
  bool operator==(const Duration& other) const = default;
};

struct TimeSignature {
  uint32_t numerator = 4;
  uint32_t denominator = 4;
};

/// A numerator of 0 (a symbol) becomes 2 over a denominator of 2, else 4.
TimeSignature NormalizeTimeSignature(TimeSignature ts);

enum class Verdict { Accepted, TooLong, TooShort, Unmeasurable };

struct Finding {
  Verdict verdict = Verdict::Accepted;
  int measureNumber = 0;    // stored number; 0 when neither bound is a barline
  std::vector<int> voices;  // 1..4 (or the voice byte + 1 of a voice beyond 4)
  size_t start = 0;         // stream offsets of the measure's bounds
  size_t end = 0;
};

/// The next measure after the record at cursor (0 at the staff's start);
/// false at the staff's closing record. start and cursor become the
/// measure's opening and closing records; a time signature met applies.
bool NextMeasure(std::span<const uint8_t> stream, size_t& start, size_t& cursor, TimeSignature& ts);

/// The voices (bit v: voice v) that the rhythm solver found longer than
/// their measure: voices placed after one another can end past the barline
/// although their durations add up.
using LongVoices = std::function<uint8_t()>;

/// Adds up the voices between the bounds (both included) and judges them;
/// a voice is also too long when the solver says so.
Finding CheckMeasure(std::span<const uint8_t> stream, size_t start, size_t end, TimeSignature ts,
                     const LongVoices& solverLongVoices = {});

/// Solves the measure opening at start on the staff the marker names and
/// gives its too-long voices.
using MeasureSolver = std::function<uint8_t(const CErrorMarker& at, size_t start)>;

/// Walks from the marker's position; true at the end of the score without
/// a finding, false at a finding (the marker then names its staff and
/// measure).
bool Step(const ScoreBuffer* score, CErrorMarker& marker, Finding& finding, const MeasureSolver& solve = {});

/// The voices text ("1, 3") and message string id of a finding.
std::string VoicesText(const Finding& finding);

}  // namespace error_check
