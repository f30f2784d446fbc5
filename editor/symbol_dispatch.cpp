/*
 * Turns a palette tool and a page rectangle into a change of the score. InsertAtRect calls
 * InsertSymbol, which has RouteSymbol pick one family or the eraser, and the result code that
 * comes back decides how much of the page is repainted. The palette mode word is read afresh at
 * each stage and can override the tool. Relayout and erasing work on the staff where cursor row 0
 * stands, so that row must be placed before the call.
 */
#include "editor/symbol_dispatch.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "editor/curve_tools.h"
#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "editor/tool_helpers.h"
#include "notation/row_layout.h"
#include "notation/symbol_catalogue.h"
#include "notation/tuplets.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/note_edits.h"
#include "score/obj_group.h"
#include "score/object_kinds.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_obj.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/system_view.h"

namespace {

constexpr int kTrillTool = 16440;
constexpr int kTextTool = 16529;
constexpr int kLyricTool = 16530;
constexpr int kGuitarChordTool = 16531;
constexpr int kTempoMarkingTool = 16528;

constexpr std::array kClefTools{16447, 16448, 16454, 16455, 16450, 16449, 16451, 16452,
                                16453, 16553, 16557, 16558, 16559, 16560, 16561};
constexpr std::array kBarlineTools{16456, 16457, 16458, 16459, 16460, 16461};
constexpr std::array kEndingTools{16468, 16469};
constexpr std::array kArticulationTools{16434, 16435, 16437, 16438, 16441, 16442, 16443,
                                        16444, 16445, 16446, 16432, 16433, 16439, 16548};
constexpr std::array kTieTools{kTieTool, kMultipleTieTool};
constexpr std::array kHairpinTools{16504, 16505};
constexpr std::array kPedalTools{16534, 16535};
// The trill, hairpin and pedal ids are also in the insertion lists or routes. These two drag lists
// decide only the mouse tracking, so a new drag tool needs an entry in both places.
constexpr std::array kLineDragTools{kTrillTool, 16504, 16505, 16534, 16535};
constexpr std::array kSpanDragTools{16498, 16499, 16500, 16501, 16502, 16503, kLegatoTool};

template <typename List>
bool InList(const List& list, int tool)
{
  return std::find(list.begin(), list.end(), tool) != list.end();
}

bool InRange(int tool, int first, int last)
{
  return tool >= first && tool <= last;
}

bool IsNoteOrRestTool(int tool)
{
  return InRange(tool, 16400, 16408) || InRange(tool, 16422, 16431);
}

uint32_t ModeWord()
{
  return CurrentEditorServices().PaletteModeWord();
}

// Calls the family, or answers 0 when it is not built.
int Call(const SymbolInsertFn& family, CScoreEditor& editor, int tool, const RECT& area)
{
  // Calling an empty std::function throws, so the test has to come first.
  return family ? family(editor, tool, area) : 0;
}

Rect16 Inflated(Rect16 r, int dx, int dy)
{
  r.Set(r.left - dx, r.top - dy, r.right + dx, r.bottom + dy);
  return r;
}

}  // namespace

