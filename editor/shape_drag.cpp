/*
 * Lets the user drag notation symbols with the mouse by editing their records in the staff's byte
 * stream. OnDragPress finds the record under the pointer, opens an undo step and remembers the
 * record's offset, kind, handle and starting rectangle in the editor. OnDragMove then changes that
 * record in place by the distance from the last mouse position, with CheckRecordFits limiting how
 * far some kinds may go. OnDragRelease hands the result to the layout or insert routine for that
 * kind, closes the undo step and clears the drag. The three share m_nDragOffset, m_nEditState and
 * m_shapeDrag, work on row 0, and must run in that order. The other functions serve hit testing
 * and the selection of notes under ties and slurs.
 */
#include "editor/shape_drag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "editor/curve_tools.h"
#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "notation/articulations.h"
#include "notation/beams.h"
#include "notation/glyph_painter.h"
#include "notation/bezier.h"
#include "notation/staff_draw_context.h"
#include "notation/page_layout.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "notation/tuplets.h"
#include "notation/barlines.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/multi_part_kinds.h"
#include "score/object_records.h"
#include "score/system_records.h"
#include "score/object_services.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"
#include "score/score_header.h"

namespace {

using namespace shape_drag;

// Overlapping symbols: earlier tags are stronger; a tag not listed beats all.
constexpr std::array<const char*, 17> kHitPriorityTags = {"guch", "temk", "acct", "cres", "ritt", "sfzd",
                                                          "tieb", "tie-", "tupl", "tril", "tri-", "pedd",
                                                          "slur", "slu-", "dyna", "dyn-", "beam"};

constexpr int kCurvePoints = 20;  // four (x, y) words: the curve's control points
constexpr int kSlurGroup = 16;
constexpr int kHairpinKind = 18;  // 1 crescendo, 2 decrescendo

// The tag is the record's first four bytes: read as a little-endian number it is compared with the
// chord:: constants, while IsTag compares the same bytes as text.
uint32_t Tag(const uint8_t* r) { return kv::LoadU32LE(r, 0); }
bool IsTag(const uint8_t* r, const char* tag) { return std::memcmp(r, tag, 4) == 0; }
bool IsChord(const uint8_t* r) { return Tag(r) == chord::kVrteTag || Tag(r) == chord::kGrcnTag; }
// Tags ending in '-' such as "slu-" and "tie-" do not count as continuations here, so loops that
// skip continuations still see them.
bool IsContinuation(const uint8_t* r) { return r[3] == '~' || r[3] == '^'; }
// Records shorter than 16 bytes hold no rectangle; loops over mixed records check the length byte
// before they call this.
Rect16 RectOf(const uint8_t* r) { return Rect16::Load(r + chord::kRectOffset); }
void SetRect(uint8_t* r, const Rect16& rect) { rect.Store(r + chord::kRectOffset); }

// The index in the table is the rank, so a smaller number is stronger: "guch" gives 0 and "beam"
// 16. An unlisted tag gives -1, which is below them all.
int HitRank(const uint8_t* r)
{
  for (size_t i = 0; i < kHitPriorityTags.size(); ++i)
    if (IsTag(r, kHitPriorityTags[i]))
      return int(i);
  return -1;
}

// Right and bottom edges are outside here but inside in ContainsClosed: for a box from 10 to 20, x
// = 20 hits only the closed test. A box without width or height can be hit only by the closed
// test.
bool Contains(const Rect16& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
bool ContainsClosed(const Rect16& r, int x, int y) { return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom; }

// Reads bytes 20 to 35 of the record, so the caller must already know that it is a tie or slur
// long enough to hold them.
std::array<kv::Point, 4> CurveOf(const uint8_t* r)
{
  std::array<kv::Point, 4> p;
  for (int i = 0; i < 4; ++i)
    p[size_t(i)] = {kv::LoadI16LE(r, size_t(kCurvePoints + 4 * i)), kv::LoadI16LE(r, size_t(kCurvePoints + 4 * i + 2))};
  return p;
}

// Coordinates are cut to 16 bits. The record's rectangle is not touched, so whoever moves the
// points has to store a matching one as well.
void StoreCurve(uint8_t* r, const std::array<kv::Point, 4>& p)
{
  for (int i = 0; i < 4; ++i) {
    kv::StoreI16LE(r, size_t(kCurvePoints + 4 * i), int16_t(p[size_t(i)].x));
    kv::StoreI16LE(r, size_t(kCurvePoints + 4 * i + 2), int16_t(p[size_t(i)].y));
  }
}

RECT ToPage(const Rect16& r, POINT16 origin)
{
  return {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
}

// An empty rectangle adds nothing, and a null area means the caller wants no repaint region.
void Join(RECT* area, const RECT& r)
{
  if (!area || r.left >= r.right || r.top >= r.bottom)
    return;
  // An area that is still empty is replaced, not united. Otherwise a cleared {0, 0, 0, 0} joined
  // with {50, 60, 70, 80} would grow to reach back to the page origin.
  if (area->left >= area->right || area->top >= area->bottom) {
    *area = r;
    return;
  }
  area->left = std::min(area->left, r.left);
  area->top = std::min(area->top, r.top);
  area->right = std::max(area->right, r.right);
  area->bottom = std::max(area->bottom, r.bottom);
}

RECT Inflated(RECT r, int d) { return {r.left - d, r.top - d, r.right + d, r.bottom + d}; }

// The whole-symbol kind of a record's tag, -1 when it is not moved whole.
int WholeKind(const uint8_t* r)
{
  static constexpr struct {
    const char* tag;
    int kind;
  } kWhole[] = {{"text", kText},       {"dyns", kDynamics},     {"temp", kTempoWord},
                {"temk", kTempoMarking}, {"guch", kGuitarChord}, {"repe", kRepeatMark},
                {"clef", kClef},       {"tmsg", kTimeSignature}, {"kysg", kKeySignature},
                {"pedd", kMark},       {"barl", kBarline}};
  for (const auto& w : kWhole)
    if (IsTag(r, w.tag))
      return w.kind;
  // The tag in the record has no terminating zero, so it is copied into a C string for the
  // catalogue lookups.
  const char tag[5] = {char(r[0]), char(r[1]), char(r[2]), char(r[3]), 0};
  // Catalogue marks share the one kind kMark; ReinsertMark looks the tag up again at release to
  // learn which tool places the mark.
  if (g_LineMarkCatalogue.FindTag(tag, -1) >= 0 || g_StaffMarkCatalogue.FindTag(tag, -1) >= 0)
    return kMark;
  return -1;
}

// The partner "slu-" of a slur: the continuation with its group word.
int SlurEnd(const StaffRecords& records, int slur)
{
  // The search starts behind the head, so an end record that stood before it would not be found.
  // The first match wins, and -1 means the slur has no end on this staff.
  const int16_t group = kv::LoadI16LE(records.At(slur), kSlurGroup);
  for (int off = records.Next(slur); off >= 0; off = records.Next(off))
    if (IsTag(records.At(off), "slu-") && kv::LoadI16LE(records.At(off), kSlurGroup) == group)
      return off;
  return -1;
}

// The slur anchors follow the moved control points.
void UpdateSlurAnchors(const StaffRecords& records, int slur, int spacing)
{
  uint8_t* head = records.At(slur);
  const Rect16 box = RectOf(head);
  // Anchors are stored relative to the record's own left edge: a start at x 95 with a box that
  // begins at 100 is kept as -5.
  kv::StoreI16LE(head, chord::kAnchorOffset, int16_t(GetSlurStartX(records.Bytes(), slur, spacing) - box.left));
  const int end = SlurEnd(records, slur);
  if (end < 0)
    return;
  uint8_t* tail = records.At(end);
  // An end record too short to hold a rectangle has no left edge to subtract, so its anchor is
  // stored as the staff x itself.
  const int left = tail[chord::kLengthOffset] >= 16 ? RectOf(tail).left : 0;
  kv::StoreI16LE(tail, chord::kAnchorOffset, int16_t(GetSlurEndX(records.Bytes(), slur, spacing) - left));
}

// A beam's or bracket's end heights, kept so that layout and drawing use
// them as they are (a height of 0 would read as none), with the slope nibble
// that follows them.
void StoreEndHeights(uint8_t* r, int left, int right)
{
  kv::StoreI16LE(r, 20, int16_t(left == 0 ? -1 : left));
  kv::StoreI16LE(r, 22, int16_t(right == 0 ? -1 : right));
  // y grows downwards, so ends at 40 and 52 describe a line that falls to the right and give 0x10.
  // The low nibble is kept because TiltBeam reads the beam count from it.
  const uint8_t slope = left < right ? 0x10 : right < left ? 0x20 : 0x00;
  r[chord::kBeamClass] = uint8_t((r[chord::kBeamClass] & 0x0F) | slope);
}

// The beam's line moved at one end by dy: the rectangle and the slope
// nibble that hold it, and its end heights.
bool TiltBeam(std::span<uint8_t> stream, int beam, int handle, int dy, const CStaffDrawContext& ctx, bool grace)
{
  // Both early exits come before the first write, so a result of false leaves the record as it
  // was.
  const std::optional<BeamLine> line = ReadBeamLine(stream, beam, ctx, grace);
  if (!line)
    return false;
  uint8_t* r = stream.data() + beam;
  const BeamGroupMembers group = CollectStemGroup(stream, chord::kBeamTag, chord::kBeamContTag,
                                                  kv::LoadU16LE(r, chord::kGroupHeadId));
  if (group.stems.empty())
    return false;
  // Handle 0 is the left end and 1 the right; the other end keeps its height, and this is what
  // tilts the line.
  int y0 = line->y0 + (handle == 0 ? dy : 0);
  int y1 = line->y1 + (handle == 1 ? dy : 0);
  const int n = r[chord::kBeamClass] & 0x0F;
  const BeamMetrics m = BeamMetrics::For(ctx.m_nHeight, grace);
  const int stack = m.Outer(n - 1) - m.Inner(n - 1);
  const bool firstUp = !IsStemDown(stream.data() + group.stems.front());
  const int upper = std::min(y0, y1), lower = std::max(y0, y1);
  Rect16 box = RectOf(r);
  // The first stem of the group decides the side. With stems up the line is the top edge and the
  // further beams are given room below it: ends at 30 and 36 give a top of 30 and a bottom of 36 +
  // stack + pitch. With stems down the room is added above.
  if (firstUp) {
    box.top = int16_t(upper);
    box.bottom = int16_t(lower + stack + m.Pitch());
  } else {
    box.bottom = int16_t(lower);
    box.top = int16_t(upper - stack - m.Pitch());
  }
  SetRect(r, box);
  StoreEndHeights(r, y0, y1);
  return true;
}

// Walks the stream from its start and keeps the type of the latest chord seen, so the result is
// false when no chord stands before the beam.
bool IsGraceBeam(std::span<const uint8_t> stream, int beam)
{
  // The chord before the beam's first stem.
  int chordTag = 0;
  for (size_t off = 0; off < size_t(beam) && off + 8 <= stream.size();) {
    const uint8_t* r = stream.data() + off;
    if (IsChord(r))
      chordTag = int(Tag(r) == chord::kGrcnTag);
    // A length of zero would keep the walk on the same record for good.
    if (r[chord::kLengthOffset] == 0)
      break;
    off += r[chord::kLengthOffset];
  }
  return chordTag != 0;
}

// How far a slur reaches beyond an end point along its tangent: the span's
// share by the tangent's slope (64-bit: the products overflow 32 bits).
int64_t TangentReach(const std::array<kv::Point, 4>& p, kv::Point end, kv::Point control)
{
  // With ends at x 0 and 100, a level tangent (30, 0) gives 100 * 900 / 4500 = 20, a fifth of the
  // span. A steep one (30, 40) gives 100 * 900 / 12500 = 7.
  const int64_t dx = control.x - end.x, dy = control.y - end.y;
  const int64_t den = (dx * dx + dy * dy) * 5;
  // The divisor is zero when the control point lies on the end point; there is no tangent then and
  // the reach is 0. The result is negative when the curve's last point lies left of its first.
  return den ? int64_t(p[3].x - p[0].x) * dx * dx / den : 0;
}

constexpr size_t kTupletPlacement = 29;  // bit 7: the bracket lies below the notes

// The barline column with this key on every staff of row 0's system goes
// into x order, the measures are numbered again (the key becomes the new
// left) and the measures on both sides of it are solved.
void FinishBarlineDrag(CScoreEditor& editor, int16_t key, int newLeft)
{
  // Row 0 itself is sent from staff to staff here, so its position is noted first and restored
  // before the final layout, which takes an offset in the home staff's stream.
  ScoreBuffer* score = editor.m_pScore;
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
  const int home = GetStaffIndex(score, 0);
  // The records are fetched anew on each call because row 0 stands on a different staff from one
  // loop pass to the next and moving a record changes the stream.
  const auto barlineOnRow0 = [&](int16_t k) {
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    for (int off = records.Next(0); off >= 0; off = records.Next(off))
      if (IsTag(records.At(off), "barl") && kv::LoadI16LE(records.At(off), ConstBarlineRecordView::kXCopy) == k)
        return off;
    return -1;
  };
  // This pass still finds the column by its old key, so it has to come before SyncSystemRecords;
  // the later searches use the new left. GoToPosition fails behind the system's last staff, which
  // ends the loop.
  for (int staff = 0; GoToPosition(score, 0, part, page, system, staff, 0, false); ++staff)
    if (const int off = barlineOnRow0(key); off > 0)
      ObjectServices().MoveRecordToXOrder(editor, 0, off);
  GoToPosition(score, 0, part, page, system, home, 0, false);
  SyncSystemRecords(score, part);
  for (int staff = 0; GoToPosition(score, 0, part, page, system, staff, 0, false); ++staff) {
    const int off = barlineOnRow0(int16_t(newLeft));
    if (off <= 0)
      continue;
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    int before = -1;
    // The record just before the barline lies in the measure on its left, which makes it the
    // handle for solving that measure.
    for (int o = records.Next(0); o >= 0 && o < off; o = records.Next(o))
      before = o;
    if (before > 0)
      SolveMeasureAt(score, 0, before);
    // The barline is searched for again because solving the left measure may have shifted the
    // offsets behind it.
    SolveMeasureAt(score, 0, barlineOnRow0(int16_t(newLeft)));
  }
  GoToPosition(score, 0, part, page, system, home, 0, false);
  if (const int off = barlineOnRow0(int16_t(newLeft)); off > 0)
    editor.RelayoutBarline(off);
}

// Gives the offset that LayoutBeamGroup is started from, or -1 when the beam's group has no stems,
// which callers test before they lay it out.
int FirstStemOfBeam(std::span<const uint8_t> stream, int beam)
{
  const BeamGroupMembers group =
      CollectStemGroup(stream, chord::kBeamTag, chord::kBeamContTag, kv::LoadU16LE(stream.data() + beam, chord::kGroupHeadId));
  return group.stems.empty() ? -1 : int(group.stems.front());
}

}  // namespace

// Turns a height into a step number, with 128 at y = h and larger numbers above it. One step is an
// eighth of h, rounded to the nearest whole unit.
int StepFromY(int h, int y)
{
  const int d = h - y;
  const int unit = (h + 4) >> 3;
  // Below h = 4 the unit rounds down to zero and would be divided by, so the result is the middle
  // step.
  if (unit <= 0)
    return 128;
  const int half = unit >> 1;
  // Half a unit is added away from zero so that both directions round alike. With h = 32 the unit
  // is 4: y = 22 gives (10 + 2) / 4 = 3 and step 131, and y = 42 gives step 125.
  const int step = d > 0 ? (d + half) / unit : d < 0 ? (d - half) / unit : 0;
  return step + 128;
}

// Looks at the whole row and returns the offset of the strongest symbol under the point, or -1.
// Boxes are compared, not drawn shapes.
int HitTestObject(CScoreEditor& editor, int row, kv::Point& point)
{
  ScopedCurrentScore current(editor.m_pEngine);
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, row);
  if (!records)
    return -1;
  const POINT16 origin = editor.GetStaffTopLeft(row);
  // The caller's point is changed as well: after the call it is relative to the staff's top left.
  point.x -= origin.x;
  point.y -= origin.y;
  int best = -1, bestRank = 0;
  for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    if (!r || r[chord::kLengthOffset] < 16 || IsContinuation(r))
      continue;
    const Rect16 box = RectOf(r);
    if (box.right < box.left || !Contains(box, point.x, point.y))
      continue;
    const int rank = HitRank(r);
    // With equal ranks the later record wins, because the comparison includes equality. The test
    // on best is needed since bestRank starts at 0, which would shut out a first hit of a higher
    // rank.
    if (best < 0 || rank <= bestRank) {
      best = off;
      bestRank = rank;
    }
  }
  return best;
}

