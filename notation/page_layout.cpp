/*
 * Brings the stored geometry of a staff or a page up to date from its records. ForEachStaffOfPage
 * goes from score to part, page, system and staff blocks and hands each staff's stream, context
 * and neighbour distances to a visitor. LayoutScorePage sends each staff through
 * LayoutStaffStream, then the barlines, then the tempo marks. Inside a staff the order is signs,
 * chords, dynamics, tuplets, curves, since later passes read boxes written by earlier ones.
 * StaffLayoutHooks lends the chord layout its collision, beam and tuplet work on the same stream.
 */
#include "notation/page_layout.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "notation/barlines.h"
#include "notation/beams.h"
#include "notation/chord_collision.h"
#include "notation/curves.h"
#include "notation/dynamics.h"
#include "notation/glyph_painter.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/signatures.h"
#include "platform/core/bytes.h"
#include "notation/tuplets.h"
#include "platform/core/block_table.h"
#include "score/chord_record.h"
#include "score/object_kinds.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/store_limits.h"
#include "score/structure_tables.h"
#include "score/system_view.h"

namespace {

// Null unless the block is live and holds at least size bytes, so a caller may read a whole record
// of that size from the result.
uint8_t* BlockBytes(kv::BlockId id, size_t size)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  if (!table.IsLive(id) || table.Size(id) < size)
    return nullptr;
  return table.Data(id);
}

// The hooks of a staff laid out on its own: stems stay where they are, beams
// are laid out in the stream, neighbours come from the system.
class StaffLayoutHooks : public NoteGroupLayoutHooks, public BeamLayoutHooks {
 public:
  // Keeps a reference to ctx, so the context has to outlive the hooks.
  StaffLayoutHooks(std::span<uint8_t> stream, const CStaffDrawContext& ctx, std::optional<int> above,
                   std::optional<int> below)
      : m_stream(stream), m_ctx(ctx), m_above(above), m_below(below)
  {
  }
  // LayoutBeamGroup gets no grace argument and uses this flag, so it has to be set before each
  // chord is laid out.
  void SetGrace(bool grace) { m_grace = grace; }
  int CollisionShift(int stemOffset, bool grace, int x, int& previousStem, int& lastStep) override
  {
    return ComputeChordCollisionShift(m_stream, stemOffset, grace, x, previousStem, lastStep, m_ctx,
                                      Notation().overlapNotes);
  }
  void LayoutBeamGroup(int stemOffset, int beamMode) override
  {
    LayoutBeamGroupRecords(m_stream, stemOffset, beamMode, m_grace, m_ctx, *this);
  }
  void RelayoutTuplet(int tupletOffset) override { RelayoutTupletRecord(m_stream, tupletOffset, m_ctx); }
  void StemDone(int) override {}
  std::optional<int> NeighbourStaffOffset(int direction) override { return direction > 0 ? m_below : m_above; }

 private:
  std::span<uint8_t> m_stream;
  const CStaffDrawContext& m_ctx;
  std::optional<int> m_above;
  std::optional<int> m_below;
  bool m_grace = false;
};

}  // namespace

namespace {

constexpr uint32_t kSlurTag = kv::FourCC("slur");
constexpr uint32_t kSlurEndTag = kv::FourCC("slu-");

// The latest records passed in the stream walk; -1 until one is met.
struct NoteAt {
  int note = -1;
  int stem = -1;
  int chord = -1;
};

// A slur whose four points are all zero has never been shaped.
bool IsShapedCurve(const uint8_t* record)
{
  // Four points of two 16-bit coordinates make 16 bytes.
  for (size_t i = 0; i < 16; ++i)
    if (record[kCurvePoints + i] != 0)
      return true;
  return false;
}

}  // namespace