SymbolFamilies BuiltSymbolFamilies()
{
  SymbolFamilies families;
  // The families that take the click's point.
  using PointTool = int (CScoreEditor::*)(int, int, int);
  // Wraps a member function as a family and passes it the left and top of the area; the right and
  // bottom are dropped. The wrapper captures only the member pointer, so it stays usable after
  // this function returns.
  auto atPoint = [](PointTool insert) {
    return [insert](CScoreEditor& editor, int tool, const RECT& area) {
      return (editor.*insert)(tool, area.left, area.top);
    };
  };
  families.clef = atPoint(&CScoreEditor::InsertClef);
  families.keySignature = atPoint(&CScoreEditor::InsertKeySignature);
  families.timeSignature = atPoint(&CScoreEditor::InsertTimeSignature);
  families.barline = atPoint(&CScoreEditor::InsertBarline);
  families.ending = atPoint(&CScoreEditor::InsertEnding);
  families.repeatMark = atPoint(&CScoreEditor::InsertRepeatMark);
  families.tempoWord = atPoint(&CScoreEditor::InsertTempoWord);
  families.dynamics = atPoint(&CScoreEditor::InsertDynamicsMark);
  families.articulation = atPoint(&CScoreEditor::InsertArticulation);
  families.trill = [](CScoreEditor& editor, int tool, const RECT& area) { return editor.InsertTrill(tool, area); };
  families.hairpin = [](CScoreEditor& editor, int tool, const RECT& area) {
    return editor.InsertHairpin(tool, area);
  };
  families.tie = [](CScoreEditor& editor, int tool, const RECT& area) {
    // InsertTie is a free function and cannot go through atPoint, which needs a member of
    // CScoreEditor.
    return InsertTie(editor, tool, area.left, area.top);
  };
  families.slur = [](CScoreEditor& editor, int tool, const RECT& area) { return InsertSlur(editor, tool, area); };
  families.noteOrRest = [](CScoreEditor& editor, int tool, const RECT& area) {
    return editor.InsertNoteOrRest(tool, area.left, area.top);
  };
  families.cluster = [](CScoreEditor& editor, int tool, const RECT& area) { return editor.InsertCluster(tool, area); };
  families.accidental = [](CScoreEditor& editor, int tool, const RECT& area) {
    return editor.InsertAccidental(tool, area.left, area.top);
  };
  families.tuplet = [](CScoreEditor& editor, int tool, const RECT& area) { return editor.InsertTuplet(tool, area); };
  families.lineMark = [](CScoreEditor& editor, int tool, const RECT& area) {
    return editor.InsertLineMark(tool, area);
  };
  families.staffMark = atPoint(&CScoreEditor::InsertStaffMark);
  families.tempoMarking = atPoint(&CScoreEditor::InsertTempoMarking);
  families.guitarChord = atPoint(&CScoreEditor::InsertGuitarChord);
  families.pedal = [](CScoreEditor& editor, int tool, const RECT& area) { return editor.InsertPedalMark(tool, area); };
  families.textBlock = [](CScoreEditor& editor, int tool, const RECT& area) {
    return editor.InsertTextBlock(tool, area);
  };
  families.lyric = [](CScoreEditor& editor, int tool, const RECT& area) { return editor.InsertLyric(tool, area); };
  families.relayout = [](CScoreEditor& editor, int, const RECT& area) {
    return RelayoutObjectAt(editor, area.left, area.top);
  };
  return families;
}

int ToolMouseMode(CScoreEditor&, int toolId)
{
  // The order of the tests is the precedence: voice line and delete modes come before the select
  // bits, and those before anything the tool itself asks for.
  const uint32_t word = ModeWord();
  const uint32_t mode = word & kEditModeMask;
  if (mode == kVoiceLineMode)
    return 32;
  if (mode == kDeleteMode)
    return 0;
  // With the select bit set, a right button held down gives the same mode as kSelectRightBit, 17.
  if (word & kSelectBit)
    return CurrentPointEditCallbacks().IsRightButtonDown() ? 17 : 3;
  if (word & kSelectRightBit)
    return 17;
  // The trill is also in kLineDragTools, so this test must come first. In insert mode it gives 0,
  // in the modes that get this far otherwise 9.
  if (toolId == kTrillTool && mode == kInsertMode)
    return 0;
  if (InList(kLineDragTools, toolId))
    return 9;
  if (InList(kSpanDragTools, toolId) || g_LineMarkCatalogue.FindTool(toolId) >= 0)
    return 15;
  return 0;
}