// Returns the staff x from which chords count as lying under the slur: its first point, moved left
// along the tangent.
int GetSlurStartX(std::span<const uint8_t> stream, int slur, int lineSpacing)
{
  const std::array<kv::Point, 4> p = CurveOf(stream.data() + slur);
  int x = p[0].x;
  // The reach is held between 0 and four line spacings. With a spacing of 10, a reach of 20 moves
  // a start at 100 to 80, and a reach of 55 is cut to 40.
  if (p[0].x < p[1].x)
    x = int(p[0].x - std::clamp<int64_t>(TangentReach(p, p[0], p[1]), 0, 4 * int64_t(lineSpacing)));
  // Out of the chord it falls into.
  for (size_t off = 0; off + 16 <= stream.size();) {
    const uint8_t* r = stream.data() + off;
    if (r[chord::kLengthOffset] == 0)
      break;
    if (IsChord(r)) {
      const Rect16 box = RectOf(r);
      // SelectSpannedNotes takes chords whose anchor lies beyond this x, so a start inside a
      // chord's box steps out to its left. For a box from 80 to 92, x = 85 becomes 79.
      if (box.left <= x && x < box.right)
        return box.left - 1;
    }
    off += r[chord::kLengthOffset];
  }
  return x;
}

int GetSlurEndX(std::span<const uint8_t> stream, int slur, int lineSpacing)
{
  const std::array<kv::Point, 4> p = CurveOf(stream.data() + slur);
  // When the last control point is not left of the end, the curve does not arrive from the left,
  // and the end point is used without an extension.
  if (p[2].x >= p[3].x)
    return p[3].x;
  // Has an upper limit of four line spacings like the start; the test for g > 0 below takes the
  // place of the lower one.
  const int64_t g = std::min<int64_t>(TangentReach(p, p[3], p[2]), 4 * int64_t(lineSpacing));
  return g > 0 ? int(p[3].x + g) : p[3].x;
}

