// The tuplet, line mark, staff mark and tempo marking tools, each in one
// undo step of the staff: tuplets and line marks over a dragged rectangle,
// staff marks and tempo markings at a click.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "notation/tuplets.h"
#include "platform/core/bytes.h"
#include "score/beam_tuplet_records.h"
#include "score/chord_record.h"
#include "score/edit_sync.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_stream.h"

namespace {

constexpr uint32_t kRitardandoTag = kv::FourCC("ritt");
constexpr uint32_t kAccelerandoTag = kv::FourCC("acct");
constexpr uint32_t kCrescendoTag = kv::FourCC("cres");
constexpr int kCustomTupletTool = 16503;

// A tool id with the two numbers that go to InsertTupletInRect: 16499 gives 3 and 2. The custom
// tool isn't listed because its numbers come from the dialog.
struct TupletRatio {
  int tool;
  int actual;
  int normal;
};
constexpr TupletRatio kTupletTools[] = {
    {16498, 2, 3}, {16499, 3, 2}, {16500, 4, 3}, {16501, 5, 4}, {16502, 6, 4},
};

uint32_t TagOfEntry(const SymbolCatalogueEntry& entry)
{
  return kv::LoadU32LE(entry.tag, 0);
}

// A negative offset gives null, so the result of a failed creation can be passed in directly and
// tested once. The pointer leads into the staff's own bytes, so it is fetched again after an edit
// instead of being kept.
uint8_t* RecordAt(ScoreBuffer* score, int offset)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  return r && offset >= 0 ? r.At(offset) : nullptr;
}

// Marks (or unmarks) the stems of the chord under the page point as
// selected; the number of stems, 0 when no chord lies there.
int SelectChordAt(ScoreBuffer* score, int x, int y, bool on)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return 0;
  // Record boxes are relative to the staff, so the page point is moved into staff units: x 250 on
  // a staff whose left is 100 is tested as 150.
  const int sx = x - r.StaffRect().left, sy = y - r.StaffRect().top;
  for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind != kKindVrte && kind != kKindGrcn)
      continue;
    const Rect16 box = ConstRecordHeadView(r.At(off)).Rect();
    // Edges count as inside. The first chord in stream order that holds the point is taken, and
    // the search ends there.
    if (sx < box.left || sx > box.right || sy < box.top || sy > box.bottom)
      continue;
    const std::vector<size_t> stems = chord::StemOffsets(r.Bytes(), size_t(off));
    for (size_t stem : stems) {
      uint8_t& flags = r.At(int(stem))[5];
      // Only the lowest bit carries the selection; the other bits of the byte must survive.
      flags = uint8_t(on ? flags | 1 : flags & ~1);
    }
    return int(stems.size());
  }
  return 0;
}

}  // namespace

