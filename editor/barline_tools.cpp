// The barline, ending and repeat mark tools, the numbering of endings and
// the barline kinds they imply, and the barline layout on the editor's rows.
#include <algorithm>
#include <functional>
#include <vector>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/point_edit_services.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "notation/barlines.h"
#include "notation/glyph_painter.h"
#include "notation/record_helpers.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/structure_tables.h"

namespace {

// String resource of the warning that InsertEnding shows when an ending is to start on a barline
// too close to the staff's right edge.
constexpr uint32_t kStringLastBarline = 134;
constexpr int kMaxEndingNumber = 15;

// Gives null for a row without a staff, for a record with another tag and for one whose length
// byte is too short for the view. Callers pass -1 for "not found" and rely on the null. The
// pointer leads into the staff's stream, so it holds only until records are inserted or removed.
uint8_t* BarlineAt(ScoreBuffer* score, int row, int offset)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  uint8_t* record = r ? r.At(offset) : nullptr;
  return record && kv::LoadU32LE(record, 0) == barline::kTag && record[4] >= ConstBarlineRecordView::kSize
             ? record
             : nullptr;
}

// The offsets of the barlines of row 0's staff, in order.
std::vector<int> StaffBarlines(ScoreBuffer* score)
{
  std::vector<int> out;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (BarlineAt(score, 0, off))
      out.push_back(off);
  return out;
}

// The barline with the key on row 0's staff; -1 when none.
int BarlineWithKey(ScoreBuffer* score, int key)
{
  // The key is the barline's XCopy value, by which its column is also found on the system's other
  // staves. Unlike an offset, it still finds the barline after an edit has moved the records. If
  // two barlines carry the same key, the first in the stream wins.
  for (int off : StaffBarlines(score))
    if (ConstBarlineRecordView(BarlineAt(score, 0, off)).XCopy() == key)
      return off;
  return -1;
}

}  // namespace

int CScoreEditor::RelayoutBarline(int offset)
{
  // A negative offset gives -1 back, so the result of a failed search can be handed in unchecked.
  return offset < 0 ? -1 : RelayoutBarlineColumn(*this, offset);
}

// Answers 1 even without a score or without barlines, so the result does not tell whether anything
// was laid out.
int CScoreEditor::RelayoutStaffBarlines()
{
  if (!m_pScore)
    return 1;
  ScopedCurrentScore current(m_pEngine);
  for (int off : StaffBarlines(m_pScore)) RelayoutBarline(off);
  return 1;
}

// Below page level only the staff that row 0 stands on is done. Page and part level both walk the
// systems of the current part, and score level walks those of all parts.
int CScoreEditor::RelayoutBarlinesInScope(int level)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  if (level > kLevelPage)
    return RelayoutStaffBarlines();
  // The walk seeks row 0 through other systems; the guard is there to keep its place.
  CScorePosGuard keep(this, 0, false);
  const int currentPart = GetPartIndex(m_pScore, 0);
  const int firstPart = level == kLevelScore ? 0 : currentPart;
  const int lastPart = level == kLevelScore ? GetPartCount(m_pScore) - 1 : currentPart;
  // With a current part of -1 the loop would run from 0 to -1, so nothing is done.
  for (int part = std::max(firstPart, 0); part <= lastPart; ++part)
    ForEachSystemOfPart(m_pScore, 0, part, [&] {
      if (SeekStaff(m_pScore, 0, 0) >= 0)
        RelayoutStaffBarlines();
    });
  return 1;
}

