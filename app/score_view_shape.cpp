// The score view's object gestures: in Edit Shape mode a press on a symbol
// moves or reshapes it until the release (a double click leaves the mode);
// in Change mode with Shift (or with the Cluster tool) a note head follows
// the mouse and the release moves the note, and a chord symbol or text
// block is dragged up or down; an articulation tool clicked
// on a selection marks every selected chord; a right-button click places
// the tool as the left button does, which flips a stem or puts a tie above.
#include <QMouseEvent>
#include <algorithm>
#include <climits>

#include "app/app_editor_services.h"
#include "app/object_pick.h"
#include "app/score_doc.h"
#include "app/score_paint_settings.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/articulation_placer.h"
#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/shape_drag.h"
#include "editor/symbol_dispatch.h"
#include "midi/midi_doc.h"
#include "notation/glyph_painter.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace {

constexpr int kHandlePixels = 3;  // the reach of a handle on screen

bool InEditShape(uint32_t word) { return (word & kEditShapeMode) && !(word & kShiftChangeBit); }

bool IsArticulationTool(int tool)
{
  return tool >= 16434 && tool <= 16446;
}

/// The buttons' state as the store's callbacks see it, for one press: as
/// the press reports them (a press delivered after its release has no
/// button down).
class ButtonScope {
 public:
  explicit ButtonScope(Qt::MouseButtons buttons)
  {
    AppPointEditCallbacks::SetRightButtonDown(buttons & Qt::RightButton);
    AppPointEditCallbacks::SetLeftButtonDown(buttons & Qt::LeftButton);
  }
  ~ButtonScope()
  {
    AppPointEditCallbacks::SetRightButtonDown(false);
    AppPointEditCallbacks::SetLeftButtonDown(false);
  }
};

}  // namespace

void CEMFView::RegisterShapeCommands()
{
  OnCommand(kEditShapeCommand, [this] { ToggleEditShape(); }, [this](kv::CommandUpdate& u) {
    u.Enable(m_document.Editor() != nullptr);
    u.SetCheck((ToolPalette().ModeWord() & kEditShapeMode) != 0);
  });
  OnCommand(kDeleteArticulationsCommand, [this] {
    CScoreEditor* editor = m_document.Editor();
    if (!editor)
      return;
    CArticulationPlacer placer(*editor, 0);
    placer.m_options |= CArticulationPlacer::kKeepTies;
    if (placer.Apply(nullptr))
      m_document.UpdateAllViews(nullptr);
  }, [this](kv::CommandUpdate& u) { u.Enable(HasScoreSelection()); });
  // Options > Overlap Notes: chords laid out from now on follow it.
  OnCommand(kOverlapNotesCommand, [] {
    uint8_t& options = app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions];
    options ^= app::vav_document::kOverlapNotes;
    Notation().overlapNotes = (options & app::vav_document::kOverlapNotes) != 0;
  }, [](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck(Notation().overlapNotes);
  });
}

void CEMFView::ToggleEditShape()
{
  CToolPalette& palette = ToolPalette();
  CScoreEditor* editor = m_document.Editor();
  if (palette.ModeWord() & kEditShapeMode) {
    palette.ToggleTemporaryMode(kEditShapeMode);
    if (editor && editor->m_nDragOffset == CScoreEditor::kNoDrag)
      editor->m_nEditState = shape_drag::kOff;
  } else {
    palette.ClearToolSelection();
    palette.ToggleTemporaryMode(kEditShapeMode);
    if (editor)
      editor->m_nEditState = shape_drag::kArmed;
  }
  RefreshToolCursor();
  viewport()->update();
}

bool CEMFView::UnclampedPagePoint(QPoint windowPoint, PageRef& page, kv::Point& point) const
{
  const int index = PageAtPoint(windowPoint);
  if (index < 0)
    return false;
  const PageCell& cell = m_cells[size_t(index)];
  const int64_t x = m_x.origin + windowPoint.x() - cell.page.left();
  const int64_t y = m_y.origin + windowPoint.y() - cell.page.top();
  page = cell.ref;
  point.x = m_zoom.Unscale(int(std::clamp<int64_t>(x, INT_MIN / 2, INT_MAX / 2)));
  point.y = m_zoom.Unscale(int(std::clamp<int64_t>(y, INT_MIN / 2, INT_MAX / 2)));
  return true;
}

bool CEMFView::StaffPointAt(QPoint windowPoint, PageRef& page, kv::Point& point)
{
  kv::Point clamped;
  return UnclampedPagePoint(windowPoint, page, point) && PagePointAt(windowPoint, page, clamped) &&
         TrackActiveStaff(page, clamped);
}

