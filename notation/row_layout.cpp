/*
 * Opens the staff under a cursor row as a stream of records and runs the note-group and beam
 * layouts on it. OpenRowStaff gathers the stream, the draw context and the distances to the
 * neighbouring staves; the layout functions then wrap these in RowLayoutHooks, through which the
 * record-level code calls back. The stream is a view into the staff's own block, not a copy, so
 * layouts write straight into the score. ForEachStaffOfEditSystem opens the staves of the edit
 * cursor's system one by one in the same way, using row 3.
 */
#include "notation/row_layout.h"

#include <algorithm>
#include <optional>
#include <span>

#include "notation/beams.h"
#include "notation/chord_collision.h"
#include "notation/glyph_painter.h"
#include "notation/tuplets.h"
#include "notation/note_group_layout.h"
#include "notation/staff_draw_context.h"
#include "platform/core/block_table.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/multi_part_kinds.h"
#include "score/score_header.h"
#include "score/score_session_core.h"
#include "score/staff_head_view.h"
#include "score/row_walk.h"
#include "score/score_view.h"
#include "score/system_view.h"

namespace {

// One object serves both hook interfaces, so a beam layout started from a note group reports back
// to the same staff. It holds references, so the context and the staff must outlive it.
class RowLayoutHooks : public NoteGroupLayoutHooks, public BeamLayoutHooks {
 public:
  RowLayoutHooks(ScoreSessionCore& context, int row, RowStaff& staff) : m_context(context), m_row(row), m_staff(staff)
  {
  }
  // Set before the layout starts, from the tag of the chord concerned; LayoutBeamGroup passes it
  // on.
  bool grace = false;
  int CollisionShift(int stemOffset, bool isGrace, int x, int& previousStem, int& lastStep) override
  {
    return ComputeChordCollisionShift(m_staff.stream, stemOffset, isGrace, x, previousStem, lastStep, m_staff.ctx,
                                      Notation().overlapNotes);
  }
  void LayoutBeamGroup(int stemOffset, int beamMode) override
  {
    LayoutBeamGroupRecords(m_staff.stream, stemOffset, beamMode, grace, m_staff.ctx, *this);
  }
  void RelayoutTuplet(int tupletOffset) override
  {
    RelayoutTupletRecord(m_staff.stream, tupletOffset, m_staff.ctx);
    // Its new box may stack it over another tuplet, or free it.
    RelayoutStaffTuplets(m_staff.stream, m_staff.ctx);
  }
  void StemDone(int) override {}
  // A positive direction asks for the staff below, anything else for the one above. The result is
  // empty where there is no such staff.
  std::optional<int> NeighbourStaffOffset(int direction) override
  {
    return direction > 0 ? m_staff.below : m_staff.above;
  }
  // The group is addressed through the cursor row rather than the stream, which is why the context
  // and row are kept. Mode 1 skips the normalizing, but the update follows in every mode.
  void BeamGroupLaidOut(int beamOffset, int mode) override
  {
    CBeamGroup group(&m_context, m_row, beamOffset, chord::kBeamTag);
    if (mode != 1)
      group.Normalize();
    group.Update(4);
  }

 private:
  ScoreSessionCore& m_context;
  int m_row;
  RowStaff& m_staff;
};

// The chord record that holds the stem: the last chord before it.
int ChordOfStem(std::span<const uint8_t> stream, int stemOffset)
{
  int chord = -1;
  for (size_t at = 0; at < stream.size() && int(at) < stemOffset;) {
    const int length = chord::RecordLengthAt(stream, at);
    // A length of zero or less would keep the walk from advancing.
    if (length <= 0)
      break;
    if (chord::IsChordTag(chord::TagAt(stream, at)))
      chord = int(at);
    at += size_t(length);
  }
  return chord;
}

}  // namespace