// The ratio and the normalised box are settled first, then the actions for the edit modes are
// handed to RunToolByMode. They capture these locals by reference, so they may only run while this
// call lasts.
int CScoreEditor::InsertTuplet(int toolId, const RECT& area)
{
  int actual = 0, normal = 0;
  if (toolId == kCustomTupletTool) {
    // The numbers of the Rhythmic Groups dialog.
    const auto [divisions, value] = CurrentEditorServices().CustomRhythmicGroup();
    // The dialog's numbers are forced into range: a first number of 1 becomes 2 and 100 becomes
    // 64, while the second may go down to 1.
    actual = std::clamp(divisions, 2, 64);
    normal = std::clamp(value, 1, 64);
  } else {
    const auto* entry = std::find_if(std::begin(kTupletTools), std::end(kTupletTools),
                                     [&](const TupletRatio& t) { return t.tool == toolId; });
    if (entry == std::end(kTupletTools))
      return 0;
    actual = entry->actual;
    normal = entry->normal;
  }
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  Rect16 box;
  box.FromRect(area);
  // A drag can run up or to the left, but the search for notes needs ordered edges. The raw area
  // is kept beside it because its direction decides the side of the bracket: top 300 and bottom
  // 200 puts it below the notes.
  box.Normalize();
  RECT normalised;
  box.ToRect(normalised);
  // Opens the staff anew at each call, so the layout works on the stream as it stands after the
  // edit.
  auto relayoutStaff = [&]() {
    if (std::optional<RowStaff> staff = OpenRowStaff(*this, 0))
      RelayoutStaffTuplets(staff->stream, staff->ctx);
  };
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    const int offset = InsertTupletInRect(this, normalised, actual, normal);
    if (offset < 0)
      return 0;
    // Dragged upwards the bracket goes below the notes, else above them.
    if (uint8_t* record = RecordAt(m_pScore, offset))
      SetTupletBelow(record, area.top > area.bottom);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    // The new tuplet is laid out by itself first, then all tuplets of the staff.
    if (std::optional<RowStaff> staff = OpenRowStaff(*this, 0))
      RelayoutTupletRecord(staff->stream, offset, staff->ctx);
    relayoutStaff();
    SolveMeasureAt(m_pScore, 0, offset);
    return 2;
  };
  actions.remove = [&](uint32_t) {
    // The offset returned names the place whose measure is solved again; a negative one means no
    // tuplet was hit.
    const int stem = RemoveTupletAtPoint(this, ToPoint16(area.left, area.top));
    if (stem < 0)
      return 0;
    relayoutStaff();
    SolveMeasureAt(m_pScore, 0, stem);
    return 2;
  };
  actions.editShape = [&](uint32_t) {
    // A tuplet head that has lost its other stems goes back to where the
    // drag found it.
    const StaffRecords records = StaffRecords::OfRow(m_pScore, 0);
    // The kind and the size are both checked, so a drag offset that no longer leads to a tuplet
    // head changes nothing.
    uint8_t* head = records.AtKind(m_nDragOffset, kKindTupl, ConstGroupHeadRecordView::kTupletSize);
    if (!head)
      return 2;
    const uint16_t id = ConstGroupHeadRecordView(head).Id();
    // One continuation record with the head's id is enough to show that the group still has other
    // stems; the dragged shape is then kept. Only when the search runs to the end of the staff is
    // the rectangle put back.
    for (int off = records.Next(m_nDragOffset); off >= 0; off = records.Next(off))
      if (const uint8_t* cont = records.AtKind(off, kKindTuplCont, ConstGroupContRecordView::kTupletSize);
          cont && ConstGroupContRecordView(cont).Id() == id)
        return 2;
    RecordHeadView(head).SetRect(m_shapeDrag.press);
    return 2;
  };
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