void CEMFView::RepaintPageArea(const RECT& area)
{
  const PageCell* cell = CellOf(m_dragPage.part, m_dragPage.page);
  if (!cell || area.left >= area.right || area.top >= area.bottom) {
    viewport()->update();
    return;
  }
  const RECT zoomed = m_zoom.ScaleRect(area);
  const QRect strip = QRect(QPoint(zoomed.left, zoomed.top), QPoint(zoomed.right, zoomed.bottom))
                          .translated(cell->page.topLeft())
                          .adjusted(-10, -20, 10, 20);
  RepaintStripArea(strip);
}

bool CEMFView::OfferNoteDrag(CScoreEditor& editor, kv::Point point, uint32_t word, int tool)
{
  if (m_noteDrag.OnLButtonDown(editor, point.x, point.y, true, word, tool))
    return true;
  ScoreBuffer* score = m_document.Score();
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
  const int home = GetStaffIndex(score, 0);
  for (int staff : {home - 1, home + 1})
    if (staff >= 0 && GoToPosition(score, 0, part, page, system, staff, 0, false) &&
        m_noteDrag.OnLButtonDown(editor, point.x, point.y, true, word, tool))
      return true;
  GoToPosition(score, 0, part, page, system, home, 0, false);
  return false;
}

bool CEMFView::OfferSymbolDrag(CScoreEditor& editor, kv::Point point, uint32_t word)
{
  const auto offer = [&] {
    return m_chordDrag.OnLButtonDown(editor, point.x, point.y, true, word) ||
           m_textDrag.OnLButtonDown(editor, point.x, point.y, true, word);
  };
  if (offer())
    return true;
  // Symbols stand between staves: the other staves of the system are
  // asked too, and the edit cursor stays on the one that holds the symbol.
  ScoreBuffer* score = m_document.Score();
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
  const int home = GetStaffIndex(score, 0);
  const int staves = GetStaffCount(score, 0);
  for (int staff = 0; staff < staves; ++staff)
    if (staff != home && GoToPosition(score, 0, part, page, system, staff, 0, false) && offer())
      return true;
  GoToPosition(score, 0, part, page, system, home, 0, false);
  return false;
}

bool CEMFView::OfferLineDrag(QMouseEvent* event, uint32_t word)
{
  CScoreEditor* editor = m_document.Editor();
  PageRef page;
  kv::Point point, clamped;
  if (!editor || !UnclampedPagePoint(event->position().toPoint(), page, point) ||
      !PagePointAt(event->position().toPoint(), page, clamped))
    return false;
  ScopedCurrentScore current(m_document.Header());
  ScoreBuffer* score = m_document.Score();
  // The title block lies above the first system, off every staff.
  if (page.page == 0) {
    const int part0 = GetPartIndex(score, 0), page0 = GetPageIndex(score, 0);
    const int system0 = GetSystemIndex(score, 0), staff0 = GetStaffIndex(score, 0);
    if (GoToPosition(score, 0, page.part, 0, 0, 0, 0, false) &&
        m_titleDrag.OnLButtonDown(*editor, point.x, point.y, true, word)) {
      m_dragPage = page;
      return true;
    }
    if (part0 >= 0 && page0 >= 0 && system0 >= 0 && staff0 >= 0)
      GoToPosition(score, 0, part0, page0, system0, staff0, 0, false);
  }
  if (!TrackActiveStaff(page, clamped))
    return false;
  // A lyric line lies below its staff: the staves of the system are asked
  // in turn, and the edit cursor stays on the one whose line was taken.
  const int part = GetPartIndex(score, 0), pageIndex = GetPageIndex(score, 0),
            system = GetSystemIndex(score, 0);
  const int home = GetStaffIndex(score, 0);
  for (int staff = 0; staff < GetStaffCount(score, 0); ++staff)
    if (GoToPosition(score, 0, part, pageIndex, system, staff, 0, false) &&
        m_lyricDrag.OnLButtonDown(*editor, point.x, point.y, true, word)) {
      m_dragPage = page;
      return true;
    }
  GoToPosition(score, 0, part, pageIndex, system, home, 0, false);
  return false;
}

