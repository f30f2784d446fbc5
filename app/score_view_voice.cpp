// The Voice button of the VAV tool bar: a pop-up of the four voices, each
// drawn with its colour, that sets the voice of the selected notes or the
// voice a voice-entry click gives.
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QWidgetAction>
#include <qdrawutil.h>

#include "app/control_bars.h"
#include "app/main_frame.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "editor/edit_modes.h"
#include "editor/score_editor.h"
#include "editor/voice_tools.h"
#include "platform/core/bytes.h"
#include "platform/core/resources.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"

namespace {

constexpr uint32_t kVoiceText = 24696;  // "Voice %d"
constexpr int kVoiceCount = 4;
constexpr int kVoiceColourMode = 1;
constexpr int kVoiceColoursCommand = 32933;
constexpr int kItemWidth = 64;
constexpr int kVoiceColourBase = 15;  // colour 15 + voice of the view settings

/// Voice 1..4's colour from the view settings (colour k at byte 4 + 4k,
/// stored 0x00BBGGRR).
QColor VoiceColour(int voice)
{
  const uint32_t c = kv::LoadU32LE(app::Settings().VAVViewSettings.data(), size_t(4 + 4 * (kVoiceColourBase + voice)));
  return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

/// One owner-drawn voice item: the check of the current voice, "Voice n"
/// and a sunken square of the voice's colour at the right end.
class CVoiceItem : public QWidget {
 public:
  CVoiceItem(QMenu* menu, QAction* action, int voice, bool checked)
      : QWidget(menu), m_menu(menu), m_action(action), m_voice(voice), m_checked(checked)
  {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
  }

  QSize sizeHint() const override
  {
    // The height of a menu bar item; wide enough for the text beside the
    // check and the square.
    const int height = fontMetrics().height() + 2 * style()->pixelMetric(QStyle::PM_MenuBarVMargin, nullptr, this) + 4;
    const int text = fontMetrics().horizontalAdvance(Text());
    return {std::max(kItemWidth, 2 * (height - 4) + text + 12), height};
  }

 protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter p(this);
    const bool selected = m_menu->activeAction() == m_action;
    QRect r = rect();
    p.fillRect(r, palette().color(selected ? QPalette::Highlight : QPalette::Window));
    const QColor ink = palette().color(selected ? QPalette::HighlightedText : QPalette::WindowText);
    r.adjust(2, 2, -2, -2);
    const int h = r.height();
    if (m_checked) {
      QPainterPath tick;
      tick.moveTo(r.left() + h * 0.2, r.top() + h * 0.5);
      tick.lineTo(r.left() + h * 0.42, r.top() + h * 0.72);
      tick.lineTo(r.left() + h * 0.8, r.top() + h * 0.25);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(ink, 2));
      p.drawPath(tick);
      p.setRenderHint(QPainter::Antialiasing, false);
    }
    r.setLeft(r.left() + h);
    p.setPen(ink);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, Text());
    const QRect square(r.right() - h + 1, r.top(), h, h);
    p.fillRect(square, VoiceColour(m_voice));
    qDrawShadePanel(&p, square, palette(), true, 1);
  }

  bool event(QEvent* e) override
  {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverMove) {
      if (m_menu->activeAction() != m_action)
        m_menu->setActiveAction(m_action);
      for (QObject* child : m_menu->children())
        if (auto* item = qobject_cast<QWidget*>(child))
          item->update();
    }
    return QWidget::event(e);
  }

  void mouseReleaseEvent(QMouseEvent* e) override
  {
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
      return;
    m_menu->close();
    m_action->trigger();
  }

 private:
  QString Text() const { return QString::fromUtf8(kv::LoadString(kVoiceText)).replace("%d", QString::number(m_voice)); }

  QMenu* m_menu;
  QAction* m_action;
  int m_voice;
  bool m_checked;
};

}  // namespace

void CEMFView::RegisterVoiceCommands()
{
  // The voices matter to the eye only in the voice colour mode.
  OnCommand(kVoiceMenuCommand, [this] { OnVoiceMenu(); }, [this](kv::CommandUpdate& u) {
    u.Enable(m_document.Score() != nullptr && app::ScoreColorMode() == kVoiceColourMode);
    u.SetCheck((ToolPalette().ModeWord() & kVoiceLineMode) != 0);
  });
  OnCommandRange(kFirstVoiceCommand, kFirstVoiceCommand + kVoiceCount - 1,
                 [this](int id) { OnVoiceCommand(id - kFirstVoiceCommand + 1); },
                 [this](kv::CommandUpdate& u) { u.Enable(m_document.Score() != nullptr); });
  OnCommand(kDefaultVoicesCommand, [this] { m_document.OnDefaultVoices(); },
            [this](kv::CommandUpdate& u) { u.Enable(HasScoreSelection()); });
}

void CEMFView::OnVoiceMenu()
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !m_document.Score())
    return;
  // Ctrl+click: the voices' colours instead.
  if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
    if (kv::AppBase* app = kv::AppBase::Instance())
      app->Router().Route(kVoiceColoursCommand);
    return;
  }
  if (!(ToolPalette().ModeWord() & kVoiceLineMode) && !HasSelectedNotes(*editor)) {
    ToolPalette().SetEditMode(kVoiceLineMode);
    RefreshToolCursor();
  }
  kv::AppBase* app = kv::AppBase::Instance();
  if (app)
    app->RunUpdatePass();
  // Right-aligned under the VAV tool bar (else under the view's top-right).
  QWidget* bar = app && app->MainFrame() ? app->MainFrame()->ControlBar(CMainFrame::kVavBar) : nullptr;
  const QPoint corner = bar && bar->isVisible() ? bar->mapToGlobal(bar->rect().bottomRight())
                                                : viewport()->mapToGlobal(viewport()->rect().topRight());

  QMenu menu(this);
  for (int voice = 1; voice <= kVoiceCount; ++voice) {
    auto* action = new QWidgetAction(&menu);
    action->setData(voice);
    action->setDefaultWidget(new CVoiceItem(&menu, action, voice, voice == editor->m_nCurrentVoice));
    connect(action, &QAction::triggered, this, [this, voice] { OnVoiceCommand(voice); });
    menu.addAction(action);
  }
  const QSize size = menu.sizeHint();
  menu.exec(QPoint(corner.x() - size.width() + 1, corner.y() + 1));
}

void CEMFView::OnVoiceCommand(int voice)
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || voice < 1 || voice > kVoiceCount)
    return;
  if (!m_document.SetSelectedNotesVoice(voice - 1)) {
    editor->m_nCurrentVoice = voice;
    // The tool bar's voice button shows the voice new notes go to.
    kv::AppBase* app = kv::AppBase::Instance();
    if (auto* bar = app && app->MainFrame()
                        ? qobject_cast<CFontToolBar*>(app->MainFrame()->ControlBar(CMainFrame::kVavBar))
                        : nullptr)
      bar->ShowVoiceGlyph(voice);
  }
}