// Clears the selection flag on the row and adds the symbols concerned to the repaint area. The
// result is one more than the number of symbols counted, so 1 means that nothing counted was
// selected or that the row has no records.
int DeselectStaff(CScoreEditor& editor, int row, RECT* area)
{
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, row);
  if (!records)
    return 1;
  const POINT16 origin = editor.GetStaffTopLeft(row);
  int count = 0;
  for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
    uint8_t* r = records.At(off);
    if (!(r[chord::kFlagsOffset] & 1))
      continue;
    r[chord::kFlagsOffset] &= uint8_t(~1);
    // The flag is already cleared at this point; continuations, "vrte" chords and records without
    // a rectangle are just left out of the count and the area.
    if (IsContinuation(r) || Tag(r) == chord::kVrteTag || r[chord::kLengthOffset] < 16)
      continue;
    Join(area, ToPage(RectOf(r), origin));
    ++count;
  }
  editor.m_nSelCount = 0;
  return count + 1;
}

// Selects the two notes a tie joins, or the chords that lie under a slur. Returns the number
// selected plus one, so a missing row or curve gives 1.
int SelectSpannedNotes(CScoreEditor& editor, int row, int curve, RECT* area)
{
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, row);
  if (!records || !records.At(curve))
    return 1;
  const POINT16 origin = editor.GetStaffTopLeft(row);
  CStaffDrawContext ctx;
  ctx.Init(editor, row, nullptr);
  editor.m_nSelCount = 0;
  int count = 0;
  const uint8_t* s = records.At(curve);
  // A note is repainted through the rectangle of its chord, so the flagged record and the one that
  // supplies the area may differ.
  const auto select = [&](uint8_t* r, int chordOffset) {
    r[chord::kFlagsOffset] |= 1;
    if (chordOffset >= 0)
      Join(area, ToPage(RectOf(records.At(chordOffset)), origin));
    ++count;
    ++editor.m_nSelCount;
  };
  // A tie record stands behind the note it belongs to, so the last note passed is the one to
  // select. From a "tieb" the walk goes on to the "tie-" with the same id and selects that note
  // too; starting on a "tie-" selects its one note.
  if (IsTag(s, "tieb") || IsTag(s, "tie-")) {
    const int16_t id = kv::LoadI16LE(s, chord::kTieId);
    const bool fromHead = IsTag(s, "tieb");
    int lastChord = -1, lastNote = -1;
    bool started = false;
    for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
      uint8_t* r = records.At(off);
      if (IsChord(r))
        lastChord = off;
      else if (Tag(r) == chord::kNoteTag)
        lastNote = off;
      // The test on started keeps an earlier "tie-" that carries the same id from being taken for
      // this tie's end.
      const bool here = off == curve || (started && fromHead && IsTag(r, "tie-") && kv::LoadI16LE(r, chord::kTieId) == id);
      if (!here)
        continue;
      started = true;
      if (lastNote >= 0)
        select(records.At(lastNote), lastChord);
      if (IsTag(r, "tie-"))
        break;
    }
  } else {
    const int x0 = GetSlurStartX(records.Bytes(), curve, ctx.m_nSpacing);
    const int x1 = GetSlurEndX(records.Bytes(), curve, ctx.m_nSpacing);
    bool inSpan = false;
    for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
      uint8_t* r = records.At(off);
      if (Tag(r) == chord::kVrteTag) {
        const int anchor = kv::LoadI16LE(r, chord::kAnchorOffset) + RectOf(r).left;
        if (!inSpan && anchor > x0)
          inSpan = true;
        // Relies on chords standing in x order: the first one past the end closes the span. With
        // x0 = 79 and x1 = 200, anchors at 80, 150 and 200 are selected and 201 stops the walk.
        if (inSpan && anchor > x1)
          break;
        if (inSpan)
          select(r, off);
      } else if (inSpan && Tag(r) == chord::kStemTag) {
        // Stems inside the span take the flag but do not add to the count or the repaint area.
        r[chord::kFlagsOffset] |= 1;
      }
    }
  }
  return count + 1;
}

