// The score view's mouse gestures beside the click placement: the rubber
// band (Select mode selects live while it is dragged and scrolls when it is
// held outside the window; the line and span tools are placed over it),
// Zoom-mode clicks, and the keys that choose tools, turn pages and scroll.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <set>

#include "app/main_frame.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/startup_platform.h"
#include "app/tool_cursors.h"
#include "editor/edit_modes.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "editor/score_editor.h"
#include "editor/symbol_dispatch.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/qt_painter.h"
#include "score/cursors.h"
#include "score/score_header.h"

namespace {

/// The row the band selection walks pages with.
constexpr int kSelectRow = 2;
/// Bands narrower or lower than this (page units) keep the selection
/// while Ctrl is held: a Ctrl-click adds to it.
constexpr int kSmallBand = 8;
constexpr uint32_t kShiftChangeModes = 0x28;  // Change and the Shift bit
constexpr uint32_t kKeptModeBits = 0xC000;    // Edit Shape and bit 0x4000 survive Shift

// Tool keys: a key's index in this string picks the command of each table.
constexpr char kToolKeys[] = "123456789ABCDFGHIOPRSTUVXYZ";
constexpr int kPlainCommands[] = {16401, 16402, 16403, 16404, 16405, 16406, 16407, 16408, 16400,
                                  32850, 32895, 32845, 32848, 32880, 32900, 32936, 16456, 32855,
                                  16510, 16425, 32837, 16499, 32853, 32849, 32878, 32901, 32879};
constexpr int kShiftCommands[] = {16423, 16424, 16425, 16426, 16427, 16428};
constexpr int kCtrlCommands[] = {16420, 16418, 16416};
static_assert(std::size(kPlainCommands) + 1 == std::size(kToolKeys));

constexpr int kFirstRestTool = 16423, kLastRestTool = 16428;
constexpr int kCrescendoTool = 16504, kDecrescendoTool = 16505;
constexpr int kFirstPaletteBar = 16385;
constexpr int kFirstTupletTool = 16498, kLastTupletTool = 16503;  // Duplet .. Custom Rhythmic Group

/// The keys 1 to 9 of the main number row by their scan codes: Linux key
/// codes (evdev + 8), as X11 and Wayland report them. A key keeps its code
/// whatever the layout and Shift make of its character ("@" on a US
/// keyboard, '"' on a German one, "&" unshifted on AZERTY).
constexpr quint32 kDigitOneScanCode = 10, kDigitNineScanCode = 18;

/// The index of a key in the tool key string; -1 for none. The number row
/// goes by the key pressed, letters by the letter they type.
int ToolKeyIndex(const QKeyEvent& event)
{
  const int key = event.key();
  if (event.modifiers() & Qt::KeypadModifier)
    return key >= Qt::Key_1 && key <= Qt::Key_9 ? key - Qt::Key_1 : -1;
  const quint32 scan = event.nativeScanCode();
  if (scan >= kDigitOneScanCode && scan <= kDigitNineScanCode)
    return int(scan - kDigitOneScanCode);
  // A platform without scan codes (0) reports the digit itself.
  if (scan == 0 && key >= Qt::Key_1 && key <= Qt::Key_9)
    return key - Qt::Key_1;
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    if (const char* at = std::strchr(kToolKeys, key))
      return int(at - kToolKeys);
  return -1;
}

/// The command a tool key posts with the modifiers held; 0 for none.
int ToolKeyCommand(int index, Qt::KeyboardModifiers modifiers)
{
  if (modifiers & Qt::ShiftModifier)
    return index < int(std::size(kShiftCommands)) ? kShiftCommands[index] : 0;
  if (modifiers & Qt::ControlModifier)
    return index < int(std::size(kCtrlCommands)) ? kCtrlCommands[index] : 0;
  return kPlainCommands[index];
}

void PostCommand(QObject* context, int command)
{
  QMetaObject::invokeMethod(
      context,
      [command] {
        if (kv::AppBase* app = kv::AppBase::Instance())
          app->Router().Route(command);
      },
      Qt::QueuedConnection);
}

bool PutRowOnPage(ScoreBuffer* score, int row, const PageRef& page)
{
  ClosePart(score, row);
  return SeekPart(score, row, page.part) && SeekPage(score, row, page.page);
}

RECT ToRect(const QRect& r)
{
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect ToQRect(const RECT& r)
{
  return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
}

QRect Normalised(const kv::Rect& r)
{
  return QRect(QPoint(std::min(r.left, r.right), std::min(r.top, r.bottom)),
               QPoint(std::max(r.left, r.right), std::max(r.top, r.bottom)));
}

}  // namespace

void CEMFView::RegisterMouseCommands()
{
  // Hover moves keep the tool cursor in step with the mode.
  viewport()->setMouseTracking(true);
  // Select and Zoom are edit modes of their own: no tool is placed in them.
  // Each toggles: chosen again, the mode before comes back. Select lets the
  // band go.
  const auto mode = [this](int command, uint32_t bits) {
    OnCommand(command, [this, bits] {
      // Zoom with Shift and Ctrl held (after a beep) only refreshes every
      // view of the score.
      if (CScoreApp* app = CScoreApp::Get();
          bits == kZoomMode && app && app->Platform().ShiftAndCtrlHeld() && app->Platform().Beep()) {
        m_document.UpdateAllViews(nullptr, 1, nullptr);
        return;
      }
      if (bits == kSelectMode && !m_tracker.Rect().IsEmpty()) {
        RepaintStripArea(Normalised(m_tracker.Rect()).adjusted(-2, -2, 2, 2));
        m_tracker.SetRect({});
      }
      ToolPalette().ToggleTemporaryMode(bits);
      RefreshToolCursor();
    }, [bits](kv::CommandUpdate& u) {
      u.Enable();
      u.SetCheck((ToolPalette().ModeWord() & bits) != 0);
    });
  };
  mode(kSelectModeCommand, kSelectMode);
  mode(kZoomModeCommand, kZoomMode);
  // Previous Page on the first page of all, Next Page on the last, are
  // disabled.
  const auto shown = [this] {
    return CursorPageIndex() >= 0 ? CursorPageIndex() : std::max(PageAtPoint(QPoint(0, 1)), 0);
  };
  OnCommand(
      kPrevPageCommand, [this] { TurnPage(-1); }, [shown](kv::CommandUpdate& u) { u.Enable(shown() > 0); });
  OnCommand(
      kNextPageCommand, [this] { TurnPage(1); },
      [this, shown](kv::CommandUpdate& u) { u.Enable(shown() + 1 < int(m_cells.size())); });
}

void CEMFView::RefreshToolCursor()
{
  const CToolPalette& palette = ToolPalette();
  viewport()->setCursor(
      tool_cursor::CursorFor(tool_cursor::CursorIdFor(palette.ModeWord(), palette.GetCurrentTool(), palette)));
}

void CEMFView::PublishPointer(QPoint windowPoint)
{
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  if (!frame || frame->ActiveView() != this)
    return;
  // While a band is dragged: its top-left on the page and its size (page
  // units); else the page point under the mouse.
  const kv::Rect& r = m_tracker.Rect();
  if (m_tracker.Tracking() && !r.IsEmpty()) {
    const QRect band = Normalised(r);
    const int index = PageAtPoint(band.topLeft() - QPoint(int(m_x.origin), int(m_y.origin)));
    const QPoint origin = index >= 0 ? m_cells[size_t(index)].page.topLeft() : QPoint();
    frame->SetPaneText(CMainFrame::kPositionPane, QString("%1,%2")
                                                      .arg(m_zoom.Unscale(band.left() - origin.x()))
                                                      .arg(m_zoom.Unscale(band.top() - origin.y())));
    frame->SetPaneText(CMainFrame::kSizePane, QString("%1×%2")
                                                  .arg(m_zoom.Unscale(std::abs(r.right - r.left)))
                                                  .arg(m_zoom.Unscale(std::abs(r.bottom - r.top))));
    return;
  }
  PageRef page;
  kv::Point point;
  if (PagePointAt(windowPoint, page, point))
    frame->SetPaneText(CMainFrame::kPositionPane, QString("%1,%2").arg(point.x).arg(point.y));
}

void CEMFView::RepaintStripArea(const QRect& area)
{
  if (!area.isEmpty())
    viewport()->update(area.translated(-int(m_x.origin), -int(m_y.origin)));
}

bool CEMFView::viewportEvent(QEvent* event)
{
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      NoteZoomPoint(static_cast<QMouseEvent*>(event)->position().toPoint(), true);
      [[fallthrough]];
    case QEvent::MouseButtonDblClick:
      // The filled and line views of the graphs cover the staves: the score
      // is not edited under them (Zoom mode still zooms).
      if (GraphsCoverStaves() && !(ToolPalette().ModeWord() & kZoomMode))
        return true;
      if (!m_tracker.Tracking() && OnObjectPress(static_cast<QMouseEvent*>(event)))
        return true;
      if (OnBandPress(static_cast<QMouseEvent*>(event)))
        return true;
      break;
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      m_autoScroll.stop();
      if (OnObjectMove(mouse))
        return true;
      if (m_tracker.Tracking()) {
        OnBandMove(mouse->position().toPoint());
        PublishPointer(mouse->position().toPoint());
        return true;
      }
      RefreshToolCursor();
      if ((mouse->buttons() & Qt::LeftButton) && DragTextCaret(mouse->position().toPoint()))
        return true;
      if (!(mouse->buttons() & (Qt::LeftButton | Qt::RightButton)) && !GraphsCoverStaves())
        OnHover(mouse->position().toPoint(), mouse->modifiers());
      PublishPointer(mouse->position().toPoint());
      NoteZoomPoint(mouse->position().toPoint(), false);
      break;
    }
    case QEvent::MouseButtonRelease:
      if (OnObjectRelease(static_cast<QMouseEvent*>(event)))
        return true;
      if (m_tracker.Tracking()) {
        OnBandRelease();
        return true;
      }
      break;
    case QEvent::Enter:
      RefreshToolCursor();
      break;
    case QEvent::Leave:
      ClearLedgerPreview();
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

bool CEMFView::OnBandPress(QMouseEvent* event)
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || m_tracker.Tracking())
    return m_tracker.Tracking();
  CToolPalette& palette = ToolPalette();
  const uint32_t word = palette.ModeWord();
  // Edit Shape drags belong to the editing engine.
  if ((word & kEditShapeMode) && !(word & kShiftChangeBit))
    return false;
  const QPoint at = event->position().toPoint();
  const bool right = event->button() == Qt::RightButton || (event->buttons() & Qt::RightButton);
  if (word & kZoomMode) {
    ZoomAtPoint(at, right);
    return true;
  }
  uint32_t flags;
  if (word & kSelectMode) {
    flags = right ? kDragBand | kDragKeepBand : kDragBand | kDragLiveSelect;
    palette.SetEditMode(right ? kSelectMode | kBandKeptMode : kSelectMode);
  } else {
    flags = uint32_t(ToolMouseMode(*editor, palette.GetCurrentTool()));
  }
  m_nDragFlags = flags;
  const QPoint strip(int(m_x.origin) + at.x(), int(m_y.origin) + at.y());
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;

  // A band that inserts nothing clears the band before it and selects at
  // the pressed point; any other press clears the selection only.
  QRect press;
  if ((flags & (kDragBand | kDragPlaceTool)) == kDragBand) {
    press = QRect(strip, QSize(0, 0));
    if (!m_tracker.Rect().IsEmpty()) {
      m_tracker.SetRect({});
      viewport()->update();
    }
  }
  SelectInRect(press, ctrl);
  RepaintStripArea(press);

  if (flags & kDragBand) {
    m_pressPoint = strip;
    m_tracker.Begin(strip.x(), strip.y(), viewport(), CSelectionTracker::kNone, 0);
    return true;
  }
  // Voice entry: the chord under the press takes the editor's voice.
  if (flags & kDragVoice) {
    m_nDragFlags = 0;
    const int index = PageAtPoint(at);
    if (index < 0)
      return true;
    const PageCell& cell = m_cells[size_t(index)];
    const kv::Point page{m_zoom.Unscale(strip.x() - cell.page.left()), m_zoom.Unscale(strip.y() - cell.page.top())};
    if (TrackActiveStaff(cell.ref, page) && editor->SetVoiceAtPoint(page.x, page.y, editor->m_nCurrentVoice))
      m_document.UpdateAllViews(nullptr);
    return true;
  }
  m_nDragFlags = 0;
  return false;
}