namespace {

// fn changes the column's barline on each staff of the edit system and says
// whether it changed anything. The mirror's link marker of a changed barline
// takes its repeat flags, endings and count, and the measures on both sides
// are solved again.
void ForEachColumnBarline(CScoreEditor& editor, int key, const std::function<bool(BarlineRecordView)>& fn)
{
  ScoreBuffer* score = editor.m_pScore;
  ForEachStaffOfEditSystem(editor, [&](int staff, RowStaff& s) {
    uint8_t* record = FindBarlineWithKey(s.stream, int16_t(key));
    // When fn reports no change, the staff gets neither a mirror update nor a solve. fn has
    // already written by then, so it must compare with the old values before it sets the new ones.
    if (!record || !fn(BarlineRecordView(record)))
      return;
    const int offset = int(record - s.stream.data());
    const ConstBarlineRecordView barline(record);
    MirrorNoteRequest request;
    request.flagA = BarlineKindFlagA(barline.KindCode());
    request.flagB = BarlineKindFlagB(barline.KindCode());
    request.part = GetPartIndex(score, 3);
    request.page = GetPageIndex(score, 3);
    request.system = GetSystemIndex(score, 3);
    request.staff = request.staffIndex = staff;
    const StaffList list(GetEffectiveStaffList(score, 3));
    // Without an entry for this staff in the effective staff list, the staff's index stands in for
    // the part number.
    request.track = list && staff < list.Count() ? list.Entry(staff).PartNumber() : staff;
    request.time = -1;
    request.identifier = ConstRecordHeadView(record).Identifier();
    request.recordOffset = offset;
    request.ending = barline.Ending();
    request.endingCount = barline.EndingCount();
    CurrentScoreMidiFacade().MirrorNote(CurScoreGet(), score, request);
    // The solve before it may insert or remove beam records, which move it.
    const FollowedOffsets followed(score, 3, {offset});
    // The negated and the plain offset ask for the two sides of the barline. After this first
    // solve neither record nor offset may be used, only the followed offset.
    SolveMeasureAt(score, 3, -offset);
    SolveMeasureAt(score, 3, followed[0]);
  });
}

}  // namespace

// The low nibble holds the number of an ending that starts here, the high one that of an ending
// that stops here; 0x22 does both. A count of 0 leaves the stored count alone, which lets
// RenumberEndings change numbers without touching repeat counts. The byte comes back even if no
// staff has the key.
int CScoreEditor::SetEndingOnColumn(int key, int endingByte, int count)
{
  if (!m_pScore)
    return endingByte;
  ScopedCurrentScore current(m_pEngine);
  ForEachColumnBarline(*this, key, [&](BarlineRecordView barline) {
    const bool changed =
        barline.Ending() != uint8_t(endingByte) || (count > 0 && barline.EndingCount() != uint8_t(count));
    barline.SetEnding(uint8_t(endingByte));
    if (count > 0)
      barline.SetEndingCount(uint8_t(count));
    return changed;
  });
  return endingByte;
}

// An ending byte that implies no kind gives 0 and leaves the barlines as they are. Otherwise the
// kind comes back even when the column already had it.
int CScoreEditor::SetBarlineKindForEnding(int key, int endingByte)
{
  const int kind = barline::KindForEnding(endingByte);
  if (kind == 0 || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  ForEachColumnBarline(*this, key, [&](BarlineRecordView barline) {
    const bool changed = barline.KindCode() != uint8_t(kind);
    barline.SetKindCode(uint8_t(kind));
    return changed;
  });
  return kind;
}

// Runs the counter a through the systems of the current part and returns its last value. An ending
// that starts with a count of 2 is written as 0x01 and moves a on to 2. A barline that closes it
// and opens the next one then becomes 0x33, and the barline that closes that one 0x30.
int CScoreEditor::RenumberEndings()
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  CScorePosGuard keep(this, 0, false);
  const int part = GetPartIndex(m_pScore, 0);
  int a = 0;
  ForEachSystemOfPart(m_pScore, 0, part, [&] {
    if (SeekStaff(m_pScore, 0, 0) < 0)
      return;
    for (int off : StaffBarlines(m_pScore)) {
      const uint8_t* record = BarlineAt(m_pScore, 0, off);
      if (!record)
        continue;
      const ConstBarlineRecordView barline(record);
      const uint8_t ending = barline.Ending();
      const int key = barline.XCopy();
      if (ending == 0) {
        if (barline.KindCode() == 136 || barline.KindCode() == 140)
          a = 0;  // a left repeat starts the numbering again
        continue;
      }
      // Numbers past 15 do not fit their nibble; they stay at 15.
      int byte = 0;
      const bool start = (ending & barline::kEndingStartBits) != 0;
      const bool end = (ending & barline::kEndingEndBits) != 0;
      if (start) {
        a = std::min(a + 1, kMaxEndingNumber);
        if (!end) {
          // An ending carried on from the previous system keeps its number.
          if (RecordRect(record).left >= 0)
            a = 1;
          byte = a;
        } else {
          byte = a | a << 4;
        }
      } else {
        byte = a << 4;
        // An end on a barline without a positive measure number leaves the counter running.
        if (barline.MeasureNumber() > 0)
          a = 0;
      }
      // Read before the write below, because the solves it starts may move the record that the
      // view points into.
      const int count = barline.EndingCount();
      SetEndingOnColumn(key, byte, 0);
      // An ending with a repeat count takes up that many numbers: one that starts at 2 with a
      // count of 3 covers 2 to 4, and a barline that closes it and opens another gets 5.
      if (start && count != 0)
        a = std::min(a + count - 1, kMaxEndingNumber);
    }
  });
  return a;
}