bool CEMFView::OnObjectPress(QMouseEvent* event)
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor)
    return false;
  CToolPalette& palette = ToolPalette();
  const uint32_t word = palette.ModeWord();
  const bool right = event->button() == Qt::RightButton;
  const bool left = event->button() == Qt::LeftButton;

  if (InEditShape(word)) {
    if (palette.GetCurrentTool() != 0) {
      // A tool chosen in Edit Shape mode goes back to placing.
      palette.SetEditMode(CToolPalette::kInsertMode);
      editor->m_nEditState = shape_drag::kOff;
      RefreshToolCursor();
      return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
      const int command = kEditShapeCommand;
      QMetaObject::invokeMethod(
          this, [command] {
            if (kv::AppBase* app = kv::AppBase::Instance())
              app->Router().Route(command);
          },
          Qt::QueuedConnection);
      return true;
    }
    if (left && OfferLineDrag(event, word))
      return true;
    if (editor->m_nEditState == shape_drag::kOff)
      editor->m_nEditState = shape_drag::kArmed;
    PageRef page;
    kv::Point point;
    // Outside every staff's reach (a bracket high above its staff) the
    // press stays with the staff the hovering mouse chose.
    kv::Point clamped;
    if (!left || !UnclampedPagePoint(event->position().toPoint(), page, point) ||
        !PagePointAt(event->position().toPoint(), page, clamped))
      return true;
    TrackActiveStaff(page, clamped);
    RECT area{};
    int taken;
    editor->m_shapeDrag.tupletStyle = app::ScorePaintSettings(word).tupletStyle;
    {
      ScopedCurrentScore current(m_document.Header());
      taken = OnDragPress(*editor, point.x, point.y, &area, std::max(1, m_zoom.Unscale(kHandlePixels)));
    }
    m_dragPage = page;
    if (taken)
      RepaintPageArea(area);
    return true;
  }
  if (editor->m_nEditState != shape_drag::kOff && editor->m_nDragOffset == CScoreEditor::kNoDrag)
    editor->m_nEditState = shape_drag::kOff;

  // Ctrl+click picks the tool of the symbol clicked (a Ctrl band in
  // Select mode adds to the selection instead).
  const Qt::KeyboardModifiers keys = event->modifiers();
  if (left && (keys & Qt::ControlModifier) && !(keys & Qt::ShiftModifier) && !(word & kSelectMode)) {
    PageRef page;
    kv::Point point;
    if (StaffPointAt(event->position().toPoint(), page, point) && PickToolFromObject(*editor, palette, point.x, point.y))
      RefreshToolCursor();
    return true;
  }

  // With Shift held the lyric line and the title block come first.
  if (left && (word & kShiftChangeBit) && OfferLineDrag(event, word))
    return true;

  // The note drag: a head follows the mouse in Change mode with Shift.
  if (left && (word & kChangeMode)) {
    PageRef page;
    kv::Point point;
    if (StaffPointAt(event->position().toPoint(), page, point)) {
      ScopedCurrentScore current(m_document.Header());
      if (OfferNoteDrag(*editor, point, word, palette.GetCurrentTool()) || OfferSymbolDrag(*editor, point, word)) {
        m_dragPage = page;
        PausePlaybackForDrag();
        return true;
      }
    }
  }

  // An articulation tool on a selection marks every selected chord.
  if ((left || right) && IsArticulationTool(palette.GetCurrentTool())) {
    PageRef page;
    kv::Point point;
    if (StaffPointAt(event->position().toPoint(), page, point)) {
      CArticulationPlacer placer(*editor, 0);
      if (placer.Apply(&point)) {
        PausePlaybackForDrag();
        m_document.UpdateAllViews(nullptr);
        return true;
      }
    }
  }
  return false;
}

void CEMFView::PausePlaybackForDrag()
{
  // The score changes under the notes that play: playback pauses.
  CMidDoc* mirror = Mirror();
  if (!mirror || !(mirror->Transport().IsActivelyPlaying() || mirror->Transport().IsActivelyRecording()))
    return;
  g_nPlaybackPaneState = 1;
  mirror->Transport().OnPlay(static_cast<QObject*>(this));
}

bool CEMFView::ObjectDragging() const
{
  const CScoreEditor* editor = m_document.Editor();
  return editor &&
         (editor->m_nDragOffset != CScoreEditor::kNoDrag || m_noteDrag.Dragging() || m_chordDrag.Dragging() ||
          m_textDrag.Dragging() || m_lyricDrag.Dragging() || m_titleDrag.Dragging());
}

