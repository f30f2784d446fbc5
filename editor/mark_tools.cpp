// The articulation, trill and hairpin tools: marks on the stem at a click,
// and trill lines and hairpins over a dragged rectangle, each in one undo
// step of the staff.
#include <algorithm>
#include <optional>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "notation/articulations.h"
#include "notation/ornament_accidentals.h"
#include "notation/record_helpers.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/multi_part_kinds.h"
#include "score/object_kinds.h"
#include "score/object_services.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

// One tool button and the two numbers its articulation is known by in the edits: the kind, and a
// value that tells variants of one kind apart.
struct ArticulationTool {
  int toolId;
  int kind;
  int value;
};

// Kind 7 is shared by four tools with values 1 to 4 and kind 8 by two; the other kinds have one
// tool and value 0. Tool 16445, for instance, edits kind 7 with value 3.
constexpr ArticulationTool kArticulationTools[] = {
    {16434, 2, 0}, {16435, 1, 0}, {16437, 3, 0}, {16438, 4, 0}, {16441, 5, 0}, {16442, 6, 0}, {16443, 7, 1},
    {16444, 7, 2}, {16445, 7, 3}, {16446, 7, 4}, {16432, 8, 1}, {16433, 8, 2}, {16439, 9, 0}, {16548, 10, 0},
};

constexpr int kTrillTool = 16440;
constexpr int kCrescendoTool = 16504;
constexpr int kDecrescendoTool = 16505;

// A drag can run in any direction, so the corners are put in order: one from (300, 80) to (120,
// 60) becomes left 120, top 60, right 300, bottom 80.
Rect16 NormalisedRect(const RECT& area)
{
  Rect16 box;
  box.FromRect(area);
  box.Normalize();
  return box;
}

// The marking record at offset on row 0 when it has the tag and its length.
uint8_t* MarkingOnRow(ScoreBuffer* score, int offset, uint32_t tag)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  // Callers must test for -1 before they mask an insert result with 0xFFFF: a masked -1 is 65535,
  // which passes the test for a positive offset here.
  uint8_t* record = r && offset > 0 ? r.At(offset) : nullptr;
  return record && kv::LoadU32LE(record, 0) == tag && record[4] >= marking::kLength ? record : nullptr;
}

// Edit Shape: the first end record of the tag after the reshaped head, with
// its id, takes the head's rectangle (and kind byte); the end record and then
// the head go to their places in x order, so that the line is heard over
// the notes it now spans. Without an end record the head gets back its
// rectangle from the press. The drag's offset follows the head.
int ReshapeLinePair(CScoreEditor& editor, uint32_t endTag, bool withKind)
{
  ScoreBuffer* score = editor.m_pScore;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  int offset = editor.m_nDragOffset;
  uint8_t* shaped = r && offset > 0 && offset < r.Last() ? r.At(offset) : nullptr;
  if (!shaped || shaped[4] < marking::kLength)
    return 0;
  // The search runs forward from the head and stops at the first match, so an end record standing
  // before the head is not found.
  int end = -1;
  for (int off = r.Next(offset); off >= 0 && off < r.Last() && end < 0; off = r.Next(off)) {
    const uint8_t* partner = r.At(off);
    if (kv::LoadU32LE(partner, 0) == endTag && partner[4] >= marking::kLength &&
        kv::LoadI16LE(partner, marking::kId) == kv::LoadI16LE(shaped, marking::kId))
      end = off;
  }
  if (end < 0) {
    editor.m_shapeDrag.press.Store(shaped + 8);
    return 2;
  }
  uint8_t* partner = r.At(end);
  // These 8 bytes are the rectangle, four 16-bit coordinates; the record's first 8 bytes, with its
  // tag and length, stay as they are.
  std::copy_n(shaped + 8, 8, partner + 8);
  if (withKind)
    partner[marking::kKind] = shaped[marking::kKind];
  // The length is read before the move, because afterwards another record may stand at this place.
  const int size = partner[4];
  // The move answers with the offset just past the moved record, so its new start is endAfter -
  // size. With a head at 400 and a 20-byte end record that lands at 380, endAfter is 400, 380 <=
  // 400 holds, and the head is now at 420.
  const int endAfter = ObjectServices().MoveRecordToXOrder(editor, 0, end);
  if (endAfter > 0 && endAfter - size <= offset)
    offset += size;  // the end record now stands before the head
  // Stored before the head itself moves, so the drag still points at the head when the second move
  // reports no new place.
  editor.m_nDragOffset = offset;
  const int headAfter = ObjectServices().MoveRecordToXOrder(editor, 0, offset);
  if (headAfter > 0)
    editor.m_nDragOffset = headAfter - marking::kLength;
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(score, 0, 0, -1);
  return 2;
}

}  // namespace