int CScoreEditor::InsertBarline(int toolId, int x, int y)
{
  const std::optional<int> kind = barline::FindBarlineTool(toolId);
  if (!kind || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    const int offset = InsertBarlineColumn(m_pScore, ToPoint16(x, y), *kind);
    uint8_t* record = BarlineAt(m_pScore, 0, offset);
    if (!record)
      return 0;
    const int anchor = RecordAnchorOffset(record);
    // Taking the anchor off x puts the barline's anchor, not the left edge of its box, under the
    // click.
    SetRecordPoint(record, x - anchor, y, ctx.m_nStaffX, ctx.m_nStaffY, anchor);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    RelayoutBarline(offset);
    NoteTempoGraphStale();
    // A new barline can be a left repeat, which restarts the numbering, so the endings are
    // numbered again. The comma drops the result of RenumberEndings and returns 4.
    return RenumberEndings(), 4;
  };
  // Changing a barline neither adds nor takes away one, and this path does not mark the tempo
  // graph stale as insert and remove do.
  actions.change = [&](uint32_t) {
    const int offset = ChangeBarlineColumn(m_pScore, ToPoint16(x, y), *kind);
    if (offset < 0)
      return 0;
    RelayoutBarline(offset);
    return RenumberEndings(), 4;
  };
  actions.remove = [&](uint32_t) {
    if (DeleteBarlineColumn(m_pScore, ToPoint16(x, y)) < 0)
      return 0;
    NoteTempoGraphStale();
    return RenumberEndings(), 4;
  };
  actions.editShapeResult = 4;
  return RunToolByMode(*this, kScopeSystem, actions);
}

// The hit area of a mark is a square, half the staff height wide, that stands on the staff's top
// edge from the barline's right edge on. For a staff from y 100 to 140 and a right edge at x 300
// it takes x 300 to 319 and y 80 to 99. The result has the system in the upper 16 bits and the
// barline's offset in the lower ones; 0 means no mark.
int CScoreEditor::FindEndingMarkAtPoint(int x, int y)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  CScorePosGuard keep(this, 0, false);
  const int part = GetPartIndex(m_pScore, 0);
  const int page = GetPageIndex(m_pScore, 0);
  if (part < 0 || page < 0)
    return 0;
  // The loop has no bound of its own: a failed seek or a system past the page's last one ends it.
  for (int system = 0;; ++system) {
    if (SeekPart(m_pScore, 0, part) < 0 || SeekPage(m_pScore, 0, page) < 0 ||
        system >= GetSystemCount(m_pScore, 0) || SeekSystem(m_pScore, 0, system) < 0 ||
        SeekStaff(m_pScore, 0, 0) < 0)
      break;
    const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
    const Rect16 staff = r.StaffRect();
    const int k = (staff.bottom - staff.top) / 2;
    for (int off : StaffBarlines(m_pScore)) {
      const uint8_t* record = BarlineAt(m_pScore, 0, off);
      if (!(ConstBarlineRecordView(record).Ending() & barline::kEndingStartBits))
        continue;
      const int left = staff.left + RecordRect(record).right;
      if (x >= left && x < left + k && y >= staff.top - k && y < staff.top)
        return system << 16 | off;
    }
  }
  return 0;
}

