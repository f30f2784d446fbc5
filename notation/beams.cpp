/*
 * Fits a straight beam line to a group of stems, sets the stems' free ends to it and draws the
 * result. A group is one head record and its continuations, tied by an id, each belonging to the
 * stem record before it. Layout stores just a box and a slope direction in the head record, and
 * ReadBeamLine rebuilds the line from them for drawing and for mode 4, so the box arithmetic in
 * LayoutOnce and ReadBeamLine must stay in step. LayoutBeamGroupRecords repeats the layout while
 * stems of opposite direction conflict and a flip is asked for.
 */
#include "notation/beams.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"

namespace {

constexpr int kBlackHead = 13;
constexpr int kGraceHead = 88;
// The beam line's end heights kept in the "beam" record (staff scale,
// relative to the staff; both 0 = none, a height of 0 kept as -1).
constexpr size_t kStoredLeft = 20;
constexpr size_t kStoredRight = 22;
// A flip changes one stem; a group never needs more flips than stems, and
// this bounds the relayouts of a group that keeps conflicting.
constexpr int kMaxFlips = 32;
constexpr int kMaxFittingPasses = 256;

// The high nibble counts the beams on the stem's left and the low nibble those on its right. The
// larger one is what the stem has to cross: 0x12 gives 2.
uint8_t Levels(const uint8_t* stem)
{
  const uint8_t b = stem[chord::kStemBeamLevels];
  return uint8_t(std::max(b >> 4, b & 0x0F));
}

int HeadWidth(const CStaffDrawContext& ctx, bool grace)
{
  return CGlyphPainter(ctx).GlyphWidth(grace ? kGraceHead : kBlackHead);
}

// Page-relative y of a stem's highest and lowest heads, with notes drawn on
// a neighbouring staff moved by that staff's distance.
struct StemSpan {
  int high = INT_MAX;
  int low = INT_MIN;
  int highStep = 0;  // smallest and largest own steps, for choosing a flip
  int lowStep = 255;
};

// The y values include the neighbour staff's distance, but highStep and lowStep are the notes' own
// step numbers, largest and smallest. A missing neighbour counts as distance 0, which leaves the
// note on its own staff.
StemSpan SpanOf(std::span<const uint8_t> stream, size_t stem, const CStaffDrawContext& ctx, BeamLayoutHooks& hooks)
{
  StemSpan span;
  for (size_t n : chord::NoteOffsets(stream, stem)) {
    const uint8_t* note = stream.data() + n;
    int y = ctx.StepYProportional(note[chord::kNoteStep]);
    const uint8_t placement = note[chord::kNotePlacement];
    if (placement & chord::kOnStaffBelow)
      y += hooks.NeighbourStaffOffset(1).value_or(0);
    else if (placement & chord::kOnStaffAbove)
      y -= hooks.NeighbourStaffOffset(-1).value_or(0);
    span.high = std::min(span.high, y);
    span.low = std::max(span.low, y);
    span.highStep = std::max<int>(span.highStep, note[chord::kNoteStep]);
    span.lowStep = std::min<int>(span.lowStep, note[chord::kNoteStep]);
  }
  // A stem without notes gets a fixed height, so that INT_MAX and INT_MIN do not reach the
  // arithmetic that follows.
  if (span.high == INT_MAX)
    span.high = span.low = ctx.StepYProportional(132);
  return span;
}

struct Line {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Positive clearance means room for a down stem, negative clearance means room for an up stem. One
// shift of the line can satisfy both kinds just when min is not below max. The clearance list runs
// parallel to the group's stems.
struct Fit {
  int min = INT_MAX;  // smallest clearance of the down stems
  int max = INT_MIN;  // largest clearance of the up stems
  int minStem = -1;
  int maxStem = -1;
  std::vector<int> clearance;
};

// Moves the free end alone; the end at the heads stays as the chord layout left it.
void SetStemEnd(uint8_t* stem, bool down, int y)
{
  Rect16 r = Rect16::Load(stem + chord::kRectOffset);
  if (down)
    r.bottom = int16_t(y);
  else
    r.top = int16_t(y);
  r.Store(stem + chord::kRectOffset);
}

// The exclusive or swaps up and down only if exactly one of the two bits is set. The notes change
// sides along with the stem. A second flip restores all of this except the cleared flag bit.
void FlipStem(std::span<uint8_t> stream, size_t stem)
{
  uint8_t* s = stream.data() + stem;
  s[chord::kStemFlags] ^= chord::kStemDown | chord::kStemUp;
  s[chord::kStemFlipByte] ^= 0x08;
  s[chord::kFlagsOffset] &= uint8_t(~0x01);
  for (size_t n : chord::NoteOffsets(stream, stem))
    stream[n + chord::kNotePlacement] ^= chord::kSideMask;
}

// Finds the line, settles it and then writes the stem ends and the box. If a flip is needed, it
// sets flip and returns before writing those, because the caller has to run the layout again with
// the new directions. It gives -1 when there is no usable group or, in mode 4, no line.
int LayoutOnce(std::span<uint8_t> stream, int stemOffset, int mode, bool grace, const CStaffDrawContext& ctx,
               BeamLayoutHooks& hooks, std::optional<size_t>& flip)
{
  const BeamGroupMembers group = FindBeamGroup(stream, size_t(stemOffset));
  if (group.head < 0 || group.stems.empty())
    return -1;
  uint8_t* beam = stream.data() + group.head;
  const int n = beam[chord::kBeamClass] & 0x0F;
  if (n <= 1)
    return -1;
  const BeamMetrics m = BeamMetrics::For(ctx.m_nHeight, grace);
  // D and f are the stem lengths to the outer and inner edge of the full beam stack, so their
  // difference is the height of the stack.
  const int D = m.Outer(n - 1);
  const int f = m.Inner(n - 1);
  const int stack = D - f;
  const int q = m.Pitch();
  const int u = ctx.m_nLineUnit;
  const int hw = HeadWidth(ctx, grace);
  const uint8_t* first = stream.data() + group.stems.front();
  const uint8_t* last = stream.data() + group.stems.back();
  const bool firstDown = IsStemDown(first);
  // A stem whose direction is not down is treated as up here.
  const bool firstUp = !firstDown;
  const bool lastDown = IsStemDown(last);
  const bool mixed = firstDown != lastDown;

  Line line;
  RECT box{};
  if (mode == 4) {
    const std::optional<BeamLine> stored = ReadBeamLine(stream, group.head, ctx, grace);
    if (!stored)
      return -1;
    // The stored line is the beam's outer edge; fitting works on the inner one.
    const int toInner = firstDown ? -stack : stack;
    line = {stored->x0, stored->y0 + toInner, stored->x1, stored->y1 + toInner};
  } else {
    // A new layout drops the dragged heights, as ReadBeamLine would otherwise prefer them to the
    // new box. Mode 4 keeps them.
    kv::StoreI16LE(beam, kStoredLeft, 0);
    kv::StoreI16LE(beam, kStoredRight, 0);
    line.x0 = GetRecordAnchorX(first, hw, nullptr);
    line.x1 = GetRecordAnchorX(last, hw, nullptr) + u;
    // A beam to the left of the first stem, or to the right of the last, sticks out past the
    // group, so the line is lengthened by one thickness there.
    if (first[chord::kStemBeamLevels] > 15)
      line.x0 -= m.thickness;
    if (last[chord::kStemBeamLevels] & 0x0F)
      line.x1 += m.thickness;
    const StemSpan a = SpanOf(stream, group.stems.front(), ctx, hooks);
    const StemSpan b = SpanOf(stream, group.stems.back(), ctx, hooks);
    line.y0 = firstDown ? a.low + f : a.high - f;
    // The line is the stack's inner edge as the first stem sees it. A last stem of the other
    // direction meets the stack from behind, so it is measured with the full length D.
    line.y1 = lastDown ? b.low + (firstDown ? f : D) : b.high - (firstUp ? f : D);
    // The slope is cut to one half by moving the end nearer to the notes.
    if (!mixed || (firstDown && line.y0 < line.y1) || (firstUp && line.y1 < line.y0)) {
      const int L = line.x1 - line.x0;
      const int K = std::abs(line.y1 - line.y0);
      if (L > 0 && 2 * K > L) {
        const int e = K - L / 2;
        if (firstDown)
          (line.y1 < line.y0 ? line.y1 : line.y0) += e;
        else
          (line.y1 < line.y0 ? line.y0 : line.y1) -= e;
      }
    }
  }
  // The box spans the line's ends as the stems give them; the line itself
  // starts a line unit in from an up first stem and ends one in from a down
  // last stem, as the line is read back from the box.
  if (mode == 4) {
    box.left = std::min(line.x0 - (firstUp ? u : 0), line.x1 + (lastDown ? u : 0));
    box.right = std::max(line.x0 - (firstUp ? u : 0), line.x1 + (lastDown ? u : 0));
  } else {
    box.left = std::min(line.x0, line.x1);
    box.right = std::max(line.x0, line.x1);
    if (firstUp)
      line.x0 += u;
    if (lastDown)
      line.x1 -= u;
  }
  // The stack is added on the side away from the first stem's notes; one pitch is added on the
  // other side further down. ReadBeamLine takes both off again.
  auto boxOfLine = [&] {
    box.top = std::min(line.y0, line.y1);
    box.bottom = std::max(line.y0, line.y1);
    if (firstDown)
      box.bottom += stack;
    else
      box.top -= stack;
  };
  boxOfLine();

  // Measures the stems against the line tilted by w, left end down and right end up by that
  // amount, without changing the line.
  auto evaluate = [&](int w) {
    Fit fit;
    for (size_t stem : group.stems) {
      const uint8_t* s = stream.data() + stem;
      const int c = Levels(s);
      const int x = GetRecordAnchorX(s, hw, nullptr);
      const int at = LinearInterpolate(line.x0, line.y0 + w, line.x1, line.y1 - w, x);
      const StemSpan span = SpanOf(stream, stem, ctx, hooks);
      if (IsStemDown(s)) {
        // y grows downwards, so a result of -6 means that this down stem is 6 too short.
        const int clearance = at - (span.low + (firstDown ? m.Inner(c) : m.Outer(c)));
        if (clearance < fit.min) {
          fit.min = clearance;
          fit.minStem = int(stem);
        }
        fit.clearance.push_back(clearance);
      } else {
        const int clearance = at - (span.high - (firstUp ? m.Inner(c) : m.Outer(c)));
        if (clearance > fit.max) {
          fit.max = clearance;
          fit.maxStem = int(stem);
        }
        fit.clearance.push_back(clearance);
      }
    }
    return fit;
  };

  Fit fit = evaluate(0);
  if (mode != 4) {
    // The budget limits the tilt. At staff height 100 it is 45 and a step costs 8, so six steps
    // are possible before it falls below 1. Mode 0 ignores it and goes on until the conflict
    // grows.
    int budget = m.stem / 2;
    std::optional<int> best;
    int w = 0;
    // A gap that rounds to 0 would change neither w nor the budget, so the pass limit is needed to
    // end the loop.
    for (int pass = 0; pass < kMaxFittingPasses; ++pass) {
      fit = evaluate(w);
      if (!mixed)
        break;
      bool giveUp = false;
      if (fit.min < fit.max) {
        if ((budget < 1 && mode != 0) || (best && *best < fit.max - fit.min)) {
          giveUp = true;
        } else {
          best = fit.max - fit.min;
          // The sign is the one that lengthens both end stems: with a down first stem the left end
          // goes down and the right end up.
          w += firstDown ? m.gap : -m.gap;
          budget -= m.gap;
          continue;
        }
      } else {
        if (w == 0)
          break;
        // The tilt that removed the conflict becomes part of the line. The next pass measures with
        // w at 0, finds the same clearances and leaves the loop.
        line.y0 += w;
        line.y1 -= w;
        boxOfLine();
        w = 0;
        budget = 0;
        continue;
      }
      if (giveUp) {
        // The tilt is thrown away, so the clearances have to be measured again for the untilted
        // line used below.
        if (w != 0)
          fit = evaluate(0);
        break;
      }
    }
    const bool haveDown = fit.min != INT_MAX;
    const bool haveUp = fit.max != INT_MIN;
    if (haveDown && haveUp && fit.min < fit.max) {
      // Mode 3 turns a down stem up and mode 2 an up stem down. Candidates are the stems that
      // conflict with the worst one of the other direction; among equals the first in the group
      // wins. The other modes accept the conflict and keep the line where it is.
      if (mode == 3 || mode == 2) {
        int chosen = -1;
        int chosenStep = 0;
        for (size_t i = 0; i < group.stems.size(); ++i) {
          const uint8_t* s = stream.data() + group.stems[i];
          const StemSpan span = SpanOf(stream, group.stems[i], ctx, hooks);
          if (mode == 3 && IsStemDown(s) && fit.clearance[i] < fit.max &&
              (chosen < 0 || span.highStep < chosenStep)) {
            chosen = int(group.stems[i]);
            chosenStep = span.highStep;
          }
          if (mode == 2 && IsStemUp(s) && fit.clearance[i] > fit.min && (chosen < 0 || span.lowStep > chosenStep)) {
            chosen = int(group.stems[i]);
            chosenStep = span.lowStep;
          }
        }
        if (chosen < 0)
          chosen = mode == 3 ? fit.minStem : fit.maxStem;
        flip = size_t(chosen);
        return stemOffset;
      }
    } else {
      const int m1 = haveDown ? fit.min : fit.max;
      const int m2 = haveUp ? fit.max : m1;
      // With one direction only, m1 equals m2 and the tightest stem gets exactly its required
      // length. In a mixed group the room is shared: min 10 and max 4 give a shift of -7, leaving
      // 3 and -3.
      const int dy = -(m1 + m2) / 2;
      line.y0 += dy;
      line.y1 += dy;
      box.top += dy;
      box.bottom += dy;
    }
  }
  if (firstDown)
    box.top -= q;
  else
    box.bottom += q;

  for (size_t stem : group.stems) {
    uint8_t* s = stream.data() + stem;
    const int c = Levels(s);
    const int ci = m.Inner(c);
    const int co = m.Outer(c);
    const int e = LinearInterpolate(line.x0, line.y0, line.x1, line.y1, GetRecordAnchorX(s, hw, nullptr));
    // A stem with the first stem's direction runs to the outer edge. One from the other side stops
    // at the inner edge of its own last beam, which is the line itself when it carries the full
    // stack.
    if (IsStemDown(s))
      SetStemEnd(s, true, e + (firstDown ? stack : co + f - ci - D));
    else
      SetStemEnd(s, false, e - (firstDown ? co + f - ci - D : stack));
  }
  // The box alone cannot tell a rising line from a falling one. 0x10 marks a left end that is
  // higher on the page, 0x20 a higher right end; the low nibble with the beam count is kept.
  const int slope = line.y0 < line.y1 ? 0x10 : line.y1 < line.y0 ? 0x20 : 0;
  SetRecordBounds(beam, box.left, box.top, box.right, box.bottom);
  beam[chord::kBeamClass] = uint8_t((beam[chord::kBeamClass] & 0x0F) | slope);
  return stemOffset;
}

}  // namespace

// Members are matched to the latest stem seen, so record order matters. Continuations before the
// head are passed over, as is a second head with the same id, and front() is therefore the head's
// stem.
BeamGroupMembers CollectStemGroup(std::span<const uint8_t> stream, uint32_t headTag, uint32_t contTag, uint16_t id)
{
  BeamGroupMembers group;
  int lastStem = -1;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (tag == chord::kStemTag)
      lastStem = int(at);
    else if (lastStem >= 0 && tag == headTag && length >= chord::kBeamLength &&
             kv::LoadU16LE(stream.data(), at + chord::kGroupHeadId) == id && group.head < 0) {
      group.head = int(at);
      group.stems.push_back(size_t(lastStem));
    } else if (lastStem >= 0 && tag == contTag && length >= chord::kBeamContLength && group.head >= 0 &&
               kv::LoadU16LE(stream.data(), at + chord::kGroupContId) == id) {
      group.stems.push_back(size_t(lastStem));
    }
    at += size_t(length);
  }
  if (group.head < 0)
    group.stems.clear();
  return group;
}