// Tests the dragged record at the rectangle now stored in the stream, so callers store the new
// place first. Returns 1 when it fits. Otherwise it returns 0 and gives in shift the x distance
// that would correct it, where 0 means that there is no correction.
int CheckRecordFits(CScoreEditor& editor, int* shift)
{
  if (shift)
    *shift = 0;
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  const int d = editor.m_nDragOffset;
  if (!records || d <= 0 || !records.At(d))
    return 1;
  const uint8_t* dragged = records.At(d);
  const Rect16 box = RectOf(dragged);
  const Rect16 press = editor.m_shapeDrag.press;
  const int width = records.StaffRect().right - records.StaffRect().left;
  // These kinds take up horizontal room and may not overlap one another or a barline. A clef with
  // the top bit of byte 16 set is exempt and is tested against the staff edges alone.
  const bool spaced = IsChord(dragged) || IsTag(dragged, "kysg") || IsTag(dragged, "tmsg") ||
                      (IsTag(dragged, "clef") && !(dragged[16] & 0x80));
  if (spaced) {
    bool overlapLeft = false;
    int best = 0;
    for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
      const uint8_t* c = records.At(off);
      if (off == d) {
        if (overlapLeft) {
          if (shift)
            *shift = best;
          return 0;
        }
        continue;
      }
      if (!(IsChord(c) || IsTag(c, "clef") || IsTag(c, "kysg") || IsTag(c, "tmsg") || IsTag(c, "barl")))
        continue;
      const Rect16 other = RectOf(c);
      // Stream order stands for left and right: records before the dragged one must end left of
      // its box, and later ones must begin right of it.
      if (off < d) {
        const int e = other.right;
        if (e < box.left)
          continue;
        if (!shift)
          return 0;
        // A neighbour that already reached the place where the drag began leaves no gap to use, so
        // the shift goes back to the pressed position.
        if (e >= press.left) {
          *shift = press.left - box.left;
          return 0;
        }
        // Puts the box one unit past the neighbour. If the neighbour ends at 40, the box starts at
        // 38 and the press was at 60, the shift is 3 and the box starts at 41. With several
        // overlaps the largest shift counts.
        best = overlapLeft ? std::max(best, e - box.left + 1) : e - box.left + 1;
        overlapLeft = true;
      } else {
        const int e = other.left;
        if (e < 0)
          continue;
        if (box.right < e)
          break;
        // The mirrored case: with a neighbour at 80, a box dragged to 75..85 and a press at
        // 60..70, the shift is 80 - 85 - 1 = -6, which gives 69..79.
        if (shift)
          *shift = press.right < e ? e - box.right - 1 : press.right - box.right;
        return 0;
      }
    }
  }
  int a = box.left, b = box.right;
  // A barline is held inside the staff by its anchor x and not by the edges of its box.
  if (!spaced && IsTag(dragged, "barl"))
    a = b = kv::LoadI16LE(dragged, chord::kAnchorOffset) + box.left;
  if (a < 0) {
    if (shift)
      *shift = -a;
    return 0;
  }
  // For these kinds the left edge alone has to stay inside the staff: with a width of 500, a left
  // edge at 503 gives a shift of -4 to 499. Other kinds are held by their right edge.
  if (spaced || IsTag(dragged, "text")) {
    if (a >= width) {
      if (shift)
        *shift = width - 1 - a;
      return 0;
    }
    return 1;
  }
  if (b >= width) {
    if (shift)
      *shift = width - b - 1;
    return 0;
  }
  return 1;
}

