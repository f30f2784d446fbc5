/*
 * Works out the x of a stem by counting the pairs of heads that clash between it and the previous
 * stem with notes. Without a clash the proposed x stands; otherwise it is replaced by a position
 * taken from the previous stem, in some cases a head width to either side. previousStem and
 * lastStep carry the state from one call to the next, so the stems must be passed in order.
 */
#include "notation/chord_collision.h"

#include <algorithm>
#include <vector>

#include "notation/glyph_painter.h"
#include "notation/note_glyph_tables.h"
#include "notation/record_helpers.h"
#include "score/chord_record.h"

namespace {

struct Head {
  int step;
  uint8_t placement;
};

bool HasNotes(const uint8_t* stem) { return stem[chord::kStemFlags] > 15; }

std::vector<Head> HeadsOf(std::span<const uint8_t> stream, int stemOffset)
{
  std::vector<Head> heads;
  for (size_t at : chord::NoteOffsets(stream, size_t(stemOffset)))
    heads.push_back({stream[at + chord::kNoteStep], stream[at + chord::kNotePlacement]});
  return heads;
}

// Offset 0 is refused along with -1, and 28 bytes must be present before a stem's fields are read.
bool IsStemAt(std::span<const uint8_t> stream, int offset)
{
  return offset > 0 && size_t(offset) + 28 <= stream.size() && chord::TagAt(stream, size_t(offset)) == chord::kStemTag;
}

}  // namespace

int ComputeChordCollisionShift(std::span<const uint8_t> stream, int stemOffset, bool grace, int x,
                               int& previousStem, int& lastStep, const CStaffDrawContext& ctx, bool overlapNotes)
{
  if (!IsStemAt(stream, stemOffset))
    return x;
  const uint8_t* stem = stream.data() + stemOffset;
  const bool havePrevious = IsStemAt(stream, previousStem) && HasNotes(stream.data() + previousStem);
  const std::vector<Head> before = havePrevious ? HeadsOf(stream, previousStem) : std::vector<Head>{};
  const std::vector<Head> mine = HeadsOf(stream, stemOffset);

  int pairs = 0;
  for (const Head& p : before)
    for (const Head& m : mine) {
      const int apart = std::abs(p.step - m.step);
      const bool sameSide = (p.placement & chord::kSideMask) == (m.placement & chord::kSideMask);
      // Steps 60 and 64 before steps 61 and 64 give two pairs when overlapNotes is off: 60 with
      // 61, and the unison at 64.
      if (apart == 1 || (apart == 0 && (sameSide || !overlapNotes)))
        ++pairs;
    }
  const auto leftHeaded = [](const Head& h) { return (h.placement & chord::kSideLeft) != 0; };
  const bool allBeforeLeft = std::all_of(before.begin(), before.end(), leftHeaded);
  const bool noneOfMineLeft = std::none_of(mine.begin(), mine.end(), leftHeaded);

  int result = x;
  if (pairs > 0) {
    CGlyphPainter glyphs(ctx);
    const int w = glyphs.GlyphWidth(NoteGlyphsFor(stem[chord::kStemNoteValue] & 0x7F, grace).head);
    // A pair can only come from a previous stem that passed IsStemAt, so previousStem is a valid
    // offset here. It has to be read before it is overwritten below.
    const int base = GetRecordAnchorX(stream.data() + previousStem, std::min(pairs, 3) * w, nullptr);
    result = base;
    // Two pairs stay at base. So does one pair when all heads before are on the left and none of
    // these are, and so do three or more when neither holds.
    if (pairs == 1 && !(allBeforeLeft && noneOfMineLeft))
      result = base + w;
    else if (pairs >= 3 && (allBeforeLeft || noneOfMineLeft))
      result = base - w;
  }
  // A stem without notes leaves both values alone, so the next one is compared with the last stem
  // that had notes.
  if (HasNotes(stem) && !mine.empty()) {
    previousStem = stemOffset;
    lastStep = mine.back().step;
  }
  return result;
}
