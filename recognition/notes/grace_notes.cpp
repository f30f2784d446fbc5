#include "recognition/notes/grace_notes.h"

#include <algorithm>
#include <cmath>

#include "recognition/notes/chord_points.h"
#include "recognition/notes/chord_writer.h"
#include "score/chord_record.h"
#include "score/edit_rows.h"
#include "score/note_edits.h"
#include "score/object_records.h"

namespace {

bool OnStaffLine(const StaveGeometry& geo, int x, int y)
{
  double lines[5];
  geo.LinesAt(x, lines);
  return std::any_of(std::begin(lines), std::end(lines),
                     [&](double ly) { return std::abs(y - ly) <= geo.thickness / 2.0 + 1; });
}

// A grace note right before a main chord, its stem rising from a small head,
// reads as the chord's flat: an accidental whose ink is a grace chord's is
// none.
void DropAccidentalsOnGraces(std::vector<RecognizedChord>& chords, const std::vector<RecognizedChord>& graces)
{
  for (RecognizedChord& c : chords) {
    size_t box = 0;
    for (RecognizedHead& h : c.heads) {
      if (h.accidental == kAccNone)
        continue;
      if (box >= c.accidentals.size())
        break;
      const Rect16 sign = c.accidentals[box];
      const bool onGrace = std::any_of(graces.begin(), graces.end(), [&](const RecognizedChord& g) {
        Rect16 common{};
        return IntersectRect16(common, sign, g.stem) ||
               std::any_of(g.heads.begin(), g.heads.end(),
                           [&](const RecognizedHead& gh) { return IntersectRect16(common, sign, gh.box); });
      });
      if (onGrace) {
        h.accidental = kAccNone;
        c.accidentals.erase(c.accidentals.begin() + std::ptrdiff_t(box));
      } else {
        ++box;
      }
    }
  }
}

}  // namespace

int MeasureHeadWidth(const StaffBand& band, const StaveGeometry& geo, const RecognizedChord& chord)
{
  if (chord.heads.empty())
    return 0;
  const RecognizedHead& head = chord.heads.front();
  const int s = geo.space;
  // Outward from the stem's edge on the head's side.
  const int step = head.right ? 1 : -1;
  const int start = head.right ? chord.stem.right : chord.stem.left - 1;
  const int yc = int(std::lround(geo.StepY(head.step, start)));
  const int dy = std::max(1, s / 5);
  std::vector<int> widths;
  for (int y = yc - dy; y <= yc + dy; ++y) {
    if (OnStaffLine(geo, start, y))
      continue;
    int x = start;
    // The head may stand a pixel off the stem.
    if (!band.Black(x, y) && band.Black(x + step, y))
      x += step;
    int width = 0;
    while (band.Black(x, y) && width < 3 * s) {
      x += step;
      ++width;
    }
    widths.push_back(width);
  }
  if (widths.empty())
    return 0;
  std::sort(widths.begin(), widths.end());
  return widths[widths.size() / 4];
}

bool IsGraceHeadWidth(int width, int reference, const StaveGeometry& geo)
{
  return width >= kFilledHeadLeast * geo.space && width <= kGraceHeadShare * reference;
}

bool IsGraceStemLength(const RecognizedChord& chord, const StaveGeometry& geo, bool flagged)
{
  const int beyondFirst = std::max(0, chord.value - kValueEighth);
  const double longest = kGraceStemLongest + (flagged && chord.value >= kValueEighth ? kGraceFlagLonger : 0.0) +
                         kGraceStemPerBeam * beyondFirst;
  // The stem of a beamed or flagged chord runs through the span of its
  // heads (an octave grace chord spans three and a half spaces): the short
  // stem is what lies beyond them. A longer chord's stem is taken whole: a
  // half-note chord of a lower voice stands on a stem cut short by the
  // staff's edge.
  int span = 0;
  if (chord.heads.size() > 1 && chord.value >= kValueEighth) {
    const int x = (chord.stem.left + chord.stem.right) / 2;
    span = int(std::lround(std::abs(geo.StepY(chord.heads.back().step, x) - geo.StepY(chord.heads.front().step, x))));
  }
  return chord.stem.bottom - chord.stem.top - span <= longest * geo.space;
}