// Tries the candidates in a fixed order: ties and slurs, then the other symbols in stream order,
// then whole tuplets. Returns 1 when a drag has begun; until then the state stays armed.
int OnDragPress(CScoreEditor& editor, int x, int y, RECT* area, int tolerance)
{
  if (editor.m_nEditState == kOff || !editor.m_pScore)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  CScoreEditor::ShapeDrag& drag = editor.m_shapeDrag;
  editor.m_nEditState = kArmed;
  // The tuplet style is a setting and not part of one drag, so it is carried over the reset.
  const int tupletStyle = drag.tupletStyle;
  drag = {};
  drag.tupletStyle = tupletStyle;
  drag.lastX = x;
  drag.lastY = y;
  drag.tolerance = std::max(1, tolerance);
  if (area)
    *area = {};
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!records)
    return 0;
  const POINT16 origin = editor.GetStaffTopLeft(0);
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  const int tol = drag.tolerance;
  const int sx = x - origin.x, sy = y - origin.y;  // staff-relative press
  // The reach is a square around the point, not a circle.
  const auto near = [&](int px, int py, int reach) { return std::abs(px - sx) <= reach && std::abs(py - sy) <= reach; };
  int found = -1;

  // Ties and slurs first: a control point, else the curve itself.
  for (int off = records.Next(0); off >= 0 && found < 0; off = records.Next(off)) {
    const uint8_t* r = records.At(off);
    const bool slur = IsTag(r, "slur");
    // A "tie-" record counts as a curve of its own only when bit 0 of byte 18 is set.
    const bool tie = IsTag(r, "tieb") || (IsTag(r, "tie-") && (r[18] & 1));
    if ((!slur && !tie) || r[chord::kLengthOffset] < chord::kTieLength)
      continue;
    const std::array<kv::Point, 4> p = CurveOf(r);
    // A slur can be taken at its four control points, but a tie only at the two inner ones, so
    // dragging cannot pull a tie's ends off its notes.
    for (int i = 0; i < 4 && found < 0; ++i)
      if ((slur || i == 1 || i == 2) && near(p[size_t(i)].x, p[size_t(i)].y, tol)) {
        editor.m_nEditState = kHandle;
        drag.handle = i;
        found = off;
      }
    if (found < 0 && ContainsClosed(RectOf(r), sx, sy)) {
      int t = ctx.m_nLineUnit;
      // The reach follows the staff size and is wider for slurs. A line unit of 4 gives 5 * 5 = 25
      // and a reach of 12 for a slur, 5 * 3 = 15 and 6 for a tie. It does not drop below 4 or
      // below the tolerance.
      t = 5 * (slur ? t + t / 4 : t - t / 4);
      const int reach = std::max({t / 4 < 2 || 2 * (t / 4) == 4 ? 4 : 2 * (t / 4), tol});
      CurvePoints c;
      for (size_t i = 0; i < 4; ++i)
        c.pts[i] = p[i];
      if (HitTestBezier({sx, sy}, c, reach)) {
        editor.m_nEditState = kWhole;
        found = off;
      }
    }
    if (found >= 0) {
      // The step opens before the selection changes: Undo gives it back too.
      editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
      drag.kind = slur ? kSlur : kTie;
      Join(area, ToPage(RectOf(r), origin));
      // The old selection has to go first, because SelectSpannedNotes sets flags but does not
      // clear those left from before.
      DeselectStaff(editor, 0, area);
      SelectSpannedNotes(editor, 0, off, area);
    }
  }

  // Then every other record in stream order.
  bool graceChord = false;
  for (int off = records.Next(0); off >= 0 && found < 0; off = records.Next(off)) {
    uint8_t* r = records.At(off);
    if (r[chord::kLengthOffset] < 16 || IsContinuation(r))
      continue;
    if (IsChord(r))
      graceChord = Tag(r) == chord::kGrcnTag;
    const Rect16 box = RectOf(r);
    if (IsTag(r, "dyna")) {
      // A crescendo is closed on its left and a decrescendo on its right. The handles are numbered
      // from the open end's top over the closed point to the open end's bottom, as ReshapeHairpin
      // expects.
      const bool crescendo = r[kHairpinKind] == 1;
      const int closed = crescendo ? box.left : box.right;
      const int open = crescendo ? box.right : box.left;
      const int mid = (box.top + box.bottom) / 2;
      const kv::Point handles[3] = {{open, box.top}, {closed, mid}, {open, box.bottom}};
      for (int i = 0; i < 3 && found < 0; ++i)
        if (near(handles[i].x, handles[i].y, tol)) {
          editor.m_nEditState = kHandle;
          drag.handle = i;
          found = off;
        }
      Rect16 n = box;
      n.Normalize();
      // A hairpin without width would divide by zero in the slope below.
      if (found < 0 && ContainsClosed(n, sx, sy) && open != closed) {
        // k is the slope of the upper arm, and the lower arm is its mirror image around mid.
        // Closed at x 100, open at 200 and y from 40 to 60 give k = -0.1; at x 150 the arms lie at
        // 45 and 55, and a tolerance of 3 accepts 3 units either way.
        const double k = double(box.top - mid) / double(open - closed);
        const double along = double(sx - closed) * k;
        const double reach = 2.0 * tol / 3.0 + 1.0;
        if (std::abs(sy - mid - along) <= reach || std::abs(along + (sy - mid)) <= reach) {
          editor.m_nEditState = kWhole;
          found = off;
        }
      }
      if (found >= 0)
        drag.kind = kHairpin;
    } else if (IsTag(r, "tril")) {
      const int hy = box.bottom - ctx.m_nSpacing / 2;
      // Where a short trill brings both ends within reach, the left one is taken.
      if (near(box.left, hy, tol) || near(box.right, hy, tol)) {
        editor.m_nEditState = kHandle;
        drag.handle = near(box.left, hy, tol) ? 0 : 1;
        found = off;
      } else if (ContainsClosed(box, sx, sy)) {
        editor.m_nEditState = kWhole;
        found = off;
      }
      if (found >= 0)
        drag.kind = kTrill;
    } else if (Tag(r) == chord::kBeamTag) {
      // A beam is taken at its ends only. A press on its middle goes on to the records that
      // follow.
      const std::optional<BeamLine> line = ReadBeamLine(records.Bytes(), off, ctx, IsGraceBeam(records.Bytes(), off));
      const int reach = std::max(ctx.m_nSpacing, tol);
      if (line && (near(line->x0, line->y0, reach) || near(line->x1, line->y1, reach))) {
        editor.m_nEditState = kHandle;
        drag.handle = near(line->x0, line->y0, reach) ? 0 : 1;
        drag.kind = kBeam;
        found = off;
      }
    } else if (Tag(r) == chord::kStemTag) {
      Rect16 hit = box;
      if (r[chord::kStemBeamLevels]) {
        // The beamed end belongs to the beam's handles; a grace stem is
        // shorter and gives up half as much.
        const int cut = (graceChord ? 1 : 2) * ctx.m_nSpacing;
        // An upward stem meets its beam at the top and a downward one at the bottom, so the cut is
        // made on that side.
        if (r[chord::kStemFlags] & chord::kStemUp)
          hit.top = int16_t(hit.top + cut);
        else
          hit.bottom = int16_t(hit.bottom - cut);
      }
      if (ContainsClosed(hit, sx, sy)) {
        // The chord the stem belongs to is dragged.
        int chordOffset = -1;
        for (int c = records.Next(0); c >= 0 && c < off; c = records.Next(c))
          if (IsChord(records.At(c)))
            chordOffset = c;
        if (chordOffset > 0) {
          editor.m_nEditState = kWhole;
          drag.kind = kChord;
          found = chordOffset;
        }
      }
    } else if (Tag(r) == chord::kTupletTag && !(drag.tupletStyle & 2) && r[chord::kLengthOffset] >= chord::kTupletLength) {
      // The bracket's ends, a line spacing either way.
      const TupletBracketEnds e = GetTupletBracketEnds(r, ctx, drag.tupletStyle);
      const int reach = std::max(ctx.m_nSpacing, tol);
      if (near(e.x0, e.y0, reach) || near(e.x1, e.y1, reach)) {
        editor.m_nEditState = kHandle;
        drag.handle = near(e.x0, e.y0, reach) ? 0 : 1;
        drag.kind = kTupletBracket;
        found = off;
      }
    } else if (const int kind = WholeKind(r); kind >= 0) {
      if (ContainsClosed(box, sx, sy)) {
        editor.m_nEditState = kWhole;
        drag.kind = kind;
        found = off;
      }
    }
    // For a stem the offset found is its chord, so the rectangle is read from the record found and
    // not from r.
    if (found >= 0)
      Join(area, ToPage(RectOf(records.At(found)), origin));
  }

  // Last, a tuplet as a whole.
  for (int off = records.Next(0); off >= 0 && found < 0; off = records.Next(off)) {
    // A tuplet's box can cover the notes under it, so it is tried after the other symbols have had
    // their chance.
    const uint8_t* r = records.At(off);
    if (Tag(r) == chord::kTupletTag && ContainsClosed(RectOf(r), sx, sy)) {
      editor.m_nEditState = kWhole;
      drag.kind = kTuplet;
      found = off;
      Join(area, ToPage(RectOf(r), origin));
    }
  }

  if (found < 0) {
    editor.m_nEditState = kArmed;
    drag.kind = -1;
    return 0;
  }
  // A barline moves with its column on every staff of the system.
  if (drag.kind != kSlur && drag.kind != kTie)
    editor.BeginUndoStep(drag.kind == kBarline ? CScoreEditor::kScopeSystem : CScoreEditor::kScopeStaffSnapshot);
  editor.m_nDragOffset = found;
  drag.staff = editor.GetPackedAddress(0);
  // The starting rectangle is the place CheckRecordFits sends the record back to when neighbours
  // leave no room.
  drag.press = RectOf(records.At(found));
  return 1;
}