void CEMFView::OnBandMove(QPoint windowPoint)
{
  const QRect before = Normalised(m_tracker.Rect());
  m_tracker.Track(int(m_x.origin) + windowPoint.x(), int(m_y.origin) + windowPoint.y());
  if (m_nDragFlags & kDragLiveSelect) {
    QRect band = Normalised(m_tracker.Rect());
    SelectInRect(band, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
    RepaintStripArea(band);
    // Held outside the window on an axis that can still scroll: the view
    // scrolls by itself until the mouse moves again.
    const bool outsideX = windowPoint.x() < 0 || windowPoint.x() > viewport()->width();
    const bool outsideY = windowPoint.y() < 0 || windowPoint.y() > viewport()->height();
    const bool canX = (windowPoint.x() < 0 && m_x.origin > 0) ||
                      (windowPoint.x() > viewport()->width() && m_x.origin < m_x.Range());
    const bool canY = (windowPoint.y() < 0 && m_y.origin > 0) ||
                      (windowPoint.y() > viewport()->height() && m_y.origin < m_y.Range());
    if ((outsideX && canX) || (outsideY && canY)) {
      m_autoScrollPoint = windowPoint;
      m_autoScroll.start(kAutoScrollPeriod, this);
    }
  }
  RepaintStripArea(before.adjusted(-CSelectionTracker::kDragBorder, -CSelectionTracker::kDragBorder,
                                   CSelectionTracker::kDragBorder + 1, CSelectionTracker::kDragBorder + 1));
  const QRect now = Normalised(m_tracker.Rect());
  RepaintStripArea(now.adjusted(-CSelectionTracker::kDragBorder, -CSelectionTracker::kDragBorder,
                                CSelectionTracker::kDragBorder + 1, CSelectionTracker::kDragBorder + 1));
}

void CEMFView::timerEvent(QTimerEvent* event)
{
  if (event->timerId() != m_autoScroll.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  const bool objectDrag = ObjectDragging();
  if (!objectDrag && (!m_tracker.Tracking() || !(m_nDragFlags & kDragLiveSelect))) {
    m_autoScroll.stop();
    return;
  }
  const QPoint p = m_autoScrollPoint;
  const int w = viewport()->width(), h = viewport()->height();
  const int dx = p.x() < 0 ? p.x() : p.x() > w ? p.x() - w : 0;
  const int dy = p.y() < 0 ? p.y() : p.y() > h ? p.y() - h : 0;
  const bool moved = (m_x.ScrollBy(dx) | m_y.ScrollBy(dy)) != 0;
  if (!moved) {
    // Both ends reached: the band stays where the mouse holds it.
    m_autoScroll.stop();
    return;
  }
  UpdateScrollBars();
  viewport()->update();
  if (objectDrag) {
    DragObjectTo(p);
    return;
  }
  m_tracker.Track(int(m_x.origin) + p.x(), int(m_y.origin) + p.y());
  QRect band = Normalised(m_tracker.Rect());
  SelectInRect(band, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
  RepaintStripArea(band);
  PublishPointer(p);
}

void CEMFView::OnBandRelease()
{
  m_autoScroll.stop();
  const uint32_t flags = m_nDragFlags;
  if (flags & kDragPlaceTool)
    InsertOverBand(m_tracker.Rect());
  if (flags & kDragClearAtEnd) {
    QRect none;
    SelectInRect(none, false);
    RepaintStripArea(none);
  }
  if (!(flags & kDragKeepBand)) {
    if (flags & kDragLiveSelect)
      if (CScoreEditor* editor = m_document.Editor(); editor && m_document.Score()) {
        ScopedCurrentScore current(m_document.Header());
        CScorePosGuard guard(editor, kSelectRow, false);
        for (const PageCell& cell : m_cells)
          if (PutRowOnPage(m_document.Score(), kSelectRow, cell.ref))
            SyncTupletSelection(*editor, kSelectRow);
      }
    m_tracker.SetRect({});
  }
  m_tracker.End();
  m_nDragFlags = 0;
  viewport()->update();
  // The size pane shows the page again.
  PublishStatus();
}

bool CEMFView::InsertOverBand(const kv::Rect& band)
{
  CScoreEditor* editor = m_document.Editor();
  const int index = PageAtPoint(m_pressPoint - QPoint(int(m_x.origin), int(m_y.origin)));
  if (!editor || index < 0)
    return false;
  // Press to release as dragged: the tools read the direction from it.
  const PageCell& cell = m_cells[size_t(index)];
  const QPoint origin = cell.page.topLeft();
  RECT area{m_zoom.Unscale(band.left - origin.x()), m_zoom.Unscale(band.top - origin.y()),
            m_zoom.Unscale(band.right - origin.x()), m_zoom.Unscale(band.bottom - origin.y())};
  // A band may begin outside every system (a bracket drawn from above the
  // staff, or from between two systems): the staff it lies over takes it.
  if (!TrackBandStaff(cell.ref, area))
    return false;
  const int tool = ToolPalette().GetCurrentTool();
  int changed;
  {
    ScopedCurrentScore current(m_document.Header());
    changed = InsertAtRect(*editor, BuiltSymbolFamilies(), tool, area);
  }
  if (changed)
    m_document.UpdateAllViews(nullptr);
  else if (tool >= kFirstTupletTool && tool <= kLastTupletTool &&
           (ToolPalette().ModeWord() & CToolPalette::kModeMask) == CToolPalette::kInsertMode)
    ShowStatusMessage(tr("A rhythmic group is made over notes of one staff: drag the band across them."));
  return changed != 0;
}

void CEMFView::SelectInRect(QRect& band, bool ctrl)
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  const bool selecting = !band.isNull();
  const QRect asked = band;
  band = QRect();
  if (!editor || !score)
    return;
  ScopedCurrentScore current(m_document.Header());
  CScorePosGuard guard(editor, kSelectRow, false);
  const bool clearing =
      !(ctrl && (m_zoom.Unscale(asked.width()) < kSmallBand || m_zoom.Unscale(asked.height()) < kSmallBand));

  // The selected area of a page in the strip: a marked first system
  // reaches up to the page top, a marked last one down to its bottom.
  const auto pageArea = [&](const PageCell& cell, RECT area) {
    const kv::Size size = m_document.PageSize(cell.ref);
    if (IsEdgeSystemMarked(*editor, kSelectRow, false))
      area = {0, 0, size.cx, area.bottom};
    if (IsEdgeSystemMarked(*editor, kSelectRow, true))
      area = {0, area.top, size.cx, size.cy};
    if (area.left >= area.right || area.top >= area.bottom)
      return QRect();
    return ToQRect(m_zoom.ScaleRect(area)).translated(cell.page.topLeft());
  };

  QRect before, after;
  int oldCount = 0, newCount = 0;
  if (clearing) {
    std::set<int> parts;
    for (const PageCell& cell : m_cells) {
      if (!PutRowOnPage(score, kSelectRow, cell.ref))
        continue;
      before |= pageArea(cell, PageSelectionArea(*editor, kSelectRow));
      parts.insert(cell.ref.part);
    }
    for (int part : parts) {
      ClosePart(score, kSelectRow);
      if (SeekPart(score, kSelectRow, part))
        oldCount += MarkStavesOfSystem(*editor, kSelectRow, nullptr) - 1;
    }
  }

  if (selecting) {
    // The band's extent along the strip: down the vertical strip, across
    // the horizontal one.
    const bool across = m_nLayout == kHorizontalLayout;
    const int64_t from = across ? asked.left() : asked.top();
    const int64_t to = across ? asked.right() : asked.bottom();
    size_t first = m_cells.size();
    for (size_t i = 0; i < m_cells.size(); ++i)
      if (m_cells[i].height > 0 && from >= m_cells[i].top && from < m_cells[i].top + m_cells[i].height)
        first = i;
    if (first < m_cells.size()) {
      const PageCell& start = m_cells[first];
      // A band that ends on the page it begins on may select objects.
      const bool onePage = to < start.top + start.height;
      for (size_t i = first; i < m_cells.size(); ++i) {
        const PageCell& cell = m_cells[i];
        if (cell.height == 0)
          continue;
        if (cell.top > to || cell.ref.part != start.ref.part)
          break;
        if (!PutRowOnPage(score, kSelectRow, cell.ref))
          continue;
        const QRect local = asked.translated(-cell.page.topLeft());
        RECT r = m_zoom.UnscaleRect(ToRect(local));
        if (across) {
          // Reading order: from the band's top on the page where it begins
          // down to the page's bottom, whole pages between, and from the
          // top down to the band's bottom on the page where it ends.
          const kv::Size size = m_document.PageSize(cell.ref);
          r.left = std::max(r.left, 0);
          r.right = std::min(r.right, m_zoom.Unscale(int(cell.height)));
          if (i != first)
            r.top = 0;
          if (to >= cell.top + cell.height)
            r.bottom = size.cy;
        } else {
          r.top = std::max(r.top, 0);
          r.bottom = std::min(r.bottom, m_zoom.Unscale(int(cell.height)));
        }
        if (RectSpansSystems(*editor, kSelectRow, r) || !onePage) {
          newCount += SelectSystemsInRect(*editor, kSelectRow, r) - 1;
        } else {
          newCount += SelectObjectsInRect(*editor, kSelectRow, r) - 1;
        }
        after |= pageArea(cell, PageSelectionArea(*editor, kSelectRow));
      }
    }
  }
  if (before == after && oldCount == newCount)
    return;
  band = (before | after).adjusted(-m_zoom.Scale(10) - 1, -m_zoom.Scale(100) - 1, m_zoom.Scale(10) + 1,
                                   m_zoom.Scale(100) + 1);
}

void CEMFView::ZoomAtPoint(QPoint windowPoint, bool out)
{
  // The strip point under the mouse stays under it.
  const double fx = m_x.extent > 0 ? double(m_x.origin + windowPoint.x()) / double(m_x.extent) : 0.0;
  const double fy = m_y.extent > 0 ? double(m_y.origin + windowPoint.y()) / double(m_y.extent) : 0.0;
  SetZoomIndex(m_nZoomIndex + (out ? -1 : 1));
  ScrollToDocPoint(int(fx * double(m_x.extent)) - windowPoint.x(), int(fy * double(m_y.extent)) - windowPoint.y());
}

void CEMFView::PaintBand(QImage& target) const
{
  const kv::Rect& r = m_tracker.Rect();
  const bool shown = m_tracker.Tracking() || (ToolPalette().ModeWord() & kBandKeptMode);
  if (!shown || r.IsEmpty())
    return;
  const int dx = int(m_x.origin), dy = int(m_y.origin);
  QPainter painter(&target);
  kv::QtPainter dc(painter);
  CSelectionTracker shownBand(kv::Rect{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy});
  shownBand.DrawDragRect(dc, nullptr);
}

bool CEMFView::OnToolKey(QKeyEvent* event)
{
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  const int key = event->key();
  if (key == Qt::Key_Shift) {
    if (!m_shiftChange && !event->isAutoRepeat()) {
      // Shift: Change mode with no tool until it is released.
      m_savedTools = ToolPalette();
      m_shiftChange = true;
      ToolPalette().ClearToolSelection();
      ToolPalette().SetEditMode((ToolPalette().ModeWord() & kKeptModeBits) | kShiftChangeModes);
      RefreshToolCursor();
    }
    return true;
  }
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // Ctrl opens Go To; Shift shows the top of the page before.
      if (modifiers & Qt::ControlModifier) {
        OnGoTo();
        return true;
      }
      TurnPage(key == Qt::Key_PageUp ? -1 : 1);
      if (key == Qt::Key_PageUp && (modifiers & Qt::ShiftModifier))
        ScrollToDocPoint(int(m_x.origin), 0);
      return true;
    case Qt::Key_Home: ScrollToDocPoint(int(m_x.origin), 0); return true;
    case Qt::Key_End: ScrollToDocPoint(int(m_x.origin), int(m_y.Range())); return true;
    case Qt::Key_Up: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    case Qt::Key_Down: verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    case Qt::Key_Left: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    case Qt::Key_Right: horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    default: break;
  }
  if (key >= Qt::Key_F2 && key <= Qt::Key_F9) {
    // A function key shows its palette; it never hides one.
    CScoreApp* app = CScoreApp::Get();
    if (CMainFrame* frame = app ? app->Frame() : nullptr)
      if (QWidget* bar = frame->ControlBar(kFirstPaletteBar + (key - Qt::Key_F2)); bar && bar->isHidden())
        bar->show();
    return true;
  }
  const int index = ToolKeyIndex(*event);
  if (index < 0)
    return false;
  if (const int command = ToolKeyCommand(index, modifiers))
    PostCommand(this, command);
  return true;
}

void CEMFView::keyReleaseEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Shift && !event->isAutoRepeat() && m_shiftChange)
    OnShiftReleased();
  QAbstractScrollArea::keyReleaseEvent(event);
}