// Ties lie between the head centres of their notes; a half across a system
// break runs to the staff's end, or from after the staff's leading signs.
// Slurs arch over their chords, except shaped ones when their shapes are kept.
int LayoutStaffCurves(std::span<uint8_t> stream, const CStaffDrawContext& ctx, std::span<const int> chords,
                      bool ties, SlurLayout slurLayout)
{
  const bool all = chords.empty();
  const auto named = [&](int chordOffset) {
    return all || std::find(chords.begin(), chords.end(), chordOffset) != chords.end();
  };
  int laid = 0;
  std::vector<std::pair<int, NoteAt>> tieRecords;  // tie records with the note before them
  std::vector<int> slurs;
  NoteAt last;
  int leadRight = -1;  // right edge of the last clef, key or time signature
  std::vector<std::pair<int, int>> tieEnds;  // "tie-" offset, leading signs' right edge before it
  // Collects first, lays out afterwards: a tie belongs to the last note before it, and a start tie
  // needs its end, which lies further on.
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (chord::IsChordTag(tag))
      last.chord = int(at);
    else if (tag == chord::kStemTag)
      last.stem = int(at);
    else if (tag == chord::kNoteTag)
      last.note = int(at);
    else if (tag == kv::FourCC("clef") || tag == kv::FourCC("kysg") || tag == kv::FourCC("tmsg"))
      leadRight = RecordRect(stream.data() + at).right;
    else if ((tag == chord::kTieStartTag || tag == chord::kTieEndTag) && length >= 40) {
      tieRecords.emplace_back(int(at), last);
      if (tag == chord::kTieEndTag)
        tieEnds.emplace_back(int(at), leadRight);
    } else if (tag == kSlurTag && length >= 40)
      slurs.push_back(int(at));
    at += size_t(length);
  }
  // The staff origin is added, as it is to the x values used for ties across a system break, so
  // both ends share one scale.
  auto centre = [&](const NoteAt& n) {
    const kv::Point p = GetNoteHeadCentre(stream.data() + n.note, stream.data() + n.stem, ctx);
    return kv::Point{p.x + ctx.m_nStaffX, p.y + ctx.m_nStaffY};
  };
  std::vector<bool> done(tieRecords.size(), false);
  for (size_t i = 0; i < tieRecords.size(); ++i) {
    const auto& [offset, note] = tieRecords[i];
    if (!ties || done[i] || note.note < 0 || note.stem < 0)
      continue;
    const uint8_t* record = stream.data() + offset;
    const uint16_t id = kv::LoadU16LE(record, 16);
    // Every tie record carries bit 0; the note's tie bits tell whether this
    // one crosses a system break (0x10/0x20 leaving, 0x01/0x02 arriving).
    const uint8_t noteTies = stream[size_t(note.note) + chord::kNoteTies];
    // The fourth tag letter tells a start ('b') from an end. With bit 0 set, a start whose note
    // has 0x10 crosses, as 0x10 & 0x30 is not zero; an end on a note with just that bit does not,
    // as 0x10 & 0x03 is zero.
    const bool across = (record[18] & 0x01) && (noteTies & (record[3] == 'b' ? 0x30 : 0x03)) != 0;
    const kv::Point p = centre(note);
    if (record[3] == 'b') {
      const bool below = (stream[size_t(note.note) + chord::kNoteTies] & 0x40) != 0 ||
                         (stream[size_t(note.note) + chord::kNoteTies] & 0x10) != 0;
      // The first later end record with the same id is the partner.
      size_t partner = i + 1;
      while (partner < tieRecords.size() &&
             !(stream[size_t(tieRecords[partner].first) + 3] == '-' &&
               kv::LoadU16LE(stream.data(), size_t(tieRecords[partner].first) + 16) == id))
        ++partner;
      if (partner < tieRecords.size() && !across && tieRecords[partner].second.note >= 0) {
        if (!named(note.chord) && !named(tieRecords[partner].second.chord))
          continue;
        ++laid;
        LayoutTieCurveRecords(stream, offset, tieRecords[partner].first, p.x, p.y,
                              centre(tieRecords[partner].second).x, below, ctx);
        // The pair is laid out once; its end record is then skipped when the loop reaches it.
        done[partner] = true;
      } else if (across && named(note.chord)) {
        ++laid;
        LayoutTieCurveRecords(stream, offset, -1, p.x, p.y, ctx.m_nStaffX + ctx.m_nWidth, below, ctx);
      }
    } else if (across && named(note.chord)) {
      ++laid;
      const bool below = (stream[size_t(note.note) + chord::kNoteTies] & 0x01) != 0;
      int lead = -1;
      for (const auto& [end, right] : tieEnds)
        if (end == offset)
          lead = right;
      // With staff x 100, spacing 8 and signs ending at 40 the half starts at 148; with no signs
      // before it, at 100.
      const int x0 = lead >= 0 ? ctx.m_nStaffX + ctx.m_nSpacing + lead : ctx.m_nStaffX;
      LayoutTieCurveRecords(stream, -1, offset, x0, p.y, p.x, below, ctx);
    }
    done[i] = true;
  }
  for (int slur : slurs) {
    if (slurLayout == SlurLayout::KeepShapes && IsShapedCurve(stream.data() + slur))
      continue;
    const uint16_t id = kv::LoadU16LE(stream.data(), size_t(slur) + 16);
    // The search starts at the slur itself and ends at the first end record with its id, whether
    // or not the slur is then shaped.
    for (size_t at = size_t(slur); at < stream.size();) {
      const int length = chord::RecordLengthAt(stream, at);
      if (length <= 0)
        break;
      if (chord::TagAt(stream, at) == kSlurEndTag && kv::LoadU16LE(stream.data(), at + 16) == id) {
        if (all) {
          // A chord counts as covered when its offset lies between the slur's start and end
          // records, so stream order alone decides.
          laid += ShapeSlurRecords(stream, slur, int(at), 0, nullptr, ctx) >= 0;
        } else if (std::any_of(chords.begin(), chords.end(),
                               [&](int c) { return c > slur && c < int(at); })) {
          // The slur keeps its side: below when its middle points bulge down.
          const uint8_t* r = stream.data() + slur;
          // Compares sums of y, which grows downward: ends 10 + 10 and middle points 16 + 16 give
          // 32 > 20, so side 1. Equal sums give -1.
          const int ends = kv::LoadI16LE(r, kCurvePoints + 2) + kv::LoadI16LE(r, kCurvePoints + 14);
          const int middle = kv::LoadI16LE(r, kCurvePoints + 6) + kv::LoadI16LE(r, kCurvePoints + 10);
          laid += ShapeSlurRecords(stream, slur, int(at), middle > ends ? 1 : -1, nullptr, ctx) >= 0;
        }
        break;
      }
      at += size_t(length);
    }
  }
  return laid;
}