// The catalogue entry of the tool supplies the record tag and the subtype. The tag also limits
// what is hit: a click finds and deletes only lines of the tool's own kind.
int CScoreEditor::InsertLineMark(int toolId, const RECT& area)
{
  const int index = g_LineMarkCatalogue.FindTool(toolId);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_LineMarkCatalogue.GetEntry(index) : nullptr;
  if (!entry || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const uint32_t tag = TagOfEntry(*entry);
  ToolActions actions;
  auto create = [&](uint32_t word) {
    CSpanGroup probe(this, 0);
    // A press on the head of a line of the same kind creates nothing, so repeated clicks don't
    // stack copies.
    if (probe.FindHeadAtPoint(area.left, area.top, tag) >= 0)
      return 0;
    // The line spans the selected notes; the drag only says above or below.
    // A click with nothing selected marks the chord clicked.
    bool marked = false;
    // A rectangle without width or height is a click. The chord under it is selected only when no
    // stem is selected yet, so a selection made by the user is never replaced.
    if (area.left == area.right && area.top == area.bottom) {
      RECT any;
      if (CSpanGroup(this, 0).GetSelectedStemsRect(any) == 0)
        marked = SelectChordAt(m_pScore, area.left, area.top, true) > 0;
    }
    CSpanGroup group(this, 0);
    const int offset = group.Create(tag, entry->subtype, nullptr);
    // The selection was lent just for Create and is taken back at once, before the result is
    // looked at, so a failed creation doesn't leave the chord selected.
    if (marked)
      SelectChordAt(m_pScore, area.left, area.top, false);
    uint8_t* head = RecordAt(m_pScore, offset);
    std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
    if (!head || !staff)
      return 0;
    RelayoutLineMarkRecord(head, staff->ctx, &area);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    SolveMeasureAt(m_pScore, 0, offset);
    return 2;
  };
  actions.insert = create;
  // Change mode runs the same code as insert mode.
  actions.change = create;
  actions.remove = [&](uint32_t) {
    // The measures the line began and ended in play without it.
    int first = -1, last = -1, removedBefore = 0;
    {
      CSpanGroup probe(this, 0);
      // The places have to be read before the deletion, because afterwards the records that hold
      // them are gone.
      if (probe.FindHeadAtPoint(area.left, area.top, tag) >= 0 && probe.LoadParts() > 0) {
        first = probe.GetHead()->Offset();
        last = probe.GetPartAt(probe.Count() - 1)->Offset();
        // Adds up the lengths of all parts but the last, since those records lie before the end
        // record and their removal shifts its place. With a head of 24 bytes at 100, a part of 12
        // at 180 and the end at 300, the sum is 36 and the end place becomes 264.
        for (int i = 0; i + 1 < probe.Count(); ++i)
          if (const uint8_t* part = i == 0 ? probe.GetHeadData() : probe.GetPartData(i))
            removedBefore += ConstRecordHeadView(part).Length();
      }
    }
    CSpanGroup group(this, 0);
    if (group.DeleteAtPoint(tag, area.left, area.top) <= 0)
      return 0;
    if (first >= 0) {
      // Up to where the end record stood (moved back by the records before it).
      const int end = std::max(first, last - removedBefore);
      const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
      std::vector<int> places;
      // The walk starts after the record that now stands at the line's first place; that place
      // itself is added to the list below.
      for (int off = r.Next(first); off >= 0 && off < end; off = r.Next(off))
        if (r.KindAt(off) == kKindBarl)
          places.push_back(off);
      // Each solve may insert or remove beam records before the barlines
      // after it and the line's first place: they are followed.
      places.push_back(first);
      const FollowedOffsets followed(m_pScore, 0, places);
      for (size_t i = 0; i < places.size(); ++i) SolveMeasureAt(m_pScore, 0, followed[i]);
    }
    return 2;
  };
  actions.editShape = [&](uint32_t) {
    // The end record follows the head the drag moved.
    CSpanGroup group(tag, this, 0, m_nDragOffset);
    // MoveTo's 2 is reported as 3, and any other outcome as 0.
    return group.MoveTo(tag, area) == 2 ? 3 : 0;
  };
  actions.after = [&](int result) {
    // Ritardando and accelerando lines touch the tempo graph, crescendo lines the graph pane of
    // the staff. The result is handed on unchanged.
    if (tag == kRitardandoTag || tag == kAccelerandoTag)
      NoteTempoGraphStale();
    else if (tag == kCrescendoTag)
      FindGraphPaneOfStaff(0, 1);
    return result;
  };
  // A line may run over several measures: every one it covers plays it.
  actions.syncStaff = true;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

int CScoreEditor::InsertStaffMark(int toolId, int x, int y)
{
  const int index = g_StaffMarkCatalogue.FindTool(toolId);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_StaffMarkCatalogue.GetEntry(index) : nullptr;
  if (!entry || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const uint32_t tag = TagOfEntry(*entry);
  // True only when the record and the staff are both found and the layout reports 0.
  auto relayout = [&](int offset) {
    uint8_t* record = RecordAt(m_pScore, offset);
    std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
    return record && staff && RelayoutStaffMarkRecord(record, staff->ctx) == 0;
  };
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    CKindObj mark(tag, this, 0, 0);
    const int offset = mark.Create(RECT{x, y, x, y}, entry->subtype);
    // A failed creation short-circuits the test, so the layout is never asked for a negative
    // offset.
    if (offset < 0 || !relayout(offset))
      return 0;
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    SolveMeasureAt(m_pScore, 0, offset);
    return 1;
  };
  actions.change = [&](uint32_t) {
    CKindObj mark(tag, this, 0, 0);
    POINT16 local;
    // FindAtPoint compares against staff coordinates, so the page point is converted first. It
    // also moves the object to the record it finds, which GetTyped then reads.
    mark.ToStaffCoords(local, x, y);
    const int offset = mark.FindAtPoint(local.x, local.y, tag);
    uint8_t* record = offset >= 0 ? mark.GetTyped(tag, CKindObj::kSize) : nullptr;
    if (!record)
      return 0;
    // Only the value is rewritten, and the search was limited to the tool's tag: a mark can be
    // changed into another of the same tag, not into a different kind of record.
    StaffMarkRecordView(record).SetValue(uint8_t(entry->subtype));
    mark.SetCursorOffset(offset);
    relayout(offset);
    SolveMeasureAt(m_pScore, 0, offset);
    return 1;
  };
  actions.remove = [&](uint32_t) {
    CKindObj mark(tag, this, 0, 0);
    POINT16 local;
    mark.ToStaffCoords(local, x, y);
    const int offset = mark.FindAtPoint(local.x, local.y, tag);
    // Delete acts on the record that the search has just moved to, so the order of the two tests
    // matters: without a hit nothing may be deleted.
    if (offset < 0 || mark.Delete() <= 0)
      return 0;
    // Its measure plays without it.
    SolveMeasureAt(m_pScore, 0, offset);
    return 2;
  };
  actions.editShapeResult = 3;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

int CScoreEditor::InsertTempoMarking(int /*toolId*/, int x, int y)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  EditorServices& services = CurrentEditorServices();
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    // The dialog opens on the score's own tempo, in quarters a minute.
    CTemkObj defaults(this, 0, 0);
    // This object is never put into the staff. It only serves to turn the score's tempo into a
    // beat and a number for the dialog.
    defaults.CreateDetached();
    const ConstScoreView score(m_pScore);
    // The stored tempo can be negative, and its size is what counts: -120 is offered as 120. A
    // tempo of 0 falls back to the default.
    const int tempo = std::abs(int(score.Tempo()));
    int beat = score.TempoBeat() > 0 ? score.TempoBeat() : 4;
    int bpm = defaults.SetBpm(tempo > 0 ? tempo : CTemkObj::kDefaultBpm, beat);
    // When the tempo can't be expressed in the score's beat, the dialog starts from beat 4 with
    // the quarter tempo as it is.
    if (bpm <= 0) {
      beat = 4;
      bpm = tempo > 0 ? tempo : CTemkObj::kDefaultBpm;
    }
    // The dialog changes beat and bpm in place. Cancelling returns before any record has been
    // made.
    if (!services.EditTempoMark(beat, bpm))
      return 0;
    CTemkObj mark(this, 0, 0);
    const int offset = mark.Create(RECT{x, y, x, y}, beat, bpm);
    uint8_t* record = RecordAt(m_pScore, offset);
    std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
    if (!record || !staff)
      return 0;
    RelayoutTempoMarkingRecord(record, staff->ctx, x, false, staff->NumberedStream(), staff->measureOffset);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    return 1;
  };
  actions.change = [&](uint32_t) {
    CTemkObj mark(this, 0, 0);
    POINT16 local;
    mark.ToStaffCoords(local, x, y);
    const int offset = mark.FindAtPoint(local.x, local.y, kTemkTag);
    uint8_t* record = offset >= 0 ? RecordAt(m_pScore, offset) : nullptr;
    // The tag is checked on the record itself before its fields are read as a tempo mark.
    if (!record || kv::LoadU32LE(record, 0) != kTemkTag)
      return 0;
    int beat = ConstTempoMarkRecordView(record).BeatWord();
    int bpm = ConstTempoMarkRecordView(record).Bpm();
    // Both values are local copies up to here, so cancelling leaves the mark as it was.
    if (!services.EditTempoMark(beat, bpm))
      return 0;
    // The dialog ran modal: the record is looked up again.
    record = RecordAt(m_pScore, offset);
    std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
    if (!record || !staff)
      return 0;
    TempoMarkRecordView(record).SetBeatWord(uint16_t(beat));
    TempoMarkRecordView(record).SetBpm(uint16_t(bpm));
    // A mark the user dragged keeps its place.
    if (TempoMarkStandsWhereLaidOut(record, staff->ctx))
      RelayoutTempoMarkingRecord(record, staff->ctx, ConstRecordHeadView(record).Rect().left, true,
                                 staff->NumberedStream(), staff->measureOffset);
    mark.SetCursorOffset(offset);
    return 1;
  };
  actions.remove = [&](uint32_t) {
    CTemkObj mark(this, 0, 0);
    return mark.DeleteAtPoint(x, y, kTemkTag) > 0 ? 2 : 0;
  };
  actions.editShapeResult = 2;
  actions.after = [&](int result) {
    // The graph depends on the marks, so it is marked stale after a change, but not when the tool
    // did nothing.
    if (result != 0)
      NoteTempoGraphStale();
    return result;
  };
  // The tempo holds from the mark on: every measure of the staff plays it.
  actions.syncStaff = true;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}
