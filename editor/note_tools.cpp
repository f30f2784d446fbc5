// The note, rest, cluster and accidental tools: a click becomes a chord
// edit of the store's point edits, chosen from the palette state, inside one
// undo step, and the changed chords are laid out again.
#include <optional>

#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/score_editor.h"
#include "editor/tool_helpers.h"
#include "notation/glyph_painter.h"
#include "notation/note_glyph_tables.h"
#include "notation/note_tool_helpers.h"
#include "notation/page_layout.h"
#include "notation/record_helpers.h"
#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/hooks.h"
#include "score/note_edits.h"
#include "score/point_edit_callbacks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/symbol_edits.h"

namespace {

// A null record counts as no chord, so callers can pass the result of a failed lookup.
bool IsChordRecord(const uint8_t* record)
{
  return record && chord::IsChordTag(kv::LoadU32LE(record, 0));
}

constexpr uint8_t kToolSelected = 0x20;
constexpr uint8_t kToolEnabled = 0x40;
constexpr uint32_t kStemFlipToggle = 0x01;
// These two values are compared with the masked mode word, and InsertCluster treats both like
// kChangeMode.
constexpr uint32_t kShiftChange = 0x28;
constexpr uint32_t kShapeShiftChange = 0x8028;

uint32_t ModeWord()
{
  return CurrentEditorServices().PaletteModeWord();
}

// Both bits must be set: flags of 0x60 count as toggled, while 0x20 or 0x40 alone do not.
bool Toggled(int tool)
{
  const uint8_t flags = CurrentEditorServices().ToolFlags(tool);
  return (flags & (kToolSelected | kToolEnabled)) == (kToolSelected | kToolEnabled);
}

// The graph panes after a note change: a background tempo graph may now be
// stale; a velocity graph of the staff is brought up to date.
void TellGraphPanes(CScoreEditor& editor)
{
  // Display modes 0x10 to 0x1F skip the stale mark for the tempo graph, and among them only 0x11
  // looks up the staff's pane.
  const int display = CurrentEditorServices().ViewGraphSettings().displayMode;
  if (display < 0x10 || display > 0x1F)
    editor.NoteTempoGraphStale();
  else if (display == 0x11)
    editor.FindGraphPaneOfStaff(0, 1);
}

// Runs fn with row 0 moved to the previous system when `there`, and put back.
template <typename Fn>
void OnPreviousSystem(ScoreBuffer* score, bool there, Fn fn)
{
  if (!there) {
    fn();
    return;
  }
  // Restoring the saved position also drops any move of row 0 that fn makes itself, so fn must not
  // be used to reposition the cursor.
  SavedCursorPosition saved;
  SaveCursorPosition(score, 0, &saved);
  StepSystem(score, 0, -1);
  fn();
  RestoreCursorPosition(score, 0, &saved);
}

// One flag for the whole program, shared by PlacingScope, which writes it, and
// IsPlacingNoteWithTool, which reads it for code outside this namespace.
bool& PlacingNoteWithTool()
{
  static bool placing = false;
  return placing;
}

// The destructor clears the flag on every way out of the scope, early returns included. It sets
// false and not the former value, so scopes must not be nested.
struct PlacingScope {
  PlacingScope() { PlacingNoteWithTool() = true; }
  ~PlacingScope() { PlacingNoteWithTool() = false; }
};

}  // namespace

// True while InsertNoteOrRest or InsertCluster is at work, from the point where their PlacingScope
// is built until they return.
bool IsPlacingNoteWithTool()
{
  return PlacingNoteWithTool();
}

// The undo step is opened before the edit, because whether the point hits a chord is known only
// afterwards. A negative result closes the step with 0, and 0 itself counts as success.
bool CScoreEditor::SetVoiceAtPoint(int x, int y, int voice)
{
  if (!m_pScore)
    return false;
  ScopedCurrentScore current(m_pEngine);
  if (GetCursorLevel(m_pScore, 0) != kLevelStaff)
    return false;
  BeginUndoStep(kScopeStaffSnapshot);
  const int result = CurrentScoreMidiFacade().SetChordVoiceAtPoint(m_pScore, x, y, voice);
  EndUndoStep(result >= 0 ? 1 : 0);
  return result >= 0;
}

