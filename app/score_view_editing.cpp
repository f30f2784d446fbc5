// The score view's editing: a left click places the palette's current tool
// at the clicked point of the staff under it (or erases in Delete Any
// mode) as one undo step, and Edit > Undo and Redo step the score's undo
// log. Drags are not placed here.
#include <QMainWindow>
#include <QMouseEvent>
#include <QStatusBar>
#include <algorithm>
#include <climits>
#include <functional>
#include <optional>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "editor/symbol_dispatch.h"
#include "notation/page_layout.h"
#include "midi/midi_doc.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"
#include "score_midi/score_midi_link.h"
#include "score/cursors.h"
#include "score/hooks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/system_records.h"
#include "score/undo_log.h"

namespace {

constexpr int kEighthNoteTool = 16404;
constexpr int kTextTool = 16529;
constexpr int kGuitarChordTool = 16531;

// Taken off the distance of a staff that has an object at the point.
constexpr int kObjectFirst = 1 << 20;

// How long a word of the view stays in the status bar.
constexpr int kStatusMessageMs = 6000;

// The vertical distance from y to the range [top, bottom]; 0 inside.
int DistanceTo(int y, int top, int bottom)
{
  return y < top ? top - y : y > bottom ? y - bottom : 0;
}

// Whether an object of the row's staff has the page point in its box (a
// tempo mark above the staff, a pedal line below it).
bool StaffObjectAt(ScoreBuffer* score, int row, kv::Point point)
{
  const StaffRecords r = StaffRecords::OfRow(score, row);
  if (!r)
    return false;
  const Rect16 staff = r.StaffRect();
  const int x = point.x - staff.left, y = point.y - staff.top;
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
    const uint8_t* record = r.At(off);
    if (!record || ConstRecordHeadView(record).IsContinuation())
      continue;
    const Rect16 box = ConstRecordHeadView(record).Rect();
    if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom)
      return true;
  }
  return false;
}

}  // namespace

void CEMFView::RegisterEditCommands()
{
  OnCommand(kUndoCommand, [this] { UndoStep(false); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.Header() && CanUndo(m_document.Header())); });
  OnCommand(kRedoCommand, [this] { UndoStep(true); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.Header() && CanRedo(m_document.Header())); });
}

bool CEMFView::PagePointAt(QPoint windowPoint, PageRef& page, kv::Point& point) const
{
  if (!UnclampedPagePoint(windowPoint, page, point))
    return false;
  const kv::Size size = m_document.PageSize(page);
  point.x = std::clamp(point.x, 0, std::max(0, size.cx - 1));
  point.y = std::clamp(point.y, 0, std::max(0, size.cy - 1));
  return true;
}

bool CEMFView::OverAStaff(QPoint windowPoint, PageRef page, kv::Point point)
{
  // A click beside the page is taken to its edge: no place for a symbol.
  PageRef under;
  kv::Point raw;
  const kv::Size size = m_document.PageSize(page);
  if (!UnclampedPagePoint(windowPoint, under, raw) || raw.x < 0 || raw.y < 0 || raw.x >= size.cx ||
      raw.y >= size.cy)
    return false;
  RECT staff;
  ScopedCurrentScore current(m_document.Header());
  CScoreEditor* editor = m_document.Editor();
  return editor && editor->GetStaffRect(0, &staff) && point.x >= staff.left && point.x <= staff.right;
}

bool CEMFView::TrackActiveStaff(PageRef page, kv::Point point, bool anySystem, bool byObject)
{
  // The staff of the system under the point that holds it, else the
  // nearest staff of that system (notes on ledger lines).
  // With byObject a staff whose object is there goes before every other;
  // the nearest of them first. The cost is asked with the edit cursor on
  // the staff measured.
  ScoreBuffer* score = m_document.Score();
  return TrackStaffBy(page, anySystem ? std::nullopt : std::optional<int>(point.y), [&](const RECT& staff) {
    const int distance = DistanceTo(point.y, staff.top, staff.bottom);
    return byObject && StaffObjectAt(score, 0, point) ? distance - kObjectFirst : distance;
  });
}

bool CEMFView::TrackBandStaff(PageRef page, const RECT& band)
{
  const int top = std::min(band.top, band.bottom), bottom = std::max(band.top, band.bottom);
  const int middle = (top + bottom) / 2;
  // A staff the band covers beats every staff beside it; of those, the one
  // it covers most, else the one nearest the band's middle. Where the band
  // was pressed does not count: it may begin between two systems.
  return TrackStaffBy(page, std::nullopt, [&](const RECT& staff) {
    const int covered = std::min(bottom, int(staff.bottom)) - std::max(top, int(staff.top));
    return covered > 0 ? -covered : DistanceTo(middle, staff.top, staff.bottom);
  });
}

bool CEMFView::TrackStaffBy(PageRef page, std::optional<int> withinY, const std::function<int(const RECT&)>& cost)
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return false;
  ScopedCurrentScore current(m_document.Header());
  const int part = GetPartIndex(score, 0), pageIndex = GetPageIndex(score, 0);
  const int system0 = GetSystemIndex(score, 0), staff0 = GetStaffIndex(score, 0);
  int bestSystem = -1, bestStaff = -1, bestCost = INT_MAX;
  for (int system = 0; GoToPosition(score, 0, page.part, page.page, system, 0, 0, false); ++system) {
    RECT frame;
    if (!editor->GetSystemRect(0, &frame) || (withinY && (*withinY < frame.top || *withinY > frame.bottom)))
      continue;
    for (int staff = 0; GoToPosition(score, 0, page.part, page.page, system, staff, 0, false); ++staff) {
      RECT r;
      if (!editor->GetStaffRect(0, &r))
        continue;
      if (const int c = cost(r); c < bestCost) {
        bestCost = c;
        bestSystem = system;
        bestStaff = staff;
      }
    }
  }
  if (bestSystem < 0) {
    // Off every system: the edit cursor stays where it was.
    if (part >= 0 && pageIndex >= 0 && system0 >= 0 && staff0 >= 0)
      GoToPosition(score, 0, part, pageIndex, system0, staff0, 0, false);
    return false;
  }
  return GoToPosition(score, 0, page.part, page.page, bestSystem, bestStaff, 0, false);
}

