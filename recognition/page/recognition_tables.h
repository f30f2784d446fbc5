// The tables of page-structure recognition. All coordinates are pixels of the
// page bitmap, x from the left edge and y from the top row; rectangles and
// runs exclude their right and bottom ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recognition/page/rect16.h"
#include "score/store_limits.h"  // kMaxStaves: staves per page, the score's limit

constexpr int kBarlineSlots = 150;  // slot 0 header, entries 1..149
constexpr int kMaxBarlineEntry = kBarlineSlots - 1;
constexpr int kLineCandidateSlots = 200;  // slot 0 header, candidates 1..198
constexpr int kMaxLineCandidate = 198;
constexpr int kStaveSampleMax = 9;

// One sample of the five line positions of a stave.
struct StaveSample {
  int32_t x;     // pixels
  int32_t y[5];  // top line to bottom line at x
};

// Bits of the stave flag words, one enum per word.
enum StaveJoinFlag : int32_t {  // flagsA
  kStrokeAbove = 0x02,          // a vertical stroke rises above the left end
  kJoinedBelow = 0x04,          // a stroke at the left end joins the next stave
  kJoinedAbove = 0x08,          // ... and the stave above
};
enum StavePairFlag : int32_t {  // flagsB: a pair joined through the gap
  kPairUpper = 0x04,
  kPairLower = 0x08,
};
enum StaveGapFlag : int32_t {  // flagsC
  kSystemBarlines = 0x02,      // barlines found by the system pass
  kGapLinesBelow = 0x04,       // lines cross the gap to the next stave
  kGapLinesAbove = 0x08,       // ... and to the stave above
};
enum StaveBracketFlag : int32_t {  // flagsD: a margin bracket or brace joins
  kBracketNext = 0x04,
  kBracketPrevious = 0x08,
};
enum StaveGroupFlag : int32_t {  // flagsE: a grand-staff group joins
  kGroupNext = 0x04,
  kGroupPrevious = 0x08,
};
enum StaveMovedFlag : int32_t {  // flagsLeft: left end moved onto a joining stroke
  kMovedLower = 0x04,
  kMovedUpper = 0x08,
};

// One stave of the page: 76 signed 32-bit words.
struct StaveRecord {
  int32_t flagsA;     // StaveJoinFlag bits
  int32_t flagsB;     // StavePairFlag bits
  int32_t flagsC;     // StaveGapFlag bits
  int32_t flagsD;     // StaveBracketFlag bits
  int32_t flagsLeft;  // StaveMovedFlag bits
  int32_t flagsE;     // StaveGroupFlag bits
  int32_t spare6;
  int32_t lineInk;       // commonest column count over the stave (about 5 line thicknesses)
  int32_t staffSpace;    // pixels between neighbouring lines
  int32_t inverseSlope;  // dx per pixel of dy of the top line, 0x7fff when flat
  int32_t xLeft;         // first column of the staff lines
  int32_t xRight;        // last column of the staff lines
  int32_t leftOffset;    // xLeft minus the group's first xLeft
  int32_t rightOffset;   // xRight minus the group's first xRight
  int32_t mappingMode;   // first stave of a group: 1 inverse slope, 2 offsets
  int32_t rightWork[2];
  int32_t rightMark;  // x of a right-end structure, 0 when none
  int32_t rightMark2;
  int32_t sampleCount;  // 3, 5, 7 or 9
  int32_t reserved[2];
  StaveSample samples[kStaveSampleMax];

  bool JoinedAbove() const { return (flagsA & kJoinedAbove) != 0; }
  bool JoinedBelow() const { return (flagsA & kJoinedBelow) != 0; }
  bool BracketedToNext() const { return (flagsD & kBracketNext) != 0; }
  bool GroupedWithNext() const { return (flagsE & kGroupNext) != 0; }
};
static_assert(sizeof(StaveRecord) == 76 * 4);

struct StaveTable {
  int32_t count = 0;    // staves found
  int32_t current = 0;  // index of the current stave
  std::array<StaveRecord, kMaxStaves> records{};

  StaveRecord& Current() { return records[static_cast<size_t>(current)]; }
  void Clear() { *this = StaveTable{}; }
};

// Barline kind bits.
enum BarlineKind : int16_t {
  kBarDoubtful = 0x01,
  kBarThin = 0x02,
  kBarThick = 0x04,
  kBarStart = 0x08,
  kBarRepeatDots = 0x10,
  kBarWide = 0x20,
  kBarHookRight = 0x40,
  kBarHookLeft = 0x80,
};

struct BarlineEntry {
  int16_t x0 = 0;  // left column
  int16_t y0 = 0;  // top row
  int16_t x1 = 0;  // column right of the line
  int16_t y1 = 0;  // bottom row
  int16_t kind = 0;
};

// The barline list of one stave: slot 0 is the header.
struct BarlineBlock {
  std::array<BarlineEntry, kBarlineSlots> slot{};

  int16_t& Next() { return slot[0].x0; }  // next free slot, 0 or 1 when empty
  int16_t Next() const { return slot[0].x0; }
  int16_t& ReadCursor() { return slot[0].y0; }
  int Count() const { return Next() > 1 ? Next() - 1 : 0; }
  BarlineEntry& operator[](int i) { return slot[static_cast<size_t>(i)]; }
  const BarlineEntry& operator[](int i) const { return slot[static_cast<size_t>(i)]; }
};
static_assert(sizeof(BarlineBlock) == 1500);