bool CEMFView::OnObjectMove(QMouseEvent* event)
{
  if (!ObjectDragging())
    return false;
  if (!(event->buttons() & Qt::LeftButton))
    return OnObjectRelease(event);  // released outside the window
  const QPoint at = event->position().toPoint();
  DragObjectTo(at);
  // Held outside the window on an axis that can still scroll: the view
  // scrolls by itself and the object follows until the mouse moves again.
  const int w = viewport()->width(), h = viewport()->height();
  const bool canX = (at.x() < 0 && m_x.origin > 0) || (at.x() > w && m_x.origin < m_x.Range());
  const bool canY = (at.y() < 0 && m_y.origin > 0) || (at.y() > h && m_y.origin < m_y.Range());
  if (canX || canY) {
    m_autoScrollPoint = at;
    m_autoScroll.start(kAutoScrollPeriod, this);
  }
  return true;
}

void CEMFView::DragObjectTo(QPoint at)
{
  CScoreEditor* editor = m_document.Editor();
  const PageCell* cell = CellOf(m_dragPage.part, m_dragPage.page);
  if (!editor || !cell)
    return;
  const bool shapeDrag = editor->m_nDragOffset != CScoreEditor::kNoDrag;
  const int x = m_zoom.Unscale(int(m_x.origin) + at.x() - cell->page.left());
  const int y = m_zoom.Unscale(int(m_y.origin) + at.y() - cell->page.top());
  RECT area{};
  int changed;
  {
    ScopedCurrentScore current(m_document.Header());
    changed = shapeDrag                ? OnDragMove(*editor, x, y, &area)
              : m_lyricDrag.Dragging() ? m_lyricDrag.OnMouseMove(x, y)
              : m_titleDrag.Dragging() ? m_titleDrag.OnMouseMove(x, y)
              : m_noteDrag.Dragging()  ? m_noteDrag.OnMouseMove(x, y, &area)
              : m_chordDrag.Dragging() ? m_chordDrag.OnMouseMove(x, y, &area)
                                       : m_textDrag.OnMouseMove(x, y, &area);
  }
  if (changed)
    RepaintPageArea(area);
  PublishPointer(at);
}

bool CEMFView::OnObjectRelease(QMouseEvent* event)
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor)
    return false;
  if (ObjectDragging())
    m_autoScroll.stop();
  if (editor->m_nDragOffset != CScoreEditor::kNoDrag) {
    RECT area{};
    {
      ScopedCurrentScore current(m_document.Header());
      OnDragRelease(*editor, &area);
    }
    m_document.UpdateAllViews(nullptr);
    return true;
  }
  if (m_lyricDrag.Dragging() || m_titleDrag.Dragging()) {
    ScopedCurrentScore current(m_document.Header());
    m_lyricDrag.OnLButtonUp();
    // The title block's place is kept with the part, outside the undo log.
    if (m_titleDrag.OnLButtonUp())
      m_document.SetModifiedFlag(true);
    m_document.UpdateAllViews(nullptr);
    return true;
  }
  if (m_chordDrag.Dragging() || m_textDrag.Dragging()) {
    ScopedCurrentScore current(m_document.Header());
    m_chordDrag.OnLButtonUp();
    m_textDrag.OnLButtonUp();
    m_document.UpdateAllViews(nullptr);
    return true;
  }
  if (!m_noteDrag.Dragging())
    return false;
  const int pressX = m_noteDrag.PressX(), pressY = m_noteDrag.PressY();
  const PageCell* cell = CellOf(m_dragPage.part, m_dragPage.page);
  int changed = 0;
  {
    ScopedCurrentScore current(m_document.Header());
    // A selection drag is applied by the tracker itself.
    if (m_noteDrag.OnLButtonUp() == 1 && cell) {
      const QPoint at = event->position().toPoint();
      const int x = m_zoom.Unscale(int(m_x.origin) + at.x() - cell->page.left());
      const int y = m_zoom.Unscale(int(m_y.origin) + at.y() - cell->page.top());
      // The current tool moves the note from the press to the release.
      RECT moved{pressX, pressY, x, y};
      changed = InsertAtRect(*editor, BuiltSymbolFamilies(), ToolPalette().GetCurrentTool(), moved);
    }
  }
  m_document.UpdateAllViews(nullptr);
  (void)changed;
  return true;
}

void CEMFView::mousePressEvent(QMouseEvent* event)
{
  const bool right = event->button() == Qt::RightButton;
  // A click after Paste without a selection pastes there.
  if (event->button() == Qt::LeftButton && PasteAtClick(event->position().toPoint())) {
    event->accept();
    return;
  }
  if (event->button() == Qt::LeftButton || right) {
    // The right button places the tool too; the tools read it (a stem
    // flips, a tie goes above).
    ButtonScope scope(event->buttons());
    if (InsertAtPoint(event->position().toPoint())) {
      event->accept();
      return;
    }
  }
  QAbstractScrollArea::mousePressEvent(event);
}