// Runs several walks over the stream instead of one, so that a pass finds the whole staff finished
// by the pass before. Each walk steps by record length and stops at zero or less, since a zero
// length would never advance.
int LayoutStaffStream(std::span<uint8_t> stream, const CStaffDrawContext& ctx, std::optional<int> above,
                      std::optional<int> below, SlurLayout slurLayout)
{
  StaffLayoutHooks hooks(stream, ctx, above, below);
  int count = 0;
  // Clefs and signatures keep their left edges and take their sizes.
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    // Read before the relayout call rewrites the rectangle.
    const int left = RecordRect(stream.data() + at).left;
    if (tag == signature::kClefTag)
      RelayoutClefRecord(stream, int(at), left, ctx);
    else if (tag == signature::kKeyTag)
      ComputeKeySignatureRecordRect(stream, int(at), left, ctx);
    else if (tag == signature::kTimeTag)
      ComputeTimeSignatureRecordRect(stream, int(at), left, ctx);
    else if (tag == barline::kRepeatMarkTag && length >= barline::kRepeatMarkLength)
      RelayoutRepeatMarkRecord(stream.data() + at, ctx);
    else if (tag == words::kTempoTag && length >= words::kLength)
      RelayoutTempoWordRecord(stream.data() + at, ctx);
    at += size_t(length);
  }
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (chord::IsChordTag(tag)) {
      hooks.SetGrace(tag == chord::kGrcnTag);
      // beamMode stays at its default of 1; only the window comes from the notation settings.
      NoteGroupLayoutOptions options;
      options.accidentalWindow = Notation().accidentalWindow;
      if (LayoutNoteGroupRecords(stream, int(at), ctx, hooks, options) >= 0)
        ++count;
    }
    at += size_t(length);
  }
  // Dynamics after the chords: sf and sfz move beside their laid-out stems.
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length <= 0)
      break;
    if (chord::TagAt(stream, at) == words::kDynamicsTag)
      RelayoutDynamicsRecord(stream, int(at), ctx);
    at += size_t(length);
  }
  // The hook placed tuplets while later chords still had their old boxes, so all are laid out
  // again once every chord stands.
  RelayoutStaffTuplets(stream, ctx);
  // Last, because ties take their ends from the heads and stems laid out above.
  LayoutStaffCurves(stream, ctx, {}, true, slurLayout);
  return count;
}