bool IsStemUp(const uint8_t* stem)
{
  return chord::DirectionOf(stem[chord::kStemFlags]) == chord::StemDirection::Up;
}

bool IsStemDown(const uint8_t* stem)
{
  return chord::DirectionOf(stem[chord::kStemFlags]) == chord::StemDirection::Down;
}

// From (0, 10) to (100, 60), x 25 gives 10 + 12 = 22, as the division truncates. An x outside the
// ends is extrapolated, not clamped, and the 64-bit product avoids overflow. Equal ends are caught
// before the division.
int LinearInterpolate(int x0, int y0, int x1, int y1, int x)
{
  if (x == x1)
    return y1;
  if (x0 == x1 || x == x0)
    return y0;
  return y0 + int((int64_t(y1) - y0) * (int64_t(x) - x0) / (int64_t(x1) - x0));
}

BeamGroupMembers FindBeamGroup(std::span<const uint8_t> stream, size_t stemOffset)
{
  const int record = chord::FindStemBeamRecord(stream, stemOffset);
  if (record < 0)
    return {};
  const uint32_t tag = chord::TagAt(stream, size_t(record));
  // Head and continuation records keep the group id at different offsets, so the tag has to be
  // checked first.
  const uint16_t id = tag == chord::kBeamTag ? kv::LoadU16LE(stream.data(), size_t(record) + chord::kGroupHeadId)
                                             : kv::LoadU16LE(stream.data(), size_t(record) + chord::kGroupContId);
  return CollectStemGroup(stream, chord::kBeamTag, chord::kBeamContTag, id);
}

