#include "recognition/notes/dot_columns.h"

#include <algorithm>

namespace {

bool OnLine(int step)
{
  return (step & 1) == 0;
}

int HeadsLeft(const RecognizedChord& c)
{
  int left = c.heads.front().box.left;
  for (const RecognizedHead& h : c.heads) left = std::min<int>(left, h.box.left);
  return left;
}

int HeadsRight(const RecognizedChord& c)
{
  int right = c.heads.front().box.right;
  for (const RecognizedHead& h : c.heads) right = std::max<int>(right, h.box.right);
  return right;
}

// The first dot of the chord's heads (as the chord recogniser finds it), or
// an empty box.
Rect16 FirstDot(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& c)
{
  const bool flagged = c.up && c.value >= kValueEighth;
  for (const RecognizedHead& h : c.heads)
    for (bool below : {false, true}) {
      if (below && (c.up || !OnLine(h.step)))
        continue;
      const Rect16 dot = FindDot(band, geo, c.box.right, h.step, below, flagged && !below);
      if (!IsRectEmpty16(dot) && !IsRepeatDot(band, geo, dot))
        return dot;
    }
  return {};
}

}  // namespace

int ReadDotsInVoiceColumns(const StaffBand& band, const StaveGeometry& geo, std::vector<RecognizedChord>& chords)
{
  const int sp = geo.space;
  const int pad = std::max(2, sp / 8);
  int given = 0;
  for (size_t i = 0; i < chords.size(); ++i) {
    RecognizedChord& c = chords[i];
    if (c.dots > 0 || c.heads.empty())
      continue;
    for (size_t j = 0; j < chords.size(); ++j) {
      const RecognizedChord& o = chords[j];
      // Heads side by side (a voice shifted a head's width beside the
      // column) stand in it too.
      if (j == i || o.dots == 0 || o.heads.empty() || HeadsRight(o) + pad < HeadsLeft(c) ||
          HeadsRight(c) + pad < HeadsLeft(o))
        continue;
      const Rect16 column = FirstDot(band, geo, o);
      if (IsRectEmpty16(column) || column.left <= HeadsRight(c))
        continue;
      // The search starts half a space before the column, clear of the
      // heads; the dot found must stand in the column.
      const int from = std::max<int>(HeadsRight(c), column.left - sp / 2);
      int dots = 0;
      for (const RecognizedHead& h : c.heads)
        for (bool below : {false, true}) {
          if (below && (c.up || !OnLine(h.step)))
            continue;
          const Rect16 dot = FindDot(band, geo, from, h.step, below);
          if (IsRectEmpty16(dot) || dot.left > column.right + pad || dot.right < column.left - pad ||
              (dot.top < column.bottom && column.top < dot.bottom) || IsRepeatDot(band, geo, dot))
            continue;
          dots = std::max(dots, CountDots(band, geo, from, h.step, below));
        }
      if (dots > 0) {
        c.dots = std::min(dots, o.dots);
        ++given;
        break;
      }
    }
  }
  return given;
}