namespace {

// Moves the dragged record by (dx, dy) and corrects it by the fit shift; the
// stored mouse x takes the shift too. False when it does not fit and no
// shift helps (the record stays moved).
bool MoveWithFit(CScoreEditor& editor, uint8_t* r, int dx, int dy, bool applyShift = true)
{
  // The new rectangle is stored before the test because CheckRecordFits reads it from the stream.
  Rect16 box = RectOf(r);
  box.Offset(dx, dy);
  SetRect(r, box);
  int shift = 0;
  if (CheckRecordFits(editor, &shift))
    return true;
  if (shift == 0)
    return false;
  if (applyShift) {
    box.Offset(shift, 0);
    SetRect(r, box);
  } else {
    // Without applyShift the box stays where the mouse put it and the anchor takes up the
    // correction; OnDragMove asks for this for text.
    kv::StoreI16LE(r, chord::kAnchorOffset, int16_t(kv::LoadI16LE(r, chord::kAnchorOffset) + shift));
  }
  editor.m_shapeDrag.lastX += shift;
  return true;
}

// A hairpin handle moved: 0 the open end's top, 1 the closed point, 2 the
// open end's bottom. Past the other end the hairpin turns round.
void ReshapeHairpin(uint8_t* r, int& handle, int dx, int dy)
{
  // closed and open are references into box, so the moves below change its left or right edge,
  // whichever the hairpin's direction selects.
  Rect16 box = RectOf(r);
  bool crescendo = r[kHairpinKind] == 1;
  int16_t& closed = crescendo ? box.left : box.right;
  int16_t& open = crescendo ? box.right : box.left;
  (handle == 1 ? closed : open) = int16_t((handle == 1 ? closed : open) + dx);
  if (handle == 0)
    box.top = int16_t(box.top + dy);
  else if (handle == 2)
    box.bottom = int16_t(box.bottom + dy);
  // If the open end of a crescendo 100..200 is pulled to 90, the box becomes 90..100 and the kind
  // a decrescendo. The open end is still the one under the mouse, so the handle keeps its number.
  if (box.right < box.left) {
    r[kHairpinKind] = crescendo ? 2 : 1;
    std::swap(box.left, box.right);
  }
  if (box.bottom < box.top) {
    // Turns 0 into 2 and 2 into 0, so the mouse keeps hold of the same arm; the closed point stays
    // 1.
    handle = 2 - handle;
    std::swap(box.top, box.bottom);
  }
  SetRect(r, box);
}

// A trill end moved: 0 the left, 1 the right; never narrower than least.
void ReshapeTrill(uint8_t* r, int& handle, int dx, int least)
{
  // If the left end of 100..140 is dragged by 50, the ends cross: the box becomes 140..150 and the
  // handle 1. With least = 16 it is then widened on the right to 140..156.
  Rect16 box = RectOf(r);
  (handle == 0 ? box.left : box.right) = int16_t((handle == 0 ? box.left : box.right) + dx);
  if (box.right < box.left) {
    handle = 1 - handle;
    std::swap(box.left, box.right);
  }
  // Never narrower than the trill sign.
  if (box.right - box.left < least)
    box.right = int16_t(box.left + least);
  SetRect(r, box);
}

// The chord at offset and its group move by dx.
void MoveChordGroup(const StaffRecords& records, int chordOffset, int dx, POINT16 origin, RECT* area)
{
  // The group is the run of records behind the chord, up to the next chord or the first tag not
  // named below. Notes, ties and tuplets are passed over without change so that the walk can reach
  // the stems and beams behind them.
  for (int off = chordOffset; off >= 0; off = records.Next(off)) {
    uint8_t* r = records.At(off);
    const uint32_t tag = Tag(r);
    if (off != chordOffset && IsChord(r))
      break;
    if (tag == chord::kVrteTag || tag == chord::kGrcnTag || tag == chord::kStemTag) {
      Rect16 box = RectOf(r);
      box.Offset(dx, 0);
      SetRect(r, box);
      Join(area, ToPage(box, origin));
    } else if (tag == chord::kBeamTag) {
      // The beam's head record stands in the group of its first chord, so moving that chord moves
      // the beam's left edge alone.
      Rect16 box = RectOf(r);
      box.left = int16_t(box.left + dx);
      SetRect(r, box);
    } else if (tag == chord::kBeamContTag) {
      // Only the last continuation marks the beam's right end, for example index 2 of a count of
      // 3. The chords in between leave the beam's box as it is.
      if (r[chord::kGroupContIndex] + 1 >= r[chord::kGroupContCount]) {
        const uint16_t id = kv::LoadU16LE(r, chord::kGroupContId);
        // The head stands further back in the stream, outside this group, so the row is searched
        // from its start for the matching id.
        for (int h = records.Next(0); h >= 0; h = records.Next(h)) {
          uint8_t* head = records.At(h);
          if (Tag(head) == chord::kBeamTag && kv::LoadU16LE(head, chord::kGroupHeadId) == id) {
            Rect16 box = RectOf(head);
            box.right = int16_t(box.right + dx);
            SetRect(head, box);
          }
        }
      }
    } else if (tag != chord::kNoteTag && tag != chord::kTieStartTag && tag != chord::kTieEndTag &&
               tag != chord::kTupletTag && tag != chord::kTupletContTag) {
      break;
    }
  }
}

}  // namespace