// The stem length left between the heads and the beam stack. From three levels on it no longer
// shrinks and Outer grows instead: at staff height 100, Inner(3) is 90 - 26 - 8 = 56.
int BeamMetrics::Inner(int levels) const
{
  return levels <= 2 ? gap + stem - levels * Pitch() : stem - 2 * thickness - gap;
}

int BeamMetrics::Outer(int levels) const
{
  return levels <= 2 ? stem : stem + (levels - 2) * Pitch();
}

BeamMetrics BeamMetrics::For(int staffHeight, bool grace)
{
  BeamMetrics m;
  m.stem = PercentOf(grace ? 45 : 90, staffHeight);
  m.thickness = PercentOf(grace ? 7 : 13, staffHeight);
  m.gap = PercentOf(grace ? 4 : 8, staffHeight);
  return m;
}

// Returns the outer edge of the stack in staff scale, or nothing if the offset is not the head of
// a group with stems and a count above 1.
std::optional<BeamLine> ReadBeamLine(std::span<const uint8_t> stream, int beamOffset, const CStaffDrawContext& ctx,
                                     bool grace)
{
  if (beamOffset < 0 || chord::TagAt(stream, size_t(beamOffset)) != chord::kBeamTag ||
      chord::RecordLengthAt(stream, size_t(beamOffset)) < chord::kBeamLength)
    return std::nullopt;
  const uint8_t* beam = stream.data() + beamOffset;
  const uint16_t id = kv::LoadU16LE(beam, chord::kGroupHeadId);
  const BeamGroupMembers group = CollectStemGroup(stream, chord::kBeamTag, chord::kBeamContTag, id);
  const int n = beam[chord::kBeamClass] & 0x0F;
  if (group.head != beamOffset || group.stems.empty() || n <= 1)
    return std::nullopt;
  const BeamMetrics m = BeamMetrics::For(ctx.m_nHeight, grace);
  const int stack = m.Outer(n - 1) - m.Inner(n - 1);
  const bool firstUp = !IsStemDown(stream.data() + group.stems.front());
  const bool lastDown = IsStemDown(stream.data() + group.stems.back());
  const RECT b = RecordRect(beam);
  BeamLine line;
  line.x0 = b.left + (firstUp ? ctx.m_nLineUnit : 0);
  line.x1 = b.right - (lastDown ? ctx.m_nLineUnit : 0);
  // Heights stored with the record (a dragged line) are used as they are.
  const int storedLeft = kv::LoadI16LE(beam, kStoredLeft), storedRight = kv::LoadI16LE(beam, kStoredRight);
  if (storedLeft != 0 || storedRight != 0) {
    line.y0 = storedLeft;
    line.y1 = storedRight;
    return line;
  }
  int upper = 0, lower = 0;
  // This undoes the padding LayoutOnce gave the box: the stack on the outer side and one pitch on
  // the inner side.
  if (firstUp) {
    upper = b.top;
    lower = b.bottom - stack - m.Pitch();
  } else {
    lower = b.bottom;
    upper = b.top + stack + m.Pitch();
  }
  // A rise below 1/1024 of the width (or none left once the stack is taken
  // off) is drawn level, on the edge the stems end at.
  if (int64_t(lower - upper) * 1024 < int64_t(b.right - b.left)) {
    if (firstUp)
      lower = upper;
    else
      upper = lower;
  }
  switch (beam[chord::kBeamClass] & 0xF0) {
    case 0x10:
      line.y0 = upper;
      line.y1 = lower;
      break;
    case 0x20:
      line.y0 = lower;
      line.y1 = upper;
      break;
    default:
      line.y0 = line.y1 = firstUp ? upper : lower;
  }
  return line;
}