void CEMFView::OnShiftReleased()
{
  m_shiftChange = false;
  CToolPalette& palette = ToolPalette();
  if (palette.FindSelectedTool(kFirstRestTool, kLastRestTool) ||
      palette.FindSelectedTool(kCrescendoTool, kDecrescendoTool)) {
    // A rest or hairpin chosen with Shift stays, in the modes of before.
    palette.SetEditMode(m_savedTools.ModeWord());
  } else {
    palette = m_savedTools;
  }
  RefreshToolCursor();
}

void CEMFView::TurnPage(int step)
{
  CloseTextEdit();  // the edit cursor leaves the staff of the text typed
  int current = CursorPageIndex();
  if (current < 0)
    current = std::max(PageAtPoint(QPoint(0, 1)), 0);
  const int target = current + step;
  if (target < 0 || target >= int(m_cells.size()))
    return;
  setFocus();
  if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
    OnGoTo();
    return;
  }
  // The edit cursor goes along: forward to the first staff of the page,
  // back to its last staff.
  if (ScoreBuffer* score = m_document.Score(); score && m_document.Editor()) {
    ScopedCurrentScore current(m_document.Header());
    MarkStavesOfSystem(*m_document.Editor(), 0, nullptr);
    if (PutRowOnPage(score, 0, m_cells[size_t(target)].ref)) {
      const int system = step > 0 ? 0 : GetSystemCount(score, 0) - 1;
      if (system >= 0 && SeekSystem(score, 0, system)) {
        const int staff = step > 0 ? 0 : GetStaffCount(score, 0) - 1;
        if (staff >= 0)
          SeekStaff(score, 0, staff);
      }
    }
  }
  m_document.UpdateAllViews(nullptr);
  ScrollToPage(target);
  // Back in the page layout shows the page's bottom, with Shift its top.
  if (m_nLayout == kPageLayout && step < 0 && !(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
    ScrollToDocPoint(0, int(m_y.Range()));
}

int CEMFView::CursorPageIndex() const
{
  ScoreBuffer* score = m_document.Score();
  if (!score)
    return -1;
  int part, page;
  {
    ScopedCurrentScore current(m_document.Header());
    part = GetPartIndex(score, 0);
    page = GetPageIndex(score, 0);
  }
  for (int i = 0, n = m_document.PageCount(); i < n && part >= 0 && page >= 0; ++i) {
    const PageRef ref = m_document.PageAt(i);
    if (ref.part == part && ref.page == page)
      return i;
  }
  return -1;
}

bool CEMFView::ShowCursorPage()
{
  if (m_nLayout != kPageLayout)
    return false;
  const int index = CursorPageIndex();
  if (index < 0 || index == m_nShownPage)
    return false;
  m_nShownPage = index;
  return true;
}

namespace {

// The buttons' pictures, 7 x 8 pixels, bit 6 the leftmost.
constexpr uint8_t kButtonBits[5][8] = {
    {0x08, 0x1C, 0x3E, 0x7F, 0x1C, 0x1C, 0x1C, 0x00},  // previous page
    {0x1C, 0x1C, 0x1C, 0x7F, 0x3E, 0x1C, 0x08, 0x00},  // next page
    {0x7F, 0x41, 0x7F, 0x00, 0x7F, 0x41, 0x7F, 0x00},  // true scrolling
    {0x3E, 0x22, 0x3E, 0x00, 0x3E, 0x22, 0x3E, 0x00},  // vertical
    {0x00, 0x77, 0x55, 0x55, 0x55, 0x77, 0x00, 0x00},  // horizontal
};

QPixmap ButtonPicture(const uint8_t (&bits)[8])
{
  QImage image(7, 8, QImage::Format_Mono);
  image.setColor(0, qRgba(0, 0, 0, 0));
  image.setColor(1, qRgb(0, 0, 0));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 7; ++x) image.setPixel(x, y, (bits[y] >> (6 - x)) & 1);
  return QPixmap::fromImage(image.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace

void CEMFView::CreateScrollBarButtons()
{
  // Three cells under the vertical scroll bar: previous page or vertical,
  // next page or horizontal, and true scrolling.
  static const char* const kTips[] = {"Previous page", "Next page", "True scrolling", "Vertical",
                                      "Horizontal"};
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 5; ++i) {
    auto* button = new QToolButton(column);
    const int command = kPrevPageCommand + i;
    button->setObjectName(QString::number(command));
    button->setIcon(ButtonPicture(kButtonBits[i]));
    button->setIconSize(QSize(7, 8));
    button->setToolTip(tr(kTips[i]));
    button->setCheckable(i >= 2);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(false);
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    button->setFixedSize(extent, extent);
    connect(button, &QToolButton::clicked, this, [this, command] {
      RouteCommand(command);
      SyncScrollBarButtons();
    });
    m_buttons[size_t(i)] = button;
  }
  // A pair shares its cell: the layout decides which of it shows.
  for (int i : {0, 3, 1, 4, 2}) layout->addWidget(m_buttons[size_t(i)]);
  column->setFixedHeight(3 * style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  addScrollBarWidget(column, Qt::AlignBottom);
  // The buttons stay when the page fits the window.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  SyncScrollBarButtons();
}

void CEMFView::SyncScrollBarButtons()
{
  if (!m_buttons[0])
    return;
  const bool strip = m_nLayout != kPageLayout;
  m_buttons[0]->setVisible(!strip);
  m_buttons[1]->setVisible(!strip);
  m_buttons[3]->setVisible(strip);
  m_buttons[4]->setVisible(strip);
  m_buttons[2]->setChecked(strip);
  m_buttons[3]->setChecked(m_nLayout == kVerticalLayout);
  m_buttons[4]->setChecked(m_nLayout == kHorizontalLayout);
  const int shown = CursorPageIndex() >= 0 ? CursorPageIndex() : m_nShownPage;
  m_buttons[0]->setEnabled(shown > 0);
  m_buttons[1]->setEnabled(shown + 1 < int(m_cells.size()));
}
