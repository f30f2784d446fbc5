// The hovering mouse: the edit cursor follows the staff under it (Ctrl
// holds it still), and while a note tool places notes the ledger lines a
// note would need above or below that staff are shown at the mouse.
#include <QMouseEvent>
#include <QPainter>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/ledger_feedback.h"
#include "editor/shape_drag.h"
#include "midi/midi_in_monitor.h"
#include "notation/note_tool_helpers.h"
#include "score/cursors.h"
#include "editor/score_editor.h"
#include "notation/staff_draw_context.h"
#include "score/hooks.h"
#include "score/instruments.h"
#include "score/score_header.h"
#include "score/score_view.h"

namespace {

// Notes played on a MIDI keyboard sound on the port and channel of the
// first voice of the edit cursor's staff, or on the score's defaults while
// that voice has none.
void FollowStaffOutput(ScoreBuffer* score)
{
  // The voice settings of a staff are those the conversion plays it with:
  // the slot of its index in the system.
  const int staff = GetStaffIndex(score, 0);
  if (staff < 0)
    return;
  uint8_t* setting = GetMidiVoiceSetting(score, 0, staff, 0);
  const uint8_t* bytes = ConstScoreView(score).Bytes();
  int port = bytes[ConstScoreView::kMidiNextPort], channel = bytes[ConstScoreView::kMidiNextChannel];
  if (const ConstMidiVoiceSettingView voice(setting); voice && voice.IsAssigned()) {
    port = voice.Port();
    channel = voice.Channel();
  }
  SetCurrentMidiChannel(CurrentScoreMidiFacade().PortOrdinalToDevice(port), channel);
}

}  // namespace

// The stem a note placed at the point would get: the note cursors show it.
void CEMFView::PickStemDirectionAt(kv::Point point)
{
  CScoreEditor* editor = m_document.Editor();
  CToolPalette& palette = ToolPalette();
  const uint32_t before = palette.ModeWord();
  bool down = false;
  {
    ScopedCurrentScore current(m_document.Header());
    if (GetCursorLevel(m_document.Score(), 0) != kLevelStaff)
      return;
    CStaffDrawContext ctx;
    ctx.Init(*editor, 0, nullptr);
    const int step = StepFromY(ctx.m_nHeight, point.y - editor->GetStaffTopLeft(0).y);
    down = PickNoteDirection(ctx, step, false, (before & 0x1) != 0);
  }
  palette.SetStemDownHint(down);
  if ((palette.ModeWord() & CToolPalette::kStemFlipBits) != (before & CToolPalette::kStemFlipBits))
    RefreshToolCursor();
}

void CEMFView::OnHover(QPoint windowPoint, Qt::KeyboardModifiers keys)
{
  CScoreEditor* editor = m_document.Editor();
  PageRef page;
  kv::Point point;
  // While text is typed in place the edit cursor stays with it.
  if (!editor || !m_document.Score() || TextEditActive() || !PagePointAt(windowPoint, page, point))
    return ClearLedgerPreview();
  if (!(keys & Qt::ControlModifier)) {
    uint32_t before = 0;
    {
      ScopedCurrentScore current(m_document.Header());
      before = editor->GetPackedAddress(0);
    }
    bool moved = false;
    if (TrackActiveStaff(page, point)) {
      // The first staff of a part's first page packs to 0.
      ScopedCurrentScore current(m_document.Header());
      moved = editor->GetPackedAddress(0) != before;
    }
    if (moved) {
      viewport()->update();  // the active staff is marked
      ScopedCurrentScore current(m_document.Header());
      FollowStaffOutput(m_document.Score());
    }
  }
  PickStemDirectionAt(point);
  const CToolPalette& palette = ToolPalette();
  const bool placingNotes = (palette.ModeWord() & CToolPalette::kModeMask) == CToolPalette::kInsertMode &&
                            palette.FindSelectedTool(kNoteToolFirst, kClusterTool) != 0;
  std::vector<QRect> lines;
  if (placingNotes) {
    const PageCell* cell = CellOf(page.part, page.page);
    CStaffDrawContext ctx;
    {
      ScopedCurrentScore current(m_document.Header());
      ctx.Init(*editor, 0, nullptr);
    }
    if (cell)
      for (const kv::Rect& r : LedgerFeedbackLines(ctx, point)) {
        const RECT zoomed = m_zoom.ScaleRect(RECT{r.left, r.top, r.right, r.bottom});
        lines.push_back(QRect(QPoint(zoomed.left, zoomed.top), QPoint(zoomed.right - 1, std::max(zoomed.top, zoomed.bottom - 1)))
                            .translated(cell->page.topLeft()));
      }
  }
  if (lines == m_ledgerLines)
    return;
  for (const QRect& r : m_ledgerLines)
    RepaintStripArea(r.adjusted(-1, -1, 1, 1));
  m_ledgerLines = std::move(lines);
  for (const QRect& r : m_ledgerLines)
    RepaintStripArea(r.adjusted(-1, -1, 1, 1));
}

void CEMFView::ClearLedgerPreview()
{
  for (const QRect& r : m_ledgerLines)
    RepaintStripArea(r.adjusted(-1, -1, 1, 1));
  m_ledgerLines.clear();
}

void CEMFView::PaintLedgerPreview(QImage& target) const
{
  if (m_ledgerLines.empty())
    return;
  // Inverted, so that the lines show on paper and on staff lines alike.
  QPainter painter(&target);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  for (const QRect& r : m_ledgerLines)
    painter.fillRect(r.translated(-int(m_x.origin), -int(m_y.origin)), Qt::white);
}