// Modes 2 and 3 can ask for a flip, and the whole group is then laid out again, since turning the
// first stem changes which edge the line stands for. The other modes finish in one pass.
int LayoutBeamGroupRecords(std::span<uint8_t> stream, int stemOffset, int mode, bool grace,
                           const CStaffDrawContext& ctx, BeamLayoutHooks& hooks)
{
  if (stemOffset < 0 || chord::TagAt(stream, size_t(stemOffset)) != chord::kStemTag)
    return -1;
  int result = -1;
  int laidOutWith = mode;
  bool settled = false;
  for (int flips = 0; flips <= kMaxFlips && !settled; ++flips) {
    std::optional<size_t> flip;
    result = LayoutOnce(stream, stemOffset, mode, grace, ctx, hooks, flip);
    if (result < 0 || !flip)
      settled = true;
    else
      FlipStem(stream, *flip);
  }
  if (!settled) {
    // Still conflicting after every flip allowed: lay out without flipping.
    std::optional<size_t> none;
    // Mode 1 cannot ask for a flip, so this call ends the conflict; the hook is told this mode and
    // not the one requested.
    laidOutWith = 1;
    result = LayoutOnce(stream, stemOffset, 1, grace, ctx, hooks, none);
  }
  // The stems of the other chords changed: their chords are laid out again
  // on the new line (mode 4 only fits stems to a line already laid out).
  if (result >= 0 && laidOutWith != 4) {
    const BeamGroupMembers group = FindBeamGroup(stream, size_t(stemOffset));
    if (group.head >= 0)
      hooks.BeamGroupLaidOut(group.head, laidOutWith);
  }
  return result;
}