namespace {

int RouteSymbol(CScoreEditor& editor, const SymbolFamilies& f, int tool, const RECT& area)
{
  const uint32_t word = ModeWord();
  // Delete Any looks at the point alone and ignores the tool, so it is settled before any routing.
  if (word & kDeleteAnyBit)
    return EraseAt(editor, area.left, area.top);
  // In Shift-change mode every tool goes to the cluster family, even one that has its own route
  // below.
  if ((word & kShiftChangeBit) || tool == kClusterTool)
    return Call(f.cluster, editor, tool, area);
  struct Route {
    bool matches;
    const SymbolInsertFn& family;
  };
  // The first match wins, so the order matters wherever a catalogue and a list share an id. All
  // tests are worked out while the array is built, before the loop picks one. Ranges include both
  // ends: 16496 is a key signature, 16497 a time signature and 16498 a tuplet.
  const Route routes[] = {
      {InList(kClefTools, tool), f.clef},
      {InList(kBarlineTools, tool), f.barline},
      {InList(kEndingTools, tool), f.ending},
      {g_RepeatMarkCatalogue.FindTool(tool) >= 0, f.repeatMark},
      {IsNoteOrRestTool(tool), f.noteOrRest},
      {InRange(tool, 16474, 16481) || tool == 16497, f.timeSignature},
      {InRange(tool, 16482, 16496), f.keySignature},
      {InList(kArticulationTools, tool), f.articulation},
      {InRange(tool, 16416, 16420), f.accidental},
      {InList(kTieTools, tool), f.tie},
      {InRange(tool, 16518, 16525), f.tempoWord},
      {InRange(tool, 16498, 16503), f.tuplet},
      {InList(kHairpinTools, tool), f.hairpin},
      {tool == kLegatoTool, f.slur},
      {tool == kTrillTool, f.trill},
      {tool == kTextTool, f.textBlock},
      {tool == kLyricTool, f.lyric},
      {tool == kGuitarChordTool, f.guitarChord},
      {InList(kPedalTools, tool), f.pedal},
      {g_StaffMarkCatalogue.FindTool(tool) >= 0, f.staffMark},
      // Searched before the dynamics: 16506 and 16507 make line marks.
      {g_LineMarkCatalogue.FindTool(tool) >= 0, f.lineMark},
      {g_DynamicsCatalogue.FindTool(tool) >= 0, f.dynamics},
      {tool == kTempoMarkingTool, f.tempoMarking},
  };
  for (const Route& route : routes)
    if (route.matches)
      return Call(route.family, editor, tool, area);
  // Only tool 0 means a click without a tool. Any other id that gets here matched no route and is
  // reported as -1, which callers can tell from an insertion that did nothing.
  if (tool != 0)
    return -1;
  return Call(f.relayout, editor, tool, area);
}

}  // namespace

int InsertSymbol(CScoreEditor& editor, const SymbolFamilies& f, int tool, const RECT& area)
{
  ScopedCurrentScore current(editor.m_pEngine);
  // Taken before the routing, so that the comparison below shows whether this change solved a
  // measure.
  const uint32_t solved = SolvedMeasureCount();
  const int result = RouteSymbol(editor, f, tool, area);
  // A change that solved no measure reached no mirror event: the mirror
  // converts the score again before it is next played or written.
  if (result > 0 && SolvedMeasureCount() == solved && editor.m_pScore)
    CurrentScoreMidiFacade().MarkScoreMidiChanged(editor.m_pScore);
  return result;
}