struct BarlineTable {
  std::array<BarlineBlock, kMaxStaves> block{};
  void Clear() { *this = BarlineTable{}; }
};

struct LineCandidate {
  int16_t xL;   // left end
  int16_t yL;   // y at the left end
  int16_t xR;   // right end, exclusive
  int16_t yR;   // y at the right end
  int16_t xCL;  // centre segment
  int16_t xCR;
  int16_t yC;
  int16_t yFirst;  // first row of the band
  int16_t slope;   // 1024 * dy / dx
  int16_t spare;
};

struct LineCandidateHeader {
  int16_t next;       // next free slot (last index while scanning)
  int16_t lengthRef;  // mean candidate length
  int16_t w2, w3;
  int16_t savedNext;     // copy of next after the scan
  int16_t staffSpacing;  // S from grouping
  int16_t w6, w7, w8;
  int16_t lineDistance;  // s, the merge and grouping estimate
};

struct LineCandidateTable {
  LineCandidateHeader header{};
  std::array<LineCandidate, kLineCandidateSlots - 1> candidates{};

  LineCandidate& operator[](int i) { return candidates[static_cast<size_t>(i - 1)]; }
  const LineCandidate& operator[](int i) const { return candidates[static_cast<size_t>(i - 1)]; }
  void Clear() { *this = LineCandidateTable{}; }
};

struct CandidatePoint {
  int16_t x = 0;
  int16_t y = 0;
};

// One line of a candidate stave: a polyline through points[first .. end).
// A new line has four points, kNewFirst .. kNewEnd - 1: its left end, the
// two ends of its centre segment and its right end; tracing an end adds
// points outwards on that side.
struct CandidateLine {
  static constexpr int kPoints = 18;
  static constexpr int kNewFirst = 7;
  static constexpr int kNewEnd = 11;
  static constexpr int kCentre = 8;  // left end of the centre segment

  int16_t first = 0;
  int16_t end = 0;
  int16_t tableIndex = 0;  // its LineCandidate, 0 for a line found by a band scan
  int16_t slope = 0;       // 1024 * dy / dx
  std::array<CandidatePoint, kPoints> points{};

  int Count() const { return end - first; }
  CandidatePoint& Point(int i) { return points[static_cast<size_t>(i)]; }
  const CandidatePoint& Point(int i) const { return points[static_cast<size_t>(i)]; }
  const CandidatePoint& Centre() const { return Point(kCentre); }
  const CandidatePoint& CentreRight() const { return Point(kCentre + 1); }
};

// A cluster of line ends at one side of a candidate stave.
struct LineEndCluster {
  int16_t x = 0;      // the ends' column
  int16_t count = 0;  // lines ending there
  int16_t slot = 0;   // a line of the cluster (the lowest on the left side)
};

// A candidate stave: its lines in slots first .. end - 1 (slot 0 unused),
// top to bottom, and the two outermost clusters of line ends per side.
struct StaveCandidate {
  static constexpr int kSlots = 15;

  int16_t first = 0;
  int16_t end = 0;
  int16_t spacing = 0;                        // line distance, pixels
  std::array<LineEndCluster, 2> leftEnds{};   // [0] the outer cluster
  std::array<LineEndCluster, 2> rightEnds{};  // [0] the outer cluster
  std::array<CandidateLine, kSlots> lines{};

  int LineCount() const { return end - first; }
  CandidateLine& Line(int slot) { return lines[static_cast<size_t>(slot)]; }
  const CandidateLine& Line(int slot) const { return lines[static_cast<size_t>(slot)]; }
  void Clear() { *this = StaveCandidate{}; }
};

// Column runs of a profile: [0] = 2n, then n pairs {x, width} from index 2,
// then a pair of zeros. Every run of a profile fits, up to the most pairs
// that [0] counts in 16 bits: a stave of dense sixteenths holds over a
// hundred, and a run dropped at the list's end would lose the stave's last
// barlines.
constexpr int kMaxColumnRuns = 0x3FFF;
struct ColumnRunList {
  std::vector<int16_t> v = std::vector<int16_t>(4, 0);
  int Count() const { return v[0] / 2; }
  int16_t X(int pairIndex) const { return v[static_cast<size_t>(pairIndex)]; }
  int16_t Width(int pairIndex) const { return v[static_cast<size_t>(pairIndex + 1)]; }
};

// The rectangle list of symbol recognition: [0] used length in words (4
// when empty), [1] index of the last inserted entry, [3] index of the
// current entry, entries {left, top, right, bottom} from word 4. Its ordered
// inserter belongs to symbol recognition.
constexpr int kRect16ListWords = 3000;
struct Rect16List {
  std::array<int16_t, kRect16ListWords> w{};

  Rect16List() { Clear(); }
  void Clear()
  {
    w.fill(0);
    w[0] = 4;
  }
  int16_t& UsedWords() { return w[0]; }
  int16_t& LastInserted() { return w[1]; }
  int16_t& CurrentEntry() { return w[3]; }
  int Count() const { return (w[0] - 4) / 4; }
  Rect16 Entry(int i) const
  {
    const size_t k = static_cast<size_t>(4 + 4 * i);
    return Rect16{w[k], w[k + 1], w[k + 2], w[k + 3]};
  }
};