// Looks the tool up in the table and hands its kind and value to the edit that the current mode
// picks. An unknown tool id or a missing score gives 0. The actions hold references to locals of
// this call, so they must not be kept after RunToolByMode returns; the same goes for the trill and
// hairpin tools.
int CScoreEditor::InsertArticulation(int toolId, int x, int y)
{
  const auto* tool = std::find_if(std::begin(kArticulationTools), std::end(kArticulationTools),
                                  [toolId](const ArticulationTool& t) { return t.toolId == toolId; });
  if (tool == std::end(kArticulationTools) || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const POINT16 point = ToPoint16(x, y);
  // Shared end of the three edits. A negative result means nothing was changed, so no layout
  // follows. Otherwise the stem is looked up again after the edit, and the chord is read from row
  // 0's cursor after that lookup; the order matters.
  auto layoutChord = [&](int done) {
    if (done < 0 || FindStaffStemAtPoint(m_pScore, 0, point) < 0)
      return 0;
    const int chord = CursorOf(m_pScore, 0).Position(GetStaffIndex(m_pScore, 0)).Object();
    LayoutNoteGroup(chord, 1);
    return 2;
  };
  ToolActions actions;
  actions.insert = [&](uint32_t) {
    return layoutChord(AddArticulationAtPoint(m_pScore, point, tool->kind, tool->value));
  };
  actions.change = [&](uint32_t) {
    return layoutChord(SetArticulationAtPoint(m_pScore, point, tool->kind, tool->value));
  };
  actions.remove = [&](uint32_t) {
    return layoutChord(RemoveArticulationAtPoint(m_pScore, point, tool->kind, tool->value));
  };
  actions.refreshPane = true;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

// Takes the pair of offsets packed by the insert: the head in the low 16 bits, the end record in
// the high 16. 0x01900140 means head 320 and end 400. The cast to unsigned keeps a high half of
// 0x8000 or more from turning negative. Returns the head's offset, or -1 without a score or row.
int CScoreEditor::RelayoutTrill(int packed)
{
  if (!m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
  if (!r)
    return -1;
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  RelayoutTrillRecord(r.Bytes(), packed & 0xFFFF, int(uint32_t(packed) >> 16), ctx);
  return packed & 0xFFFF;
}

int CScoreEditor::RelayoutHairpin(int packed)
{
  return packed & 0xFFFF;
}

int CScoreEditor::InsertTrill(int toolId, const RECT& area)
{
  if (toolId != kTrillTool || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  Rect16 box = NormalisedRect(area);
  ToolActions actions;
  // A failed placement reports 0, so it does not count as a change.
  actions.insert = [&](uint32_t word) { return PlaceTrill(*this, box, word) == -1 ? 0 : 1; };
  actions.change = [&](uint32_t) {
    const int made = ReplaceMarkingAtPoint(this, POINT16{box.left, box.top}, POINT16{box.right, box.bottom},
                                           kMarkingTrill, 1);
    // The record is checked again by tag and length before the relayout works on its offsets.
    if (made == -1 || !MarkingOnRow(m_pScore, made & 0xFFFF, marking::kTrillTag))
      return 0;
    RelayoutTrill(made);
    return 2;
  };
  actions.remove = [&](uint32_t) {
    const RECT page{box.left, box.top, box.right, box.bottom};
    return RemoveMarkingAtPoint(m_pScore, page, kMarkingTrill, 1) == -1 ? 0 : 2;
  };
  // The end record keeps its own kind byte, which for a trill holds the accidental that
  // SetTrillAccidental writes to both ends.
  actions.editShape = [&](uint32_t) { return ReshapeLinePair(*this, kv::FourCC("tri-"), false); };
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

int PlaceTrill(CScoreEditor& editor, const Rect16& box, uint32_t modeWord)
{
  ScoreBuffer* score = editor.m_pScore;
  if (!score)
    return -1;
  ScopedCurrentScore current(editor.m_pEngine);
  CStaffDrawContext ctx;
  ctx.Init(editor, 0, nullptr);
  // With a spacing of 8, s2 is 16. A box from 100 to 200 is asked for as 84 to 184 and moved back
  // to 100 to 200. One from 100 to 110 is not wider than 16, so its right edge stays at 110 and
  // just the left edge goes out and back.
  const int s2 = 2 * ctx.m_nSpacing;
  // Asked for two spaces further left, so that a trill starting over a
  // note is timed at that note; drawn where it was put.
  const bool wide = box.right - box.left > s2;
  const POINT16 p1{int16_t(box.left - s2), box.top};
  const POINT16 p2{int16_t(wide ? box.right - s2 : box.right), box.bottom};
  const int made = InsertMarkingAtPoint(&editor, p1, p2, kMarkingTrill, 1);
  uint8_t* trill = made == -1 ? nullptr : MarkingOnRow(score, made & 0xFFFF, marking::kTrillTag);
  if (!trill)
    return -1;
  SetRecordAnchorOffset(trill, 0);
  Rect16 placed = Rect16::Load(trill + 8);
  placed.left = int16_t(placed.left + s2);
  if (wide)
    placed.right = int16_t(placed.right + s2);
  placed.Store(trill + 8);
  // The high half of made is the end record, so the head's offset has to be masked out.
  if (modeWord & kHiddenSymbolsBit)
    editor.SetObjectHidden(0, made & 0xFFFF, 1);
  editor.RelayoutTrill(made);
  return made;
}

// The two tools differ in the kind alone: 1 for the crescendo, 2 for the decrescendo. Insert
// answers 1, change and remove 2, and 0 stands for no edit.
int CScoreEditor::InsertHairpin(int toolId, const RECT& area)
{
  if ((toolId != kCrescendoTool && toolId != kDecrescendoTool) || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  const int kind = toolId == kCrescendoTool ? 1 : 2;
  const Rect16 box = NormalisedRect(area);
  const POINT16 p1{box.left, box.top};
  const POINT16 p2{box.right, box.bottom};
  ToolActions actions;
  actions.insert = [&](uint32_t word) {
    const int made = InsertMarkingAtPoint(this, p1, p2, kMarkingHairpin, kind);
    uint8_t* hairpin = made == -1 ? nullptr : MarkingOnRow(m_pScore, made & 0xFFFF, marking::kHairpinTag);
    if (!hairpin)
      return 0;
    SetRecordAnchorOffset(hairpin, 0);
    if (word & kHiddenSymbolsBit)
      SetObjectHidden(0, made & 0xFFFF, 1);
    RelayoutHairpin(made);
    return 1;
  };
  actions.change = [&](uint32_t) {
    const int made = ReplaceMarkingAtPoint(this, p1, p2, kMarkingHairpin, kind);
    return made > 0 ? 2 : 0;
  };
  actions.remove = [&](uint32_t) {
    const RECT page{box.left, box.top, box.right, box.bottom};
    return RemoveMarkingAtPoint(m_pScore, page, kMarkingHairpin, kind) == -1 ? 0 : 2;
  };
  // Unlike the trill, the head's kind byte is copied too, so both ends agree after a reshape.
  actions.editShape = [&](uint32_t) { return ReshapeLinePair(*this, kv::FourCC("dyn-"), true); };
  actions.refreshPane = true;
  return RunToolByMode(*this, kScopeStaffSnapshot, actions);
}

// Finds the trill under the point in staff coordinates, then its end record, and gives both the
// same kind byte. Returns the pair packed as RelayoutTrill expects it, head low and end high, or
// -1 when no complete pair is found.
int CScoreEditor::SetTrillAccidental(int mode, int accidental, POINT16 point)
{
  if (!m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  CScoreObj probe(this, 0, 0);
  POINT16 local;
  probe.ToStaffCoords(local, point.x, point.y);
  const int trill = probe.FindAtPoint(local.x, local.y, marking::kTrillTag);
  if (trill < 0)
    return -1;
  CObjPair pair(this, 0, trill, marking::kTrillTag);
  const int partner = pair.Second().GetCursorOffset();
  std::span<uint8_t> first = pair.First().GetRecordBytes(), second = pair.Second().GetRecordBytes();
  // Both lengths are checked before the first write, so a trill with a missing or short end is
  // left unchanged instead of half edited.
  if (partner < 0 || first.size() < size_t(marking::kLength) || second.size() < size_t(marking::kLength))
    return -1;
  first[marking::kKind] = TrillAccidentalByte(first[marking::kKind], mode, accidental);
  second[marking::kKind] = first[marking::kKind];
  CurrentPointEditCallbacks().SyncNoteSpanToMidi(m_pScore, 0, trill, partner);
  return partner << 16 | trill;
}

// Returns the offset of the stem whose ornament was changed, or -1 when there is no chord, no stem
// with heads or no ornament on the nearest stem; farther stems are not tried.
int CScoreEditor::SetChordOrnamentAccidental(int mode, int accidental, int x, int y)
{
  if (!m_pScore)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  CVrteObj chordObj(this, 0, 0);
  POINT16 local;
  chordObj.ToStaffCoords(local, x, y);
  const int chordOffset = chordObj.FindAtPoint(local.x, local.y);
  const StaffRecords r = StaffRecords::OfRow(m_pScore, 0);
  if (chordOffset < 0 || !r)
    return -1;
  // Of the stems with heads, the one whose middle lies nearest the point.
  int stem = -1, nearest = 0;
  for (size_t s : chord::StemOffsets(r.Bytes(), size_t(chordOffset))) {
    const uint8_t* record = r.At(int(s));
    if (record[chord::kStemFlags] <= 15)
      continue;
    const Rect16 box = ConstRecordHeadView(record).Rect();
    const int distance = std::abs((box.top + box.bottom) / 2 - local.y);
    // With middles at 40 and 90 and a click at 60, the distances are 20 and 30 and the first stem
    // wins. On a tie the earlier stem stays, since the test is strict.
    if (stem < 0 || distance < nearest) {
      stem = int(s);
      nearest = distance;
    }
  }
  if (stem < 0)
    return -1;
  // The turn, the mordent, then the inverted mordent: the first the stem carries.
  uint8_t* record = r.At(stem);
  // A zero byte means that the stem does not carry that ornament. One ornament is edited per call,
  // so a stem with a turn and a mordent has just the turn's accidental changed.
  for (const int byte : {24, 22, 23}) {
    if (!record[byte])
      continue;
    record[byte] = uint8_t(SetOrnamentAccidentalBits(record[byte], mode, accidental));
    CurrentPointEditCallbacks().SyncNoteSpanToMidi(m_pScore, 0, chordOffset, stem);
    return stem;
  }
  return -1;
}