// Applies one mouse step to the dragged record and collects the old and new places in area.
// Returns 0 when there is no drag or the step was not taken.
int OnDragMove(CScoreEditor& editor, int x, int y, RECT* area)
{
  if (area)
    *area = {};
  if (editor.m_nDragOffset == CScoreEditor::kNoDrag || !editor.m_pScore)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  CScoreEditor::ShapeDrag& drag = editor.m_shapeDrag;
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  uint8_t* r = records ? records.At(editor.m_nDragOffset) : nullptr;
  if (!r)
    return 0;
  const POINT16 origin = editor.GetStaffTopLeft(0);
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  // The distance runs from the last position taken and not from the press, because the record
  // already holds the earlier steps.
  const int dx = x - drag.lastX, dy = y - drag.lastY;
  const bool whole = editor.m_nEditState == kWhole;
  switch (drag.kind) {
    case kChord: {
      if (!whole || dx == 0)
        return 0;
      // The fit is found on the chord record alone, then the group follows.
      const Rect16 before = RectOf(r);
      int shift = 0;
      Rect16 moved = before;
      moved.Offset(dx, 0);
      // CheckRecordFits reads the stream, so the chord is moved for the test and then put back;
      // MoveChordGroup adds the final distance to the original place.
      SetRect(r, moved);
      const int fits = CheckRecordFits(editor, &shift);
      SetRect(r, before);
      if (!fits && shift == 0)
        return 0;
      MoveChordGroup(records, editor.m_nDragOffset, dx + (fits ? 0 : shift), origin, area);
      drag.lastX = x + (fits ? 0 : shift);
      drag.lastY = y;
      return 1;
    }
    case kSlur:
    case kTie: {
      std::array<kv::Point, 4> p = CurveOf(r);
      // Dragged as a whole, a curve moves up and down only, so its ends stay at the same x over
      // the notes.
      if (whole) {
        if (dy == 0)
          return 0;
        for (kv::Point& q : p)
          q.y += dy;
      } else {
        const size_t h = size_t(drag.handle);
        p[h].x += dx;
        p[h].y += dy;
        // An end point takes its neighbouring control point along, which keeps the direction in
        // which the curve leaves that end.
        if (h == 0) {
          p[1].x += dx;
          p[1].y += dy;
        } else if (h == 3) {
          p[2].x += dx;
          p[2].y += dy;
        }
        // Ends that have crossed are exchanged together with their control points so that point 0
        // stays the left one. The handle becomes 3 - handle and follows the same point.
        if (p[3].x < p[0].x) {
          std::swap(p[0], p[3]);
          std::swap(p[1], p[2]);
          drag.handle = 3 - drag.handle;
        }
      }
      StoreCurve(r, p);
      // A Bezier curve stays within the hull of its control points, so the box around the four
      // points also holds the curve.
      Rect16 box;
      box.SetInverted();
      for (const kv::Point& q : p)
        box.UnionRect(RECT{q.x, q.y, q.x, q.y});
      Join(area, ToPage(RectOf(r), origin));
      SetRect(r, box);
      // Needs the new points and the new box in the stream already, since the anchors are worked
      // out from the one and stored relative to the other.
      if (drag.kind == kSlur)
        UpdateSlurAnchors(records, editor.m_nDragOffset, ctx.m_nSpacing);
      // Moving an end can bring other chords under the curve, so the selection is made again at
      // each step.
      DeselectStaff(editor, 0, area);
      SelectSpannedNotes(editor, 0, editor.m_nDragOffset, area);
      Join(area, Inflated(ToPage(box, origin), ctx.m_nSpacing));
      break;
    }
    case kHairpin:
    case kTrill:
      if (whole) {
        if (!MoveWithFit(editor, r, dx, dy))
          return 0;
      } else {
        Join(area, ToPage(RectOf(r), origin));
        if (drag.kind == kHairpin)
          ReshapeHairpin(r, drag.handle, dx, dy);
        else
          ReshapeTrill(r, drag.handle, dx, CGlyphPainter(ctx).GlyphWidth(TrillGlyph(r[marking::kKind])));
      }
      break;
    case kBeam: {
      // A beam end moves vertically only; its x belongs to the stem.
      if (dy == 0)
        return 0;
      const bool grace = IsGraceBeam(records.Bytes(), editor.m_nDragOffset);
      Join(area, Inflated(ToPage(RectOf(r), origin), ctx.m_nSpacing));
      if (!TiltBeam(records.Bytes(), editor.m_nDragOffset, drag.handle, dy, ctx, grace))
        return 0;
      const int stem = FirstStemOfBeam(records.Bytes(), editor.m_nDragOffset);
      if (stem >= 0)
        editor.LayoutBeamGroup(stem, 4);
      // The stems follow the line: the chords around them are repainted.
      const StaffRecords now = StaffRecords::OfRow(editor.m_pScore, 0);
      if (uint8_t* beam = now.At(editor.m_nDragOffset)) {
        Join(area, Inflated(ToPage(RectOf(beam), origin), ctx.m_nSpacing));
        const BeamGroupMembers group = CollectStemGroup(now.Bytes(), chord::kBeamTag, chord::kBeamContTag,
                                                        kv::LoadU16LE(beam, chord::kGroupHeadId));
        for (size_t s : group.stems)
          Join(area, Inflated(ToPage(RectOf(now.At(int(s))), origin), ctx.m_nSpacing));
      }
      break;
    }
    case kTupletBracket: {
      if (dy == 0)
        return 0;
      Join(area, Inflated(ToPage(RectOf(r), origin), ctx.m_nSpacing));
      TupletBracketEnds e = GetTupletBracketEnds(r, ctx, drag.tupletStyle);
      (drag.handle == 0 ? e.y0 : e.y1) += dy;
      // Both heights are stored, also for the end that was not dragged, so from here on the
      // bracket keeps fixed heights on both sides.
      StoreEndHeights(r, e.y0, e.y1);
      // The box holds the line with room for the hooks on one side and the
      // number on the other.
      const bool below = (r[kTupletPlacement] & 0x80) != 0;
      Rect16 box = RectOf(r);
      // With ends at 40 and 46, a spacing of 8 and a height of 32, a bracket above the notes gets
      // the box 8..54, and one below them 32..78.
      box.top = int16_t(std::min(e.y0, e.y1) - (below ? ctx.m_nSpacing : ctx.m_nHeight));
      box.bottom = int16_t(std::max(e.y0, e.y1) + (below ? ctx.m_nHeight : ctx.m_nSpacing));
      SetRect(r, box);
      break;
    }
    case kBarline: {
      if (!whole || dx == 0)
        return 0;
      // The fit is found on this staff's barline; the column follows.
      const Rect16 before = RectOf(r);
      Rect16 moved = before;
      moved.Offset(dx, 0);
      SetRect(r, moved);
      int shift = 0;
      const int fits = CheckRecordFits(editor, &shift);
      // Put back before the loop so that this barline moves by d once, like the others in its
      // column.
      SetRect(r, before);
      if (!fits && shift == 0)
        return 0;
      const int d = dx + (fits ? 0 : shift);
      // The key stays the same while the mouse moves, although the rectangles change; at release
      // FinishBarlineDrag uses it to find the column again.
      const int16_t key = kv::LoadI16LE(r, ConstBarlineRecordView::kXCopy);
      ForEachStaffOfEditSystem(editor, [&](int, RowStaff& staff) {
        uint8_t* barline = FindBarlineWithKey(staff.stream, key);
        if (!barline)
          return;
        const POINT16 at{int16_t(staff.ctx.m_nStaffX), int16_t(staff.ctx.m_nStaffY)};
        Rect16 box = RectOf(barline);
        Join(area, ToPage(box, at));
        box.Offset(d, 0);
        SetRect(barline, box);
        Join(area, ToPage(box, at));
      });
      drag.lastX = x + (fits ? 0 : shift);
      drag.lastY = y;
      return 1;
    }
    case kTuplet: {
      if (!whole || dy == 0)
        return 0;
      // The words at 20 and 22 are the end heights. A height of 0 means none and stays so, while a
      // real one that lands on 0 is stored as -1: 5 moved by -5 becomes -1.
      for (size_t w : {size_t(20), size_t(22)}) {
        const int v = kv::LoadI16LE(r, w);
        if (v != 0)
          kv::StoreI16LE(r, w, int16_t(v + dy == 0 ? -1 : v + dy));
      }
      Join(area, ToPage(RectOf(r), origin));
      if (!MoveWithFit(editor, r, 0, dy))
        return 0;
      break;
    }
    case kClef:
    case kTimeSignature:
    case kKeySignature:
      // Signatures and clefs slide along the staff only, so vertical movement is dropped.
      if (dx == 0)
        return 0;
      Join(area, ToPage(RectOf(r), origin));
      if (!MoveWithFit(editor, r, dx, 0))
        return 0;
      break;
    default:
      if (dx == 0 && dy == 0)
        return 0;
      Join(area, ToPage(RectOf(r), origin));
      // For text the last argument is false, so a fit shift goes into the anchor and not into the
      // box.
      if (!MoveWithFit(editor, r, dx, dy, drag.kind != kText))
        return 0;
      break;
  }
  Join(area, ToPage(RectOf(r), origin));
  // The bracket yields just the fit shift. From 100 to 110 with a shift of -3, MoveWithFit leaves
  // lastX at 97, and the result is 110 + (97 - 100) = 107: the box and lastX have both advanced by
  // 7.
  drag.lastX = x + (drag.lastX - (x - dx));  // keeps a fit shift taken above
  drag.lastY = y;
  return 1;
}

// Settles a dropped chord: its group is laid out, its curves follow, and then the records go into
// x order. Returns 0 when the offset is not a chord or the layout fails.
int FinishChordDrag(CScoreEditor& editor)
{
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  const int chordOffset = editor.m_nDragOffset;
  if (!records || chordOffset <= 0 || !records.At(chordOffset) || !IsChord(records.At(chordOffset)))
    return 0;
  if (editor.LayoutNoteGroup(chordOffset, 4) < 0)
    return 0;
  // Its ties and the slurs over it follow the chord before it changes place.
  {
    CStaffDrawContext ctx;
    ctx.Init(editor, 0, nullptr);
    const int chords[] = {chordOffset};
    LayoutStaffCurves(StaffRecords::OfRow(editor.m_pScore, 0).Bytes(), ctx, chords);
  }
  // The chord may now stand at another offset, so chordOffset is not used below this call.
  const int end = ObjectServices().MoveRecordToXOrder(editor, 0, chordOffset);
  (void)end;
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(editor.m_pScore, 0, 0, -1);
  // The slurs follow their chords into x order.
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  // Moving one slur record changes the offsets of others, so the walk starts over after each move
  // and ends with a pass that moves nothing.
  for (bool moved = true; moved;) {
    moved = false;
    const StaffRecords now = StaffRecords::OfRow(editor.m_pScore, 0);
    for (int off = now.Next(0); off >= 0 && !moved; off = now.Next(off))
      if ((IsTag(now.At(off), "slur") || IsTag(now.At(off), "slu-")) &&
          ObjectServices().MoveRecordToXOrder(editor, 0, off) > 0)
        moved = true;
  }
  return 1;
}