int CScoreEditor::InsertEnding(int toolId, int x, int y)
{
  if ((toolId != barline::kEndingStartTool && toolId != barline::kEndingEndTool) || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const bool startTool = toolId == barline::kEndingStartTool;
  const uint8_t mask = startTool ? barline::kEndingStartBits : barline::kEndingEndBits;
  int offset = -1;
  // The mark above the staff is tried first, since it can belong to another system of the page
  // than the one row 0 is on.
  if (const int mark = FindEndingMarkAtPoint(x, y); mark != 0) {
    // The search leaves row 0 where it was, so the marked system is sought here. If that fails,
    // offset stays -1 and the tool does nothing.
    if (SeekSystem(m_pScore, 0, mark >> 16) >= 0 && SeekStaff(m_pScore, 0, 0) >= 0)
      offset = mark & 0xFFFF;
  } else {
    const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
    if (r && FindRecordOfKindAtPoint(m_pScore, 0, ToPoint16(x - r.StaffRect().left, y - r.StaffRect().top),
                                     kKindBarl))
      offset = GetCurrentObjectOffset(m_pScore, 0);
  }
  const uint8_t* record = BarlineAt(m_pScore, 0, offset);
  if (!record)
    return 0;
  const ConstBarlineRecordView found(record);
  // What the actions need is copied out here, because their edits may move the record.
  const int key = found.XCopy();
  const uint8_t ending = found.Ending();
  const int initial = found.EndingCount() > 1 ? found.EndingCount() : 1;
  const int left = RecordRect(record).left;
  // The ending byte on the column, then the numbers and the kinds they imply.
  auto apply = [&](int byte, int count) {
    // The bits in byte only say that an ending starts or stops here; RenumberEndings replaces them
    // with the running number. The kind depends on the finished byte, so the barline is looked up
    // again by its key and read after that.
    SetEndingOnColumn(key, byte, count);
    RenumberEndings();
    const int placed = BarlineWithKey(m_pScore, key);
    SetBarlineKindForEnding(
        key, placed >= 0 ? ConstBarlineRecordView(BarlineAt(m_pScore, 0, placed)).Ending() : 0);
    RelayoutBarline(placed);
    return 4;
  };
  ToolActions actions;
  actions.insert = actions.change = [&](uint32_t) {
    // The end tool keeps this 0, which leaves the stored count unchanged.
    std::optional<int> count = 0;
    if (startTool) {
      CStaffDrawContext ctx;
      ctx.Init(*this, 0, nullptr);
      // An ending needs more room to its right than the staff is high. With a width of 600 and a
      // height of 40, a barline at 559 is accepted and one at 560 gets the warning.
      if (ctx.m_nWidth - left <= ctx.m_nHeight) {
        kv::ShowMessage(kv::LoadString(kStringLastBarline), {}, kv::MessageIcon::Warning);
        return 0;
      }
      count = CurrentEditorServices().AskRepeatCount(initial);
      if (!count)
        return 0;
    }
    // A count above 10 is cut to 10, and an answer of 0 leaves the stored count as it is.
    apply(ending | mask, std::clamp(*count, 0, 10));
    // If the barline did not start an ending before, the palette goes on to the opposite tool, so
    // that start and end can be placed in turn.
    if (!(ending & barline::kEndingStartBits))
      CurrentEditorServices().SelectTool(startTool ? barline::kEndingEndTool : barline::kEndingStartTool);
    return 4;
  };
  // Just the tool's own nibble is cleared: taking the start off 0x22 leaves 0x20, which still
  // closes an ending.
  actions.remove = [&](uint32_t) { return apply(ending & ~mask, 0); };
  const int result = RunToolByMode(*this, kScopeSystem, actions);
  // The play list follows the new endings.
  if (result != 0)
    CurrentScoreMidiFacade().RebuildScoreTrackList(CurScoreGet(), m_pScore);
  return result;
}

int CScoreEditor::RelayoutRepeatMark(int offset)
{
  if (!m_pScore || offset < 0)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  std::optional<RowStaff> staff = OpenRowStaff(*this, 0);
  // The length is checked before the tag is read, so an offset near the end of the stream does not
  // lead to a read past it.
  if (!staff || offset + barline::kRepeatMarkLength > int(staff->stream.size()) ||
      kv::LoadU32LE(staff->stream.data(), size_t(offset)) != barline::kRepeatMarkTag)
    return -1;
  RelayoutRepeatMarkRecord(staff->stream.data() + offset, staff->ctx);
  return offset;
}

// The actions answer 1 for a mark joined to a barline, 3 for one placed freely, 2 for a removal or
// a reshape and 0 when nothing was done.
int CScoreEditor::InsertRepeatMark(int toolId, int x, int y)
{
  const int index = g_RepeatMarkCatalogue.FindTool(toolId);
  const SymbolCatalogueEntry* entry = index >= 0 ? g_RepeatMarkCatalogue.GetEntry(index) : nullptr;
  if (!entry || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  const kv::Size size = CGlyphPainter(ctx).GlyphSize(entry->code);
  PointEditServices& edits = CurrentPointEditServices();
  ToolActions actions;
  actions.insert = actions.change = [&](uint32_t word) {
    // A barline within a line space of the click, on the system's first staff.
    int near = -1;
    if (GetStaffIndex(m_pScore, 0) == 0)
      for (int off : StaffBarlines(m_pScore)) {
        const uint8_t* record = BarlineAt(m_pScore, 0, off);
        const int anchorX = ctx.m_nStaffX + RecordRect(record).left + RecordAnchorOffset(record);
        if (std::abs(anchorX - x) <= ctx.m_nSpacing) {
          near = off;
          break;
        }
      }
    // Without a barline close by, near is still -1 and the lookup gives null, which selects the
    // free placement.
    const uint8_t* barlineRecord = BarlineAt(m_pScore, 0, near);
    if (!barlineRecord) {
      // A mark already under the click just takes the new subtype. A new record is made only when
      // there is none, and only that one is centred on the click and hidden if asked.
      int offset = edits.SetWordAtPoint(m_pScore, kKindRepe, ToPoint16(x, y), entry->subtype);
      if (offset < 0) {
        offset = edits.InsertWordAtX(m_pScore, kKindRepe, ToPoint16(x, y), entry->subtype);
        if (uint8_t* record = StaffRecords::OfRow(m_pScore, 0).At(offset)) {
          SetRecordPoint(record, x - size.cx / 2, y - size.cy / 2, ctx.m_nStaffX, ctx.m_nStaffY, size.cx / 2);
          if (word & kHiddenSymbolsBit)
            SetObjectHidden(0, offset, 1);
        }
      }
      return RelayoutRepeatMark(offset) >= 0 ? 3 : 0;
    }
    const RECT box = RecordRect(barlineRecord);
    const int centre = ctx.m_nStaffX + (box.left + box.right) / 2;
    // The record goes in to the left of the barline, at least 1 before its centre, so that it
    // sorts ahead of it. With the staff at 0, a box from 200 to 204 and a line unit of 2, centre
    // is 202 and d is -4, so it goes in at 198. A glyph 30 wide then starts at 187 with an anchor
    // of 11, which is 198 again.
    const int d = std::min(ctx.m_nStaffX + box.left - ctx.m_nLineUnit - centre, -1);
    const int offset = edits.InsertWordAtX(m_pScore, kKindRepe, ToPoint16(centre + d, y), entry->subtype);
    const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
    uint8_t* record = offset >= 0 ? r.At(offset) : nullptr;
    if (!record || kv::LoadU32LE(record, 0) != barline::kRepeatMarkTag)
      return 0;
    SetRecordPoint(record, centre - size.cx / 2, y - size.cy / 2, ctx.m_nStaffX, ctx.m_nStaffY,
                   d + size.cx / 2);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, offset, 1);
    // Above the staff, and above whatever already lies there.
    RECT place{RecordRect(record).left, -3 * ctx.m_nSpacing - size.cy, RecordRect(record).left + size.cx,
               -3 * ctx.m_nSpacing};
    // Each try tests only the middle of the box and lifts it to one line space above the blocker.
    // With a spacing of 10, a box from -50 to -30 and a blocker whose top is -45, shift is 25 and
    // the box becomes -75 to -55. After five tries it stays where it is.
    for (int tries = 0; tries < 5; ++tries) {
      const POINT16 middle = ToPoint16((place.left + place.right) / 2, (place.top + place.bottom) / 2);
      int blocker = -1;
      // The walk does not stop at a hit, so of several records that cover the middle the last one
      // in the stream counts.
      for (int off = 0; off >= 0; off = r.Next(off))
        if (off != offset && !IsContinuationRecord(r.At(off)) &&
            PtInRect16(Rect16::Load(r.At(off) + 8), middle))
          blocker = off;
      if (blocker < 0)
        break;
      const int shift = place.bottom - (RecordRect(r.At(blocker)).top - ctx.m_nSpacing);
      place.top -= shift;
      place.bottom -= shift;
    }
    SetRecordBounds(record, place.left, place.top, place.right, place.bottom);
    return 1;
  };
  actions.remove = [&](uint32_t) {
    return edits.RemoveWordAtPoint(m_pScore, kKindRepe, ToPoint16(x, y)) < 0 ? 0 : 2;
  };
  actions.editShapeResult = 2;
  const int result = RunToolByMode(*this, kScopeStaffSnapshot, actions);
  // Jumps are played from the mirror's bar markers: the staff's markers take
  // the marks again, and the play list follows.
  if (result != 0 && CurrentScoreMidiFacade().SyncStaffOfSystem(m_pScore, 0))
    CurrentScoreMidiFacade().RebuildScoreTrackList(CurScoreGet(), m_pScore);
  return result;
}
