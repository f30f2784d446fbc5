// Writing a recognised page into the score: one system per group of joined
// staves, one staff per stave with its size, distances and bracket word,
// then the "barl" records of every staff from the barline lists, close
// lines paired into double, ending and repeat barlines.
//
// Reads the StaveTable and the BarlineTable of the page context; writes the
// page at cursor row 0 (its descriptor's margins, systems, staves and
// barlines) and updates the barline entries with the written rectangles.
#pragma once

#include <cstdint>

#include "recognition/page/page_context.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;
class StaffTypeTable;

// "barl" kind codes written by recognition.
enum RecBarlineType : uint8_t {
  kRecBarPlain = 128,         // a line neither thin nor thick
  kRecBarSingle = 129,        // "Barline"
  kRecBarDouble = 131,        // "Double Barline"
  kRecBarEnding = 132,        // "Ending Barline"
  kRecBarLeftRepeat = 136,    // "Left Repeat"
  kRecBarRightRepeat = 137,   // "Right Repeat"
  kRecBarThinRepeats = 139,   // thin + thin, dots on both sides
  kRecBarDoubleRepeat = 140,  // "Double Repeat": thin + thick + thin
  kRecBarThickDotsAfter = 143,
  kRecBarThickDotsBefore = 144,
  kRecBarThickDotsBoth = 145,
};

// The bracket word fields of a staff (barline group, brace, grand staff).
enum StaffBracketBits : uint16_t {
  kBarGroupMember = 0x0001,
  kBarGroupFirst = 0x0002,
  kBarGroupLast = 0x0004,
  kBraceMember = 0x0010,
  kBraceFirst = 0x0020,
  kBraceLast = 0x0040,
  kGrandStaffMember = 0x0100,
  kGrandStaffFirst = 0x0200,
  kGrandStaffLast = 0x0400,
};

// Repeat dots on the left (bit 0) and right (bit 1) side of a barline type.
int BarlineRepeatSides(int type);
// The type of two close lines (a left of b), or 0 when they stay two single
// barlines.
int PairBarlineType(const BarlineEntry& a, const BarlineEntry& b, int unit);
// The bracket word of a stave from its pair, bracket and group joins.
uint16_t StaveBracketWord(const StaveRecord& stave);

// Index of the staff size table entry closest in height.
int FindClosestStaffSize(int height, const StaffTypeTable& table);

// Repairs the line samples: a sample with one unreliable space has its
// stray lines recomputed from the others; a stave with a sample of more
// than one is removed (with its barline list). The staves left.
int RepairStaveSamples(PageContext& ctx);

// Row 0 on the page to fill. Writes the systems and staves; 0 when the
// page has no stave (the score is not touched then).
int RecBuildStaves(PageContext& ctx, ScoreHeaderBuffer* header, ScoreBuffer* score);
// Writes the barlines of every system of row 0's page. 1.
int RecPlaceBarlines(PageContext& ctx, ScoreBuffer* score, bool endings);
// Lines up the current objects of the staves of the row's system; 0 when
// one of them is not a barline.
int RecAlignSystemBarlines(PageContext& ctx, ScoreBuffer* score, int row);
// Removes from the barline lists each first entry that starts within 4U of
// its staff's left edge. 1, or 0 when a system could not be sought.
int DropStaffStartBarlines(PageContext& ctx, ScoreBuffer* score);