namespace {

// A beam dragged to a new slope takes the tuplets on its stems along: their
// stored heights go and they are laid out from the beam again.
void RelayoutTupletsOnBeam(CScoreEditor& editor, int beam, const CStaffDrawContext& ctx)
{
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  if (!records.At(beam))
    return;
  const std::span<uint8_t> stream = records.Bytes();
  const BeamGroupMembers group = CollectStemGroup(stream, chord::kBeamTag, chord::kBeamContTag,
                                                  kv::LoadU16LE(records.At(beam), chord::kGroupHeadId));
  // A tuplet sits right behind its first stem: within the length of a stem
  // with its beam and tuplet records.
  constexpr int kNearStem = 92;
  bool any = false;
  for (int off = records.Next(0); off >= 0; off = records.Next(off)) {
    uint8_t* r = records.AtKind(off, kKindTupl, ConstGroupHeadRecordView::kTupletSize);
    // For a stem at offset 400, tuplet records from 401 to 492 belong to it.
    if (!r || std::none_of(group.stems.begin(), group.stems.end(),
                           [&](size_t stem) { return off > int(stem) && off - int(stem) <= kNearStem; }))
      continue;
    // A stored height of 0 reads as none, so the layout works the heights out from the beam
    // instead of keeping the old ones.
    kv::StoreI16LE(r, ConstGroupHeadRecordView::kLayoutA, 0);
    kv::StoreI16LE(r, ConstGroupHeadRecordView::kLayoutB, 0);
    RelayoutTupletRecord(stream, off, ctx);
    any = true;
  }
  if (any)
    RelayoutStaffTuplets(stream, ctx);
}

// A line mark, staff mark or pedal line dropped: its own tool's Edit Shape
// step puts it in place (a line's end record follows its head).
void ReinsertMark(CScoreEditor& editor, const uint8_t* r, const RECT& box)
{
  // Pedal lines are tested before the catalogues, and a tag found in neither catalogue leaves the
  // record where it was dropped.
  const char tag[5] = {char(r[0]), char(r[1]), char(r[2]), char(r[3]), 0};
  if (IsTag(r, "pedd")) {
    editor.InsertPedalMark(kMark, box);
  } else if (const int line = g_LineMarkCatalogue.FindTag(tag, -1); line >= 0) {
    editor.InsertLineMark(g_LineMarkCatalogue.GetEntry(line)->toolId, box);
  } else if (const int mark = g_StaffMarkCatalogue.FindTag(tag, -1); mark >= 0) {
    // A staff mark is placed by a point, so it gets just the corner of the box, while the line
    // tools take the whole box.
    editor.InsertStaffMark(g_StaffMarkCatalogue.GetEntry(mark)->toolId, box.left, box.top);
  }
}

}  // namespace

// Finishes the drag that OnDragPress began. A result of 0 means there was none; otherwise the drag
// is closed and 1 returned, even if the record can no longer be found.
int OnDragRelease(CScoreEditor& editor, RECT* area)
{
  if (area)
    *area = {};
  if (editor.m_nDragOffset == CScoreEditor::kNoDrag || !editor.m_pScore)
    return 0;
  ScopedCurrentScore current(editor.m_pEngine);
  CScoreEditor::ShapeDrag& drag = editor.m_shapeDrag;
  const StaffRecords records = StaffRecords::OfRow(editor.m_pScore, 0);
  const POINT16 origin = editor.GetStaffTopLeft(0);
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  const int offset = editor.m_nDragOffset;
  if (uint8_t* r = records ? records.At(offset) : nullptr) {
    // The box is copied in page coordinates before the switch, since the tools called there may
    // rearrange the stream that r points into.
    const RECT box = ToPage(RectOf(r), origin);
    Join(area, Inflated(box, ctx.m_nSpacing));
    switch (drag.kind) {
      case kChord:
        FinishChordDrag(editor);
        break;
      case kBeam: {
        const int stem = FirstStemOfBeam(records.Bytes(), offset);
        // The beam group is laid out first because the tuplets below take their place from the
        // finished beam.
        if (stem >= 0)
          editor.LayoutBeamGroup(stem, 4);
        RelayoutTupletsOnBeam(editor, offset, ctx);
        break;
      }
      case kSlur:
        // The tool's Edit Shape step gives the end record the new curve
        // and puts both in x order.
        InsertSlur(editor, kLegatoTool, box);
        DeselectStaff(editor, 0, area);
        break;
      case kTie:
        InsertTie(editor, kTieTool, box.left, box.top);
        DeselectStaff(editor, 0, area);
        break;
      case kTupletBracket: {
        // The bracket keeps the heights it was given; its chords follow.
        CBeamGroup group(&editor, 0, offset, chord::kTupletTag);
        group.Normalize();
        group.Update(4);
        break;
      }
      case kTuplet:
        editor.InsertTuplet(kTuplet, box);
        break;
      case kMark:
        ReinsertMark(editor, r, box);
        // Pedal lines are heard: the mirror follows.
        CurrentPointEditCallbacks().SyncNoteSpanToMidi(editor.m_pScore, 0, 0, -1);
        break;
      case kBarline:
        // The record still holds its old key next to the new left edge, and FinishBarlineDrag
        // needs both: one to find the column, the other to renumber it.
        FinishBarlineDrag(editor, kv::LoadI16LE(r, ConstBarlineRecordView::kXCopy), RectOf(r).left);
        Join(area, Inflated(box, ctx.m_nHeight * 4));
        break;
      case kHairpin:
        // The kind is read from the record because dragging one end past the other may have turned
        // the hairpin round since the press.
        editor.InsertHairpin(r[kHairpinKind] == 1 ? 16504 : 16505, box);
        break;
      case kTrill:
        editor.InsertTrill(kTrill, box);
        break;
      // The signature's tool places it again: where it does not fit, it
      // goes back to its place from before the drag.
      case kClef:
        editor.InsertClef(kClef, box.left, box.top);
        break;
      case kKeySignature:
        editor.InsertKeySignature(kKeySignature, box.left, box.top);
        break;
      case kTimeSignature:
        editor.InsertTimeSignature(kTimeSignature, box.left, box.top);
        break;
      default:
        ObjectServices().MoveRecordToXOrder(editor, 0, offset);
        // Dynamics and tempo words are heard: the mirror follows.
        CurrentPointEditCallbacks().SyncNoteSpanToMidi(editor.m_pScore, 0, 0, -1);
        break;
    }
  }
  // Reset whatever the switch did, so that later moves are ignored and the next press finds the
  // armed state.
  editor.m_nDragOffset = CScoreEditor::kNoDrag;
  editor.m_nEditState = kArmed;
  drag.kind = -1;
  drag.handle = -1;
  // Closes the step opened in OnDragPress, after the layout and insert calls, so that their
  // changes are undone together with the drag.
  editor.EndUndoStep(1);
  return 1;
}
