// The tables of page-structure recognition. All coordinates are pixels of the
// page bitmap, x from the left edge and y from the top row; rectangles and
// runs exclude their right and bottom ends.
#pragma once

#include <array>
#include <cstdint>

#include "recognition/page/rect16.h"

constexpr int kMaxStaves = 32;      // staves per page (score limit)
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

// One stave of the page: 76 signed 32-bit words.
struct StaveRecord {
  int32_t flagsA;     // 2 stroke above the left end; 4 joined below; 8 joined above
  int32_t flagsB;     // 4 upper, 8 lower stave of a pair joined through the gap
  int32_t flagsC;     // 2 barlines found by the system pass; 4/8 gap lines below/above
  int32_t flagsD;     // margin bracket joins: 4 next, 8 previous
  int32_t flagsLeft;  // 8 upper, 4 lower stave moved onto a joining stroke
  int32_t flagsE;     // group joins: 4 next, 8 previous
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
  std::array<LineCandidate, kLineCandidateSlots - 1> slots{};

  LineCandidate& operator[](int i) { return slots[static_cast<size_t>(i - 1)]; }
  const LineCandidate& operator[](int i) const { return slots[static_cast<size_t>(i - 1)]; }
  void Clear() { *this = LineCandidateTable{}; }
};

// A candidate stave: 15 slots of 40 words. Slot 0 is the header; slots 1..13
// hold lines (first .. end-1). A line slot: [0] first point word, [1] end
// point word, [2] table index, [3] slope, [4..39] points {x, y}.
struct StaveCandidate {
  int16_t w[15][40]{};

  int16_t& First() { return w[0][0]; }
  int16_t& End() { return w[0][1]; }
  int16_t& Spacing() { return w[0][2]; }
  void Clear() { *this = StaveCandidate{}; }
};

// Column runs of a profile: [0] = 2n, then n pairs {x, width} from index 2.
constexpr int kMaxColumnRuns = 99;
struct ColumnRunList {
  std::array<int16_t, 2 + 2 * kMaxColumnRuns + 2> v{};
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