bool CEMFView::InsertAtPoint(QPoint windowPoint)
{
  CScoreEditor* editor = m_document.Editor();
  CToolPalette& palette = ToolPalette();
  const int tool = palette.GetCurrentTool();
  const bool erasing = (palette.ModeWord() & CToolPalette::kDeleteAnyMode) != 0;
  PageRef page;
  kv::Point point;
  // Without a tool a click in Insert or Change mode lays the object under
  // it out again.
  const uint32_t mode = palette.ModeWord() & CToolPalette::kModeMask;
  const bool relayout = tool == 0 && (mode == CToolPalette::kInsertMode || mode == CToolPalette::kChangeMode);
  if (!editor || (tool == 0 && !erasing && !relayout) || !PagePointAt(windowPoint, page, point))
    return false;
  // Text goes with the nearest staff, also above or below its system (an
  // expression over the staff), but never on the staff lines.
  const bool text = tool == kTextTool && mode == CToolPalette::kInsertMode && !erasing;
  // A chord symbol stands above its staff, often above the system's frame.
  const bool chord = tool == kGuitarChordTool && mode == CToolPalette::kInsertMode && !erasing;
  // Change, Delete by Group and Delete Any take the object clicked, above
  // or below its staff too (a tempo mark, a pedal line): its staff is the
  // one edited.
  const bool picking = erasing || (tool != 0 && mode != CToolPalette::kInsertMode);
  if (!TrackActiveStaff(page, point, text || chord || picking, picking))
    return false;
  if (text) {
    RECT staff;
    ScopedCurrentScore current(m_document.Header());
    if (editor->GetStaffRect(0, &staff) && point.y >= staff.top && point.y <= staff.bottom) {
      ShowStatusMessage(tr("Text is not written on the staff lines: click above or below the staff."));
      return true;
    }
  }
  if (chord && !OverAStaff(windowPoint, page, point)) {
    ShowStatusMessage(tr("A chord symbol stands over a staff: click on the page, between the staff's ends."));
    return true;
  }
  // Tools that are dragged are placed by their drags, not by a click.
  if (ToolMouseMode(*editor, tool) != 0)
    return false;
  RECT area{point.x, point.y, point.x, point.y};
  int changed;
  {
    ScopedCurrentScore current(m_document.Header());
    changed = InsertAtRect(*editor, BuiltSymbolFamilies(), tool, area);
  }
  if (!changed) {
    if (text)
      ShowStatusMessage(tr("There is no room for a text block here."));
    return false;
  }
  m_document.UpdateAllViews(nullptr);
  // Beamed eighths and shorter alternate between Right and Left Beam, so
  // that the next note closes the pair.
  if (palette.FindSelectedTool(kEighthNoteTool, kNoteToolLast)) {
    if (palette.Flags(kRightBeamTool) & CToolPalette::kSelected)
      palette.SelectTool(kLeftBeamTool);
    else if (palette.Flags(kLeftBeamTool) & CToolPalette::kSelected)
      palette.SelectTool(kRightBeamTool);
  }
  return true;
}

void CEMFView::ShowStatusMessage(const QString& text)
{
  if (kv::AppBase* app = kv::AppBase::Instance())
    if (QMainWindow* frame = app->MainFrame())
      frame->statusBar()->showMessage(text, kStatusMessageMs);
}

bool CEMFView::UndoStep(bool redo)
{
  ScoreHeaderBuffer* header = m_document.Header();
  CScoreEditor* editor = m_document.Editor();
  if (!header || !editor)
    return false;
  // Text typed in place is kept first: the step then takes back the block.
  CloseTextEdit();
  ScopedCurrentScore current(header);
  ScoreBuffer* score = nullptr;
  if ((redo ? ScoreRedo(header, &score) : ScoreUndo(header, &score)) == 0)
    return false;
  ++editor->m_editCount;
  if (score) {
    editor->SetScore(score);
    // The step was recorded with its objects selected: they come back plain,
    // so that a Delete after Undo takes nothing the user did not choose.
    SetSubtreeSelection(score, kLevelScore, 0);
    editor->m_nSelCount = 0;
    // The staves a step restores hold the numbers of their own time; the
    // later systems' barlines were renumbered by the edit and are not in
    // the step: number every part again, as after the edit.
    for (int part = 0; part < GetPartCount(score); ++part) SyncSystemRecords(score, part);
    // The staff lists the step brings back may set the staves apart
    // otherwise than the barlines reach: they follow the gaps.
    AlignBarlinesInScope(score, kLevelScore, 1);
    // Tempo marks stand clear of the measure numbers as they now read.
    for (int i = 0, n = m_document.PageCount(); i < n; ++i) RelayoutPageTempoMarks(score, m_document.PageAt(i));
    // The mirror still plays what the step took back (a velocity or tempo
    // stroke, for one): it is converted again, now or before the next play
    // when it is busy.
    MarkScoreMidiDirty(header, score);
    CurrentScoreMidiFacade().InvalidateScoreMidi(score);
    // The console's voice labels show the instrument colours the step
    // brought back.
    if (CMidDoc* mirror = FindScoreMidDoc(header, score))
      mirror->NotifyStrips(kNoChannelKey, 1, 1);
  }
  m_document.UpdateAllViews(nullptr);
  return true;
}