namespace {

// One staff of a page as the page walk finds it: its stream and context,
// its place in the system, the distances to its neighbours' tops and the
// reach of its barlines (staff scale).
struct PageStaff {
  int index = 0;
  std::span<uint8_t> stream;
  CStaffDrawContext ctx;
  std::optional<int> above, below;
  // Both are measured from this staff's top, so a bottom above it is negative.
  std::optional<int> aboveBottom, belowTop;
};

// Calls visit for every staff of every system of the page, top down; false
// when the score has no such page.
bool ForEachStaffOfPage(ScoreBuffer* score, PageRef ref, const std::function<void(PageStaff&)>& visit)
{
  if (!score || ref.part < 0 || ref.page < 0)
    return false;
  const ConstScoreView view(score);
  if (ref.part >= view.PartCount())
    return false;
  const uint8_t* part = BlockBytes(view.Part(ref.part), kPartRecordSize);
  if (!part || ref.page >= ConstPartView(part).PageCount())
    return false;
  const uint8_t* page = BlockBytes(ConstPartView(part).Page(ref.page), kPageRecordSize);
  if (!page)
    return false;
  StaffTypeTable types(ScoreView(score).StaffTypes());
  for (int s = 0; s < ConstPageView(page).SystemCount(); ++s) {
    uint8_t* system = BlockBytes(ConstPageView(page).System(s), kSystemRecordSize);
    // A system or staff whose block is missing is passed over; the walk still reports the page as
    // found.
    if (!system)
      continue;
    const ConstSystemView sys(system);
    StaffList list(SystemView(system).StaffList());
    // A system without a list of its own uses the part's default one.
    if (!list.IsSet())
      list = StaffList(const_cast<uint8_t*>(ConstPartView(part).DefaultStaffList()));
    // Gathered before the visits because a staff needs the next one's rectangle. A missing staff
    // keeps a null slot, so indices still match the staff list.
    std::vector<uint8_t*> staves;
    std::vector<int> tops;
    std::vector<int> bottoms;
    for (int i = 0; i < sys.StaffCount(); ++i) {
      uint8_t* staff = BlockBytes(sys.Staff(i), size_t(ConstStaffHeadView::kHeadSize));
      staves.push_back(staff);
      tops.push_back(staff ? ConstStaffHeadView(staff).Rect().top : 0);
      bottoms.push_back(staff ? ConstStaffHeadView(staff).Rect().bottom : 0);
    }
    for (size_t i = 0; i < staves.size(); ++i) {
      if (!staves[i])
        continue;
      const kv::BlockId id = sys.Staff(int(i));
      const StaffHeadView head(staves[i]);
      StaffFrameFacts facts;
      head.Rect().ToRect(facts.frame);
      // A staff past the list's end, or with a type past the table or without lines, keeps the
      // defaults of facts.
      if (int(i) < list.Count()) {
        const int type = list.Entry(int(i)).StaffType();
        if (type < types.Count() && types.Lines(type) > 0) {
          facts.lines = types.Lines(type);
          facts.fixedSpacing = types.Third(type);
        }
      }
      PageStaff staff;
      staff.index = int(i);
      staff.ctx.InitFromFacts(facts, nullptr);
      // The subtraction cannot wrap, as BlockBytes has checked the head's size. Used is held to
      // 0..room: with room 500, -3 becomes 0 and 600 becomes 500.
      const size_t room = kv::BlockTable::Global().Size(id) - size_t(ConstStaffHeadView::kHeadSize);
      const size_t used = std::min(size_t(std::max<int>(head.Used(), 0)), room);
      staff.stream = std::span<uint8_t>(head.Stream(), used);
      // With tops 100 and 180 and the upper bottom at 132, the lower staff gets above 80 and
      // aboveBottom -48, the upper one below and belowTop 80. A missing neighbour leaves them
      // empty, without looking further.
      if (i > 0 && staves[i - 1]) {
        staff.above = tops[i] - tops[i - 1];
        staff.aboveBottom = bottoms[i - 1] - tops[i];
      }
      if (i + 1 < staves.size() && staves[i + 1]) {
        staff.below = tops[i + 1] - tops[i];
        staff.belowTop = tops[i + 1] - tops[i];
      }
      visit(staff);
    }
  }
  return true;
}

// Every tempo mark of the staff that stands where layout put it, from its
// left edge; on the system's first staff, which shows the measure numbers,
// once its barlines are laid out. A mark the user dragged keeps its place.
void RelayoutStaffTempoMarks(const PageStaff& staff, int measureOffset)
{
  for (size_t at = 0; at < staff.stream.size();) {
    const int length = chord::RecordLengthAt(staff.stream, at);
    if (length <= 0)
      break;
    uint8_t* record = staff.stream.data() + at;
    if (chord::TagAt(staff.stream, at) == kTemkTag && length >= CTemkObj::kSize &&
        TempoMarkStandsWhereLaidOut(record, staff.ctx)) {
      // The stream goes along only for the first staff; others pass an empty span.
      RelayoutTempoMarkingRecord(record, staff.ctx, RecordRect(record).left, true,
                                 staff.index == 0 ? staff.stream : std::span<uint8_t>{}, measureOffset);
    }
    at += size_t(length);
  }
}

}  // namespace

int LayoutScorePage(ScoreBuffer* score, PageRef ref, SlurLayout slurLayout)
{
  // Tested here because the offset is read before ForEachStaffOfPage checks for a null score.
  const int measureOffset = score ? ConstScoreView(score).MeasureOffset() : 0;
  int count = 0;
  const bool found = ForEachStaffOfPage(score, ref, [&](PageStaff& staff) {
    count += LayoutStaffStream(staff.stream, staff.ctx, staff.above, staff.below, slurLayout);
    LayoutStaffBarlines(staff.stream, staff.ctx, staff.aboveBottom, staff.belowTop);
    RelayoutStaffTempoMarks(staff, measureOffset);
  });
  return found ? count : -1;
}

int RelayoutPageTempoMarks(ScoreBuffer* score, PageRef ref)
{
  const int measureOffset = score ? ConstScoreView(score).MeasureOffset() : 0;
  // Runs no chord or barline layout, so it relies on barlines already in place.
  const bool found =
      ForEachStaffOfPage(score, ref, [&](PageStaff& staff) { RelayoutStaffTempoMarks(staff, measureOffset); });
  return found ? 0 : -1;
}