int InsertAtRect(CScoreEditor& editor, const SymbolFamilies& families, int toolId, RECT& area)
{
  const int result = InsertSymbol(editor, families, toolId, area);
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  // This includes -1, since a relayout press handled after its release has already moved the edit
  // cursor.
  if (result != 0)
    editor.m_dwInsertAddress = editor.GetPackedAddress(0);
  // Recording is switched on whatever the result was, except in Delete Any mode, where the setting
  // is left alone.
  if (!(ModeWord() & kDeleteAnyBit))
    SetUndoRecording(editor.m_pEngine, 1);
  // Both 0 and -1 end here, and area keeps the rectangle of the click.
  if (result < 1 || result > 4)
    return 0;
  if (result == 4) {
    area = RECT{};
    return 1;
  }
  const uint8_t* staff = score ? CursorBlock(score, 0, kLevelStaff) : nullptr;
  const Rect16 staffRect = staff ? ConstStaffHeadView(staff).Rect() : Rect16{};
  const int h = staffRect.bottom - staffRect.top;
  // The staff with twice its height added above and below: a staff from 500 to 600 is repainted
  // from 300 to 800. Result 2 uses this as it is, and results 1 and 3 fall back on it when their
  // record or system cannot be found.
  Rect16 repaint = Inflated(staffRect, 0, 2 * h);
  if (result == 1) {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    const uint8_t* record = r ? r.At(GetCurrentObjectOffset(score, 0)) : nullptr;
    // A continuation record does not narrow the area, so the staff-wide one stays.
    if (record && !ConstRecordHeadView(record).IsContinuation()) {
      Rect16 box = ConstRecordHeadView(record).Rect();
      // Record boxes are relative to the staff, so the staff's corner is added to get page
      // coordinates.
      box.Offset(staffRect.left, staffRect.top);
      // A quarter of the staff height, rounded to the nearest unit: 100 gives 25 and 102 gives 26.
      const int space = (h + 2) >> 2;
      repaint = Inflated(box, space, space);
    }
  } else if (result == 3) {
    const uint8_t* system = score ? CursorBlock(score, 0, kLevelSystem) : nullptr;
    // The system's frame is used without an offset, but the added height still comes from the
    // staff. With a staff 100 high, a frame from 400 to 900 is repainted from 200 to 1100.
    if (system)
      repaint = Inflated(ConstSystemView(system).Frame(), 0, 2 * h);
  }
  repaint.ToRect(area);
  return 1;
}

int RelayoutObjectAt(CScoreEditor& editor, int x, int y)
{
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  if (!score || GetCursorLevel(score, 0) != kLevelStaff)
    return 0;
  kv::Point local{x, y};
  // This hit test has to find something before the chord search is tried. The chord search then
  // replaces the offset only when it returns a value above 0.
  int offset = HitTestObject(editor, 0, local);
  if (offset < 0)
    return 0;
  // A head at the point stands for its chord.
  if (const int note = EditChordNearPoint(0, ToPoint16(x, y)); note > 0)
    offset = note;
  const StaffRecords records = StaffRecords::OfRow(score, 0);
  const uint8_t* hit = records.At(offset);
  if (!hit)
    return 0;
  const int leftX = ConstRecordHeadView(hit).Rect().left;
  // The chord that holds the record becomes the edit cursor's.
  const int chordOffset = SeekNoteGroup(score, 0, offset);
  // A press handled after its release lays nothing out.
  if (!CurrentPointEditCallbacks().IsLeftButtonDown())
    return -1;
  const auto layoutChord = [&] {
    if (chordOffset < 0)
      return 0;
    // A negative layout result closes the step with 0. The answer is 4 either way, so the whole
    // view is repainted.
    editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
    const int laid = editor.LayoutNoteGroup(chordOffset, 1);
    editor.EndUndoStep(laid >= 0 ? 1 : 0);
    return 4;
  };
  // The kind is looked up at the offset that was hit, while the chord kinds are laid out from
  // chordOffset, the start of the group that holds it.
  switch (records.KindAt(offset)) {
    case kKindRepe:
      editor.RelayoutRepeatMark(offset);
      return 4;
    case kKindVrte:
    case kKindGrcn:
    case kKindStem:
    case kKindNote:
      return layoutChord();
    case kKindClef:
      editor.RelayoutClef(offset, leftX, 0);
      return 4;
    case kKindTmsg:
      editor.ComputeTimeSignatureRect(offset, leftX, 0);
      return 4;
    case kKindKysg:
      editor.ComputeKeySignatureRect(offset, leftX, 0);
      return 4;
    case kKindTupl:
      // The tuplet that was hit is laid out first and then the tuplets of the staff. When the
      // staff cannot be opened both are skipped, and the answer is still 4.
      if (std::optional<RowStaff> staff = OpenRowStaff(editor, 0)) {
        RelayoutTupletRecord(staff->stream, offset, staff->ctx);
        RelayoutStaffTuplets(staff->stream, staff->ctx);
      }
      return 4;
    case kKindBarl:
      editor.RelayoutBarline(offset);
      return 4;
    case kKindTemp:
      editor.RelayoutTempoWord(offset);
      return 4;
    case kKindDyns:
      editor.RelayoutDynamicsMark(offset);
      return 4;
    default:
      return 0;
  }
}