// Translates the tool and the palette toggles into value code, dots, stem flags and beams, then
// hands them to one point edit for insert, change or delete. Returns 0 when nothing changed, 3
// after a change, and 4 after a deletion whose undo scope was two systems or the staff data.
int CScoreEditor::InsertNoteOrRest(int toolId, int x, int y)
{
  const std::optional<NoteTool> tool = NoteToolFor(toolId);
  if (!tool || !m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  ScoreBuffer* score = m_pScore;
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return 0;
  PlacingScope placing;
  EditorServices& services = CurrentEditorServices();
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  const CGlyphPainter glyphs(ctx);
  const uint32_t word = ModeWord();
  const POINT16 point = ToPoint16(x, y);
  const POINT16 topLeft = GetStaffTopLeft(0);
  // The click's y is made relative to the staff's top before it becomes a step, which is the unit
  // of the range checks in insert mode.
  const int step = chord::StaffYToStep(0, ctx.m_nHeight, y - topLeft.y);

  const bool grace = Toggled(kGraceNoteTool);
  // With both dot tools toggled, the single dot wins.
  const int dots = Toggled(kDotTool) ? 1 : Toggled(kDoubleDotTool) ? 2 : 0;
  int code = tool->valueCode;
  // A value code of 128 takes its low seven bits from the multi-rest tool's parameter: a parameter
  // of 4 gives 0x84. Bit 0x80 stays set and marks the measure rest in the tests below.
  if (code == 128)
    code = 0x80 | (services.ToolParameter(kMultiRestTool) & 0x7F);
  int beams = 0;
  const uint8_t leftBeam = services.ToolFlags(kLeftBeamTool);
  // The left beam tool's enabled bit gates all three beam tools. Right is tried first and gives
  // the low half of the byte, middle gives both halves, and left gives the high half.
  if (leftBeam & kToolEnabled)
    beams = Toggled(kRightBeamTool) ? 0x0F : Toggled(kMiddleBeamTool) ? 0xFF : (leftBeam & kToolSelected) ? 0xF0 : 0;
  int flags = 0;
  // The first two note tools and the rests keep flags 0. The others get a direction bit, 0x04 down
  // or 0x08 up, and 0x02 with beams or 0x01 without: an unbeamed note with its stem up has 0x09.
  if (toolId >= kNoteToolFirst + 2 && toolId <= kNoteToolLast) {
    const bool down = PickNoteDirection(ctx, step, CurrentPointEditCallbacks().IsRightButtonDown(),
                                        (word & kStemFlipToggle) != 0);
    flags = (down ? 0x04 : 0x08) | (beams != 0 ? 0x02 : 0x01);
  }
  const int isNote = toolId <= kNoteToolLast ? 1 : 0;
  if (toolId > kNoteToolFirst + 2 && (flags & 0x01))
    beams = 0x0F;
  // An eighth keeps one beam a side, a sixteenth two, ...; a quarter none.
  const int n = toolId - (kNoteToolFirst + 3);
  // Each half of the byte is a count. For a sixteenth n is 2 and the mask 0x22, so 0x0F becomes
  // 0x02 and 0xFF becomes 0x22. For a quarter n is 0, which clears both halves.
  beams &= n | (n << 4);

  const uint32_t mode = word & kEditModeMask;
  // The undo scope: a measure rest column is the system's; removing a stem
  // whose heads tie across a system break takes the systems the ties reach.
  int scope = kScopeStaffSnapshot;
  bool fromPrevious = false;
  if (code & 0x80) {
    scope = kScopeSystem;
  } else if (mode == kDeleteMode) {
    // With no stem under the point, the scope stays the plain staff snapshot.
    const int stem = FindStaffStemAtPoint(score, 0, point);
    if (stem >= 0) {
      // The tie state is itself used as the undo scope. Its negative two-system value means that
      // the tie reaches back, so the step has to be opened from the previous system.
      scope = GetChordTieState(StaffRecords::OfRow(score, 0).Bytes(), stem);
      fromPrevious = scope == -kScopeTwoSystems;
      if (fromPrevious)
        scope = kScopeTwoSystems;
    }
    // The search moved row 0; the point edit finds its place again.
  }
  OnPreviousSystem(score, fromPrevious, [&] { BeginUndoStep(scope); });

  int result = 0;
  if (mode == kInsertMode) {
    // On a staff with the list flag, notes go on lines only: e must be even and from 0 to twice
    // the line count less 2. With five lines that allows steps 136, 134, 132, 130 and 128. On all
    // staves the step must be within 117 to 147.
    const bool onlyLines = ctx.m_bListFlag != 0;
    const int e = 136 - step;
    const bool refused = (onlyLines && (e < 0 || (e & 1) || e > 2 * ctx.m_nLines - 2)) || step > 147 || step < 117;
    if (!refused) {
      // One argument has two uses: half a glyph's width for a measure rest, the number of dots for
      // everything else.
      const int width = (code & 0x80) ? glyphs.GlyphWidth(91) / 2 : dots;
      const int chord = grace ? InsertGraceNoteAtPoint(score, point, code, width, flags, isNote, beams)
                              : InsertNoteAtPoint(score, point, code, width, flags, isNote, beams, -1);
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      // A negative offset or a record of another kind leaves result at 0, so the undo step is
      // closed as unchanged.
      const uint8_t* record = chord >= 0 && records ? records.At(chord) : nullptr;
      if (IsChordRecord(record)) {
        int yy = y - glyphs.GlyphHeight(tool->glyph) / 2;
        if (toolId == kRestToolFirst + 1)  // a whole rest hangs from the second line
          yy = ctx.m_nStaffY + ctx.m_nSpacing;
        else if (toolId == kRestToolFirst + 2)  // a half rest sits on the middle line
          yy = ctx.m_nStaffY + 2 * ctx.m_nSpacing + ctx.m_nLineUnit - glyphs.GlyphHeight(45);
        const int stem = GetCurrentStemOffset(score, 0);
        if ((word & kHiddenSymbolsBit) && stem >= 0)
          SetObjectHidden(0, stem, 1);
        // A measure rest gets no point of its own and no group layout here. Other symbols are
        // centred on the click across, and down as well unless yy was set for a whole or half
        // rest.
        if (!(code & 0x80) && stem >= 0) {
          SetRecordPoint(StaffRecords::OfRow(score, 0).At(stem), x - glyphs.GlyphWidth(tool->glyph) / 2, yy,
                         ctx.m_nStaffX, ctx.m_nStaffY, 0);
          LayoutNoteGroup(chord, 1);
        }
        result = 3;
      }
    }
  } else if (mode == kChangeMode) {
    // The result can name two chords, one in each 16-bit half: 0x00500030 lays out the groups at
    // 0x30 and 0x50. A low half of 0 counts as no change.
    const int r = ModifyStemAtPoint(score, point, code, dots, flags, isNote, beams, grace ? 1 : 0);
    if (r >= 0 && (r & 0xFFFF) > 0) {
      LayoutNoteGroup(r & 0xFFFF, 1);
      if (r > 0xFFFF)
        LayoutNoteGroup(r >> 16, 1);
      result = 3;
    }
  } else if (mode == kDeleteMode) {
    const int r = RemoveStemAtPoint(score, point, code, dots, flags, isNote, beams, grace ? 1 : 0);
    // A set bit 0x8000 is taken as nothing removed. A low half of 0 is still a success, but leaves
    // no chord to lay out.
    if (r >= 0 && !(r & 0x8000)) {
      if ((r & 0xFFFF) > 0)
        LayoutNoteGroup(r & 0xFFFF, 1);
      result = scope == kScopeTwoSystems || scope == kScopeStaffData ? 4 : 3;
    }
  }
  if (result != 0)
    TellGraphPanes(*this);
  // The step must be closed from the system it was opened on, so the same fromPrevious flag is
  // used as at its beginning.
  OnPreviousSystem(score, fromPrevious, [&] { EndUndoStep(result != 0 ? 1 : 0); });
  return result;
}

// The tool id is unused. The rectangle carries two points: left and top are the place clicked,
// right and bottom the target when a note is moved. Returns 2 after a change, otherwise 0.
int CScoreEditor::InsertCluster(int, const RECT& r)
{
  if (!m_pScore)
    return 0;
  ScopedCurrentScore current(m_pEngine);
  ScoreBuffer* score = m_pScore;
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return 0;
  CStaffDrawContext ctx;
  ctx.Init(*this, 0, nullptr);
  if (ctx.m_bListFlag)
    return 0;
  const uint32_t word = ModeWord();
  const uint32_t mode = word & kEditModeMask;
  const POINT16 first = ToPoint16(r.left, r.top);
  BeginUndoStep(kScopeStaffSnapshot);
  PlacingScope placing;
  int result = 0;
  // The chord's offset is looked up at each call, after the edit, because an offset taken earlier
  // may no longer fit the edited stream.
  auto layoutCurrentChord = [&] { LayoutNoteGroup(GetChordOffset(score, 0), 1); };
  if (mode == kInsertMode) {
    const int offset = EditChordAtPoint(score, first, 0);
    if (offset > 0) {
      if (word & kHiddenSymbolsBit)
        SetObjectHidden(0, offset, 1);
      layoutCurrentChord();
      result = 2;
    }
  } else if (mode == kChangeMode || mode == kShiftChange || mode == kShapeShiftChange) {
    const int stem = GetCurrentStemOffset(score, 0);
    const StaffRecords records = StaffRecords::OfRow(score, 0);
    // A stem whose upper four flag bits are 0 is taken as a rest. It has no head to move, so it is
    // only laid out again, and that counts as a change.
    const bool rest = stem >= 0 && records && (records.At(stem)[chord::kStemFlags] >> 4) == 0;
    if (!rest) {
      const int moved = MoveNoteToPoint(score, first, ToPoint16(r.right, r.bottom));
      if (moved > 0) {
        const int chordOffset = GetChordOffset(score, 0);
        LayoutNoteGroup(chordOffset, 1);
        // The slurs over the chord follow its new box.
        const int chords[] = {chordOffset};
        LayoutStaffCurves(StaffRecords::OfRow(score, 0).Bytes(), ctx, chords, false);
        result = 2;
      }
    } else {
      layoutCurrentChord();
      result = 2;
    }
  } else if (mode == kDeleteMode) {
    const int removed = RemoveNoteAtPoint(score, first);
    if (removed >= 0 && !(removed & 0x8000)) {
      const int chordOffset = GetChordOffset(score, 0);
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      // Removing a head can take the whole chord with it, so the record is checked before it is
      // laid out. The removal counts as a change either way.
      if (chordOffset >= 0 && records && IsChordRecord(records.At(chordOffset)))
        layoutCurrentChord();
      result = 2;
    }
  }
  if (result != 0 && CurrentEditorServices().ViewGraphSettings().displayMode == 0x11)
    FindGraphPaneOfStaff(0, 1);
  EndUndoStep(result != 0 ? 1 : 0);
  return result;
}

// Tries a note head first, then a trill line, then a chord ornament, and stops at the first that
// takes the accidental. All attempts share one undo step. Returns 2 for a change and 0 for none.
int CScoreEditor::InsertAccidental(int toolId, int x, int y)
{
  const std::optional<int> accidental = AccidentalToolCode(toolId);
  if (!accidental || !m_pScore)
    return 0;
  int code = *accidental;
  ScopedCurrentScore current(m_pEngine);
  ScoreBuffer* score = m_pScore;
  if (GetCursorLevel(score, 0) != kLevelStaff)
    return 0;
  // Parentheses are bit 0x04 of the accidental's code, so all three modes receive the code with
  // them included.
  if (Toggled(kParenthesisTool))
    code |= 0x04;
  const POINT16 point = ToPoint16(x, y);
  BeginUndoStep(kScopeStaffSnapshot);
  int done = 0;
  switch (ModeWord() & kEditModeMask) {
    case kInsertMode: done = SetNoteAttributeAtPoint(score, point, 1, code); break;
    case kChangeMode: done = ReplaceNoteAttributeAtPoint(score, point, 1, code); break;
    case kDeleteMode: done = RemoveNoteAttributeAtPoint(score, point, 1, code); break;
    default: break;
  }
  if (done > 0) {
    LayoutNoteGroup(GetChordOffset(score, 0), 1);
  } else {
    // No head there: the accidental may belong to a trill line or to a
    // chord's ornament.
    const uint32_t mode = ModeWord() & kEditModeMask;
    // Only -1 means that no trill was hit, and any other value is passed on to be laid out again.
    if (const int trill = SetTrillAccidental(int(mode), code, point); trill != -1) {
      RelayoutTrill(trill);
      done = 1;
    } else if (const int stem = SetChordOrnamentAccidental(int(mode), code, x, y); stem >= 0) {
      // The ornament search gives a stem, but LayoutNoteGroup needs the chord, so the owning chord
      // is looked up first.
      const int chordOffset = FindChordOfStem(score, 0, stem);
      FindObjectSpanOffsets(score, 0, chordOffset, stem, -1);
      LayoutNoteGroup(chordOffset, 1);
      done = 1;
    }
  }
  EndUndoStep(done > 0 ? 1 : 0);
  return done > 0 ? 2 : 0;
}
