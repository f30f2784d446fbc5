// Score services of symbol recognition: what the chord and beam stages call
// while they fill the staves that page-structure recognition wrote.
//   RecMeasureStaffRegion  traces a beam between two stems on the page;
//   RecPlaceBeam           inserts the chord recognised on one stem;
//   RecGetStaffSpan        measures how far the current chord reaches beyond
//                          its stem;
//   RecFixVerticals        tidies the chord records of a staff once its
//                          symbols are in.
//
// Staff steps: 136 the top line, 128 the bottom line, one step half a line
// space. Score records are staff-relative; everything else is page pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recognition/page/page_context.h"
#include "recognition/page/recognition_tables.h"

struct ScoreBuffer;

// Head flags (high byte of a head entry): the note's accidental code (0x08
// natural, 0x20 flat, 0x80 sharp) or'ed with its dot count (0 to 3). An entry
// above 1023 thus has an accidental, whose box is in the parallel list.
constexpr int kHeadAccidentalMask = 0xfc;
constexpr int kHeadDotMask = 0x03;

// A list of note heads on one side of a stem: w[0] = count + 1, entries
// w[1 .. count] = step | flags << 8, boxes[i] the accidental box of entry i.
constexpr int kMaxRecHeads = 15;
struct RecHeadList {
  std::array<int16_t, kMaxRecHeads + 1> w{1};
  std::array<Rect16, kMaxRecHeads + 1> boxes{};

  int Count() const { return w[0] - 1; }
  // Appends a head; false when full.
  bool Add(int step, int flags = 0, const Rect16& accidental = {});
  // Removes entry i (1-based) and gives it back with its box.
  int Take(int i, Rect16& box);
};

// Stem direction kinds of RecPlaceBeam.
constexpr int kRecStemUp = 1;
constexpr int kRecStemDown = 2;

// Traces a beam of thickness t from the stem column a.left (rows where the
// beam is expected at that stem) toward the stem column b.left. On return a
// holds the column where the beam starting at the first stem stops, with its
// measured rows; b the column where the beam reaches the second stem, with
// its rows. profile: scratch of at least max(page width, page height). 1.
int RecMeasureStaffRegion(PageContext& ctx, int t, Rect16& a, Rect16& b, std::span<int16_t> profile);

// Inserts the chord of one stem into the staff of row 0 (staffBox: its
// rectangle in page pixels): the first head of the direction's list with
// InsertNoteAtPoint, the others with EditChordAtPoint.
//   kind        kRecStemUp, kRecStemDown, else undecided
//   counts      high byte beam levels (left nibble, right nibble), low byte
//               flags; the note value is 4 + the larger count
//   chordFlags  the chord record's flag byte
//   valueBits   low nibble a note value overriding the counts (3 for a
//               hollow head), high nibble the dots
//   minExtent   the least half width of the chord about its stem
// chordBox receives the chord's box relative to the staff. The union of the
// heads' accidental boxes is inserted into boxList. Row 0 is left on the
// chord. 1 when the chord was inserted, 0 otherwise.
int RecPlaceBeam(ScoreBuffer* score, int stemX, int kind, int counts, int chordFlags, const Rect16& stemBox,
                 int headWidth, int valueBits, int minExtent, const Rect16& staffBox, Rect16& chordBox,
                 RecHeadList& above, RecHeadList& below, Rect16List& boxList, const StaveRecord& stave);

// The extension of the current chord of the row beyond its stem: p and q
// receive the union of its stem boxes (page pixels), p widened by the heads
// about the first stem with a direction (at x, or the stem's own x when x is
// negative; d the head's half width) and by the accidentals. 0 when no stem
// has a direction.
int RecGetStaffSpan(ScoreBuffer* score, int row, Rect16& p, Rect16& q, int x, int d);

// Tidies every chord of the row's staff (examined through row 3): accidentals
// that are the key signature's are dropped, stem boxes reach their heads,
// chord boxes hold their stems and heads, beam boxes their stems. 1, or -1
// when row 3 cannot be put on the row's staff (nothing changes).
int RecFixVerticals(ScoreBuffer* score, int row);