std::vector<RecognizedChord> TakeGraceChords(const StaffBand& band, const StaveGeometry& geo,
                                             std::vector<RecognizedChord>& chords, std::vector<uint8_t>& levels,
                                             std::vector<uint8_t>& graceLevels, const ChordParams& p)
{
  std::vector<RecognizedChord> graces;
  graceLevels.clear();
  levels.resize(chords.size(), 0);
  std::vector<int> widths, filled;
  for (const RecognizedChord& c : chords) {
    widths.push_back(c.value > kValueWhole ? MeasureHeadWidth(band, geo, c) : 0);
    if (widths.back() >= kFilledHeadLeast * geo.space)
      filled.push_back(widths.back());
  }
  std::sort(filled.begin(), filled.end());
  int reference = int(std::lround(p.headWidth * geo.space * 5 / 6));
  if (filled.size() >= 3) {
    // The median, unless it is a grace head beside the upper quartile:
    // then graces outnumber the notes they lead to.
    const int median = filled[filled.size() / 2], upper = filled[filled.size() * 3 / 4];
    reference = IsGraceHeadWidth(median, upper, geo) ? upper : median;
  }
  std::vector<bool> grace(chords.size(), false);
  for (size_t i = 0; i < chords.size(); ++i)
    grace[i] = IsGraceHeadWidth(widths[i], reference, geo) && IsGraceStemLength(chords[i], geo, !levels[i]);
  // The beam sets the stems of a beamed group: one note reaching far from
  // the others lengthens the rest. A group of grace heads is a grace group
  // when its shortest stem is a grace stem.
  for (size_t first = 0; first < chords.size();) {
    size_t end = first + 1;
    while (end < chords.size() && (levels[end - 1] & 0x0f) && (levels[end] & 0xf0)) ++end;
    if (end - first > 1) {
      bool heads = true;
      size_t shortest = first;
      for (size_t i = first; i < end; ++i) {
        heads = heads && IsGraceHeadWidth(widths[i], reference, geo);
        if (chords[i].stem.bottom - chords[i].stem.top < chords[shortest].stem.bottom - chords[shortest].stem.top)
          shortest = i;
      }
      if (heads && IsGraceStemLength(chords[shortest], geo, false))
        std::fill(grace.begin() + std::ptrdiff_t(first), grace.begin() + std::ptrdiff_t(end), true);
    }
    first = end;
  }
  // A grace chord leads to a main chord close after it (through the other
  // grace chords of its group).
  for (size_t i = chords.size(); i-- > 0;) {
    if (!grace[i])
      continue;
    size_t next = i + 1;
    while (next < chords.size() && grace[next]) ++next;
    const int reach = 4 * geo.space;
    grace[i] = next < chords.size() && chords[next].stem.left - chords[next - 1].stem.right <= reach;
  }
  std::vector<RecognizedChord> mains;
  std::vector<uint8_t> mainLevels;
  for (size_t i = 0; i < chords.size(); ++i) {
    (grace[i] ? graces : mains).push_back(chords[i]);
    (grace[i] ? graceLevels : mainLevels).push_back(levels[i]);
  }
  chords.swap(mains);
  levels.swap(mainLevels);
  DropAccidentalsOnGraces(chords, graces);
  return graces;
}

namespace {

// Whether the columns on both sides of a stem are black over most of its
// length: a column inside a heavy beam stack, not a free stem.
bool BuriedInInk(const StaffBand& band, const Rect16& stem)
{
  const int rows = stem.bottom - stem.top;
  if (rows <= 0)
    return false;
  const int left = band.Count(stem.left - 1, stem.top, stem.left, stem.bottom);
  const int right = band.Count(stem.right, stem.top, stem.right + 1, stem.bottom);
  return 4 * left > 3 * rows && 4 * right > 3 * rows;
}

}  // namespace

int AddSmallChords(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                   const std::vector<std::pair<int, int>>& skip, std::vector<RecognizedChord>& chords,
                   const ChordParams& p)
{
  constexpr double kScale = 0.7;
  ChordParams small = p;
  small.minStroke *= kScale;
  small.headWidth *= kScale;
  small.hollowWidth *= kScale;
  small.stemBeyondHead *= kScale;
  small.headAtEnd *= kScale;
  // Small strokes are not cut back to a head: the strokes of the signs
  // beside the main notes would read as grace stems.
  small.strokePastHead = 0;
  small.wholeWidth *= kScale;
  small.minHalfStem *= kScale;
  std::vector<std::pair<int, int>> taken = skip;
  for (const RecognizedChord& c : chords) taken.emplace_back(c.box.left - 1, c.box.right + 1);
  const int reference = int(std::lround(p.headWidth * geo.space * 5 / 6));
  int added = 0;
  // Beams are not linked yet: the stem may be a flagged one's, and
  // TakeGraceChords judges it again once they are.
  for (RecognizedChord& c : RecognizeChordsInRegion(band, geo, x0, x1, taken, small)) {
    if (c.value <= kValueQuarter || BuriedInInk(band, c.stem) || !IsGraceStemLength(c, geo, true) ||
        !IsGraceHeadWidth(MeasureHeadWidth(band, geo, c), reference, geo))
      continue;
    chords.push_back(std::move(c));
    ++added;
  }
  std::sort(chords.begin(), chords.end(),
            [](const RecognizedChord& a, const RecognizedChord& b) { return a.stem.left < b.stem.left; });
  return added;
}

int InsertGraceChords(ScoreBuffer* score, const std::vector<RecognizedChord>& graces,
                      const std::vector<uint8_t>& graceLevels)
{
  int written = 0;
  for (size_t i = 0; i < graces.size(); ++i) {
    const RecognizedChord& c = graces[i];
    if (c.heads.empty())
      continue;
    const uint8_t levels = i < graceLevels.size() ? graceLevels[i] : 0;
    const Rect16 staff = edit_rows::StaffRect(score, 0);
    const int chordOffset = InsertGraceNoteAtPoint(score, ChordHeadPoint(score, c, c.heads[0].step), c.value, c.dots,
                                                   ChordStemFlags(c, levels), 1, levels);
    if (chordOffset < 0)
      continue;
    ++written;
    const int stemOffset = edit_rows::Position(score, 0).Stem();
    const std::span<uint8_t> stream = edit_rows::Stream(score, 0);
    if (stemOffset <= 0 || size_t(stemOffset) >= stream.size())
      continue;
    RecordHeadView(stream.data() + stemOffset).SetRect(MakeRect16(
        c.stem.left - staff.left, c.stem.top - staff.top, c.stem.right - staff.left, c.stem.bottom - staff.top));
    for (size_t note : chord::NoteOffsets(stream, size_t(stemOffset)))
      for (const RecognizedHead& head : c.heads)
        if (head.step == stream[note + chord::kNoteStep])
          WriteHeadAccidental(stream.data() + note, c, head);
  }
  return written;
}