namespace {

struct ViewLine {
  int x0, y0, x1, y1;
  int YAt(int x) const { return LinearInterpolate(x0, y0, x1, y1, x); }
};

// extra lengthens a stem that comes from the far side, so that it crosses the beams it carries.
void DrawBeamedStem(kv::Painter& dc, int x, const ViewLine& line, const uint8_t* stem, const CStaffDrawContext& ctx,
                    kv::Colour colour, bool grace, int extra)
{
  const int d = grace ? ctx.m_nViewSpacing / 2 : ctx.m_nViewSpacing;
  const bool inner = line.x0 + d < x && x < line.x1 - d;
  const int m = grace ? 3 : 6;
  const RECT own = RecordRect(stem);
  int top = 0, bottom = 0;
  if (IsStemUp(stem)) {
    top = line.YAt(x + d / 4);
    bottom = ctx.ScaleY(own.bottom) - d;
    // Away from the group's ends the stem stops a little inside the beam, by 6 percent of the
    // height against a thickness of 13, so its square end does not poke through a sloping edge.
    if (inner)
      top += PercentOf(m, ctx.m_nViewHeight);
    top -= extra;
  } else {
    bottom = line.YAt(x + 1 - d / 4);
    top = ctx.ScaleY(own.top) + d;
    if (inner)
      bottom -= PercentOf(m, ctx.m_nViewHeight);
    bottom += extra;
  }
  // Ordering the two ends keeps the rectangle upright when a short stem makes them cross.
  ctx.FillRect(dc, RECT{x, std::min(top, bottom), x + ctx.m_nViewLineUnit, std::max(top, bottom)}, colour);
}

// Fills one beam with one-pixel lines, from its outer edge towards the first stem's notes. At view
// height 100, level 1 under an up first stem starts 21 below the outer edge and is 13 lines thick.
void DrawBeamLine(kv::Painter& dc, int level, int x1, int x2, const ViewLine& line, bool firstUp,
                  const CStaffDrawContext& ctx, bool grace)
{
  int ya = line.YAt(x1);
  int yb = line.YAt(x2);
  const int lines = PercentOf(grace ? 7 : 13, ctx.m_nViewHeight);
  const int gap = PercentOf(grace ? 4 : 8, ctx.m_nViewHeight);
  const int shift = (firstUp ? level : -level) * (lines + gap);
  ya += shift;
  yb += shift;
  for (int i = 0; i < lines; ++i) {
    ctx.DrawLine(dc, x1, ya, x2, yb);
    ya += firstUp ? 1 : -1;
    yb += firstUp ? 1 : -1;
  }
}

}  // namespace