// Empty when there is no score, when the row has no staff or system block, or when the staff's
// block is too small for its head.
std::optional<RowStaff> OpenRowStaff(ScoreSessionCore& context, int row)
{
  ScoreBuffer* score = context.m_pScore;
  if (!score)
    return std::nullopt;
  uint8_t* staff = CursorBlock(score, row, kLevelStaff);
  const uint8_t* system = CursorBlock(score, row, kLevelSystem);
  if (!staff || !system)
    return std::nullopt;
  const ConstStaffHeadView head(staff);
  const ConstSystemView sys(system);
  const int index = GetStaffIndex(score, row);
  const kv::BlockTable& table = kv::BlockTable::Global();
  const size_t blockSize = table.Size(sys.Staff(index));
  if (blockSize < size_t(ConstStaffHeadView::kHeadSize))
    return std::nullopt;
  const size_t room = blockSize - size_t(ConstStaffHeadView::kHeadSize);
  RowStaff out;
  // The used length in the head is held within the block: a negative one gives an empty stream,
  // and 500 with room for 300 gives 300.
  out.stream = std::span<uint8_t>(staff + ConstStaffHeadView::kHeadSize,
                                  std::min(size_t(std::max<int>(head.Used(), 0)), room));
  out.ctx.Init(context, row, nullptr);
  out.index = index;
  out.measureOffset = ConstScoreView(score).MeasureOffset();
  auto topOf = [&](int i) -> std::optional<int> {
    if (i < 0 || i >= sys.StaffCount() || !table.IsLive(sys.Staff(i)))
      return std::nullopt;
    return ConstStaffHeadView(table.Data(sys.Staff(i))).Rect().top;
  };
  // Distances run from top to top and are positive when the staves follow each other down the
  // page. Tops of 100, 180 and 260 give the middle staff 80 both ways; the first staff has no
  // above and the last no below.
  const int top = head.Rect().top;
  if (auto t = topOf(index - 1))
    out.above = top - *t;
  if (auto t = topOf(index + 1))
    out.below = *t - top;
  return out;
}


int LayoutNoteGroupOnRow(ScoreSessionCore& context, int row, int chordOffset, int beamMode)
{
  ScopedCurrentScore current(context.m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(context, row);
  // The offset is tested against the stream's length alone, so the caller must pass the start of a
  // record.
  if (!staff || chordOffset < 0 || size_t(chordOffset) >= staff->stream.size())
    return -1;
  RowLayoutHooks hooks(context, row, *staff);
  hooks.grace = chord::TagAt(staff->stream, size_t(chordOffset)) == chord::kGrcnTag;
  NoteGroupLayoutOptions options;
  options.beamMode = beamMode;
  options.accidentalWindow = Notation().accidentalWindow;
  return LayoutNoteGroupRecords(staff->stream, chordOffset, staff->ctx, hooks, options);
}

int LayoutBeamGroupOnRow(ScoreSessionCore& context, int row, int stemOffset, int mode)
{
  ScopedCurrentScore current(context.m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(context, row);
  if (!staff || stemOffset < 0 || size_t(stemOffset) >= staff->stream.size())
    return -1;
  RowLayoutHooks hooks(context, row, *staff);
  // The grace state is read from the chord that owns the stem. Without one the group is laid out
  // as a normal one.
  const int chordOffset = ChordOfStem(staff->stream, stemOffset);
  hooks.grace = chordOffset >= 0 && chord::TagAt(staff->stream, size_t(chordOffset)) == chord::kGrcnTag;
  return LayoutBeamGroupRecords(staff->stream, stemOffset, mode, hooks.grace, staff->ctx, hooks);
}

int ForEachStaffOfEditSystem(ScoreSessionCore& context, const std::function<void(int, RowStaff&)>& fn)
{
  SessionScope scope(&context);
  ScoreBuffer* score = context.m_pScore;
  // Row 0 needs to stand on a system at least; a staff need not be chosen.
  if (!score || GetCursorLevel(score, 0) < kLevelSystem)
    return 0;
  // Row 3 does the walking, so the edit cursor in row 0 stays where it is.
  RowPositionGuard guard(score, 3);
  if (SeekPart(score, 3, GetPartIndex(score, 0)) < 0 || SeekPage(score, 3, GetPageIndex(score, 0)) < 0 ||
      SeekSystem(score, 3, GetSystemIndex(score, 0)) < 0)
    return 0;
  const int count = GetStaffCount(score, 3);
  int visited = 0;
  for (int i = 0; i < count; ++i) {
    // A staff that cannot be reached or opened is passed over without renumbering: if staff 1 of
    // three fails, fn gets 0 and 2 and the result is 2.
    if (SeekStaff(score, 3, i) < 0)
      continue;
    std::optional<RowStaff> staff = OpenRowStaff(context, 3);
    if (!staff)
      continue;
    // The RowStaff ends with this pass of the loop, so fn must not keep a reference to it.
    fn(i, *staff);
    ++visited;
  }
  return visited;
}