int EraseAt(CScoreEditor& editor, int x, int y)
{
  ScopedCurrentScore current(editor.m_pEngine);
  ScoreBuffer* score = editor.m_pScore;
  if (!score || GetCursorLevel(score, 0) != kLevelStaff)
    return 0;
  CScoreObj probe(&editor, 0, 0);
  POINT16 local;
  // FindAtPoint takes this staff-relative point. The eraser in the last branch takes the page
  // point, so x and y are kept unchanged.
  probe.ToStaffCoords(local, x, y);
  const int offset = probe.FindAtPoint(local.x, local.y, 0);
  if (offset < 0)
    return 0;
  const uint8_t* record = probe.GetData();
  // The tag is copied out in two forms, text for the catalogues and a number for comparisons. The
  // record is not read again after a removal, which may move or drop its bytes.
  const char tag[5] = {char(record[0]), char(record[1]), char(record[2]), char(record[3]), 0};
  const uint32_t tag32 = kv::LoadU32LE(record, 0);
  int result = 0;
  // A mark that reaches past its own measure (a line, a tempo) has the whole
  // staff converted again.
  auto inStaffStep = [&](auto remove, bool wholeStaff = false) {
    // The step opens before the removal, so its snapshot still holds the object. It is closed with
    // 1 only if something was removed; otherwise result stays 0 and nothing is repainted.
    editor.BeginUndoStep(CScoreEditor::kScopeStaffSnapshot);
    if (remove() > 0) {
      result = 2;
      // The measure is solved after the removal, at the offset where the removed record was found.
      SolveMeasureAt(score, 0, offset);
      if (wholeStaff)
        CurrentScoreMidiFacade().SyncStaffOfSystem(score, 0);
    }
    editor.EndUndoStep(result == 2 ? 1 : 0);
  };
  if (g_LineMarkCatalogue.FindTag(tag, -1) >= 0 || tag32 == kv::FourCC("pedd")) {
    inStaffStep(
        [&]() {
          // The group is gathered from the hit offset and its tag, so a line is deleted with all
          // the records the group holds and not just the piece under the point.
          CObjGroup group(&editor, 0, offset, tag32);
          return group.Count() > 0 ? group.DeleteAll() : 0;
        },
        true);
  } else if (tag32 == kTemkTag) {
    inStaffStep([&]() { return probe.Delete(); }, true);
    // The tempo graph is marked stale only after a tempo mark has really gone.
    if (result != 0)
      editor.NoteTempoGraphStale();
  } else if (g_StaffMarkCatalogue.FindTag(tag, -1) >= 0 || tag32 == kv::FourCC("guch")) {
    inStaffStep([&]() { return probe.Delete(); });
  } else if (tag32 == kTextTag) {
    inStaffStep([&]() {
      // Text is removed through a CTextObj opened at the same offset, so that its own Delete runs
      // and not the probe's.
      CTextObj text(&editor, 0, offset);
      return text.Delete();
    });
  } else if (EraseObjectAtPoint(score, POINT16{int16_t(x), int16_t(y)}) >= 0) {
    // This branch opens no undo step here and asks for the whole view, not just the staff.
    result = 4;
  }
  if (result != 0)
    editor.FindGraphPaneOfStaff(0, 1);
  return result;
}