// Walks the stems from left to right and keeps one open segment per beam level, which is drawn
// once a stem no longer carries that level. Both early returns come before Save, so Save and
// Restore stay paired.
int DrawBeamGroupRecords(kv::Painter& dc, std::span<const uint8_t> stream, int beamOffset,
                         const CStaffDrawContext& ctx, kv::Colour colour, bool grace, bool handles)
{
  RECT view{};
  GetObjectScreenRect(stream.data() + beamOffset, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  const std::optional<BeamLine> staffLine = ReadBeamLine(stream, beamOffset, ctx, grace);
  if (!staffLine)
    return 0;
  const BeamGroupMembers group = CollectStemGroup(stream, chord::kBeamTag, chord::kBeamContTag, kv::LoadU16LE(stream.data(), size_t(beamOffset) + 16));
  const ViewLine line{ctx.ScaleX(staffLine->x0), ctx.ScaleY(staffLine->y0), ctx.ScaleX(staffLine->x1),
                      ctx.ScaleY(staffLine->y1)};
  dc.Save();
  dc.SetTextColour(colour);
  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, colour});
  // front() relies on ReadBeamLine having returned a line, which it does only for a group that has
  // stems.
  const bool firstUp = !IsStemDown(stream.data() + group.stems.front());
  const int hw = CGlyphPainter(ctx).MeasureSymbolWidth(dc, grace ? kGraceHead : kBlackHead);
  const int t = PercentOf(grace ? 7 : 13, ctx.m_nViewHeight);
  const int g = PercentOf(grace ? 4 : 8, ctx.m_nViewHeight);
  const int vu = ctx.m_nViewLineUnit;
  struct Segment {
    int start, end;
  };
  std::vector<Segment> levels;
  for (const size_t offset : group.stems) {
    const uint8_t* stem = stream.data() + offset;
    const int lf = stem[chord::kStemBeamLevels] >> 4;
    const int rt = stem[chord::kStemBeamLevels] & 0x0F;
    const int k = std::max(lf, rt);
    const int x = GetRecordAnchorX(stem, hw, &ctx);
    // A stem from the far side crosses k beams and the k - 1 gaps between them.
    const int extra = IsStemUp(stem) == firstUp ? 0 : (t + g) * k - g;
    DrawBeamedStem(dc, x, line, stem, ctx, colour, grace, extra);
    // A level that starts at this stem reaches one head width to a side that has the beam. After a
    // stem with 0x01, a stem with 0x20 opens level 1 at x - hw and ends it at x, a short stub on
    // its left.
    auto fresh = [&](int i) { return Segment{i < lf ? x - hw : x, i < rt ? x + hw : x}; };
    const int kp = int(levels.size());
    for (int i = 0; i < std::min(kp, k); ++i)
      levels[size_t(i)].end = i < rt ? x + hw : x;
    for (int i = kp; i < k; ++i)
      levels.push_back(fresh(i));
    // The levels this stem lacks end at the stem before it. The extra line unit in the width
    // covers that stem's own thickness.
    for (int i = k; i < kp; ++i) {
      DrawBeamLine(dc, i, levels[size_t(i)].start, levels[size_t(i)].end + vu, line, firstUp, ctx, grace);
      levels[size_t(i)] = fresh(i);
    }
    levels.resize(size_t(std::max(k, 0)));
  }
  // Levels still open after the last stem are drawn here.
  for (size_t i = 0; i < levels.size(); ++i)
    DrawBeamLine(dc, int(i), levels[i].start, levels[i].end + vu, line, firstUp, ctx, grace);
  if (handles) {
    // A beam under down stems is taken by the line's upper edge.
    const int x0 = line.x0 + ctx.m_nViewX, x1 = line.x1 + ctx.m_nViewX;
    const int dy = ctx.m_nViewY - (firstUp ? 0 : t);
    const int y0 = line.y0 + dy, y1 = line.y1 + dy;
    // The null brush leaves the two handle squares as outlines, so the beam stays visible through
    // them.
    dc.SetBrush(kv::Brush{kv::BrushStyle::Null, 0});
    dc.Rectangle(kv::Rect{x0, y0, x0 + 6, y0 + 6});
    dc.Rectangle(kv::Rect{x1 - 5, y1, x1 + 1, y1 + 6});
  }
  dc.Restore();
  return 1;
}
