// The symbol palettes' own behaviour in the main frame: the context menu of
// a palette (the View > Palettes menu, whose Recycle then replaces the
// palette right-clicked), the choice of the palette a shown one replaces,
// and Palettes > Reset.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QToolBar>

#include "app/main_frame.h"
#include "app/score_app.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/document.h"

namespace {

constexpr int kFirstPalette = CMainFrame::kClefsPalette;
constexpr int kLastPalette = CMainFrame::kGuitarChordsPalette;
constexpr uint32_t kScoreMenu = 129;
constexpr uint32_t kStrCantFindMenu = 114;

// Sends a palette's context menu to the frame.
class PaletteMenuFilter : public QObject {
 public:
  PaletteMenuFilter(CMainFrame* frame, int paletteId) : QObject(frame), m_frame(frame), m_id(paletteId) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::ContextMenu)
      return QObject::eventFilter(watched, event);
    m_frame->ShowPaletteMenu(m_id, static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }

 private:
  CMainFrame* m_frame;
  int m_id;
};

}  // namespace

void CMainFrame::InstallPaletteMenus()
{
  for (int id = kFirstPalette; id <= kLastPalette; ++id)
    if (QToolBar* palette = Bar(id)) {
      palette->setContextMenuPolicy(Qt::DefaultContextMenu);
      palette->installEventFilter(new PaletteMenuFilter(this, id));
    }
}

void CMainFrame::ShowPaletteMenu(int paletteId, const QPoint& globalPos)
{
  // The menu's own commands may show palettes and so come back here.
  if (m_paletteMenuDepth > 0)
    return;
  ++m_paletteMenuDepth;
  QMenu* palettes = nullptr;
  for (QMenu* menu : MenusOf(kScoreMenu))
    if ((palettes = kv::FindMenuById(menu, kFirstPalette)))
      break;
  if (!palettes) {
    kv::ShowMessage(kv::LoadString(kStrCantFindMenu), {}, kv::MessageIcon::Warning);
  } else {
    if (kv::AppBase* app = kv::AppBase::Instance())
      app->Router().UpdateActions(palettes->actions());
    if (RecyclePalettes())
      m_recycleBar = paletteId;
    palettes->exec(globalPos);
  }
  --m_paletteMenuDepth;
  if (CScoreApp* app = CScoreApp::Get())
    if (auto* view = dynamic_cast<QWidget*>(app->GetActiveView()))
      view->setFocus();
}

QToolBar* CMainFrame::PaletteToRecycle(int shownId)
{
  // Shift and Ctrl held while a palette is shown: it is added, nothing
  // is replaced.
  const Qt::KeyboardModifiers held = QGuiApplication::keyboardModifiers();
  if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) {
    QApplication::beep();
    m_recycleBar = 0;
    return nullptr;
  }
  int recycled = m_recycleBar;
  m_recycleBar = 0;
  if (recycled == 0)
    for (int other = kLastPalette; other >= kFirstPalette && recycled == 0; --other)
      if (QToolBar* candidate = Bar(other); candidate && other != shownId && candidate->isVisible())
        recycled = other;
  QToolBar* palette = recycled != shownId ? Bar(recycled) : nullptr;
  return palette && palette->isVisible() ? palette : nullptr;
}

void CMainFrame::ResetPalettesForNewScore()
{
  if (m_currentKind == 1) {
    ResetPalettes();
    return;
  }
  m_resetPalettesOnScore = true;
}

void CMainFrame::ResetPalettes()
{
  m_recycleBar = 0;
  // With a score window the palettes go back to their first places: the
  // score layout's default, keeping the other bars as they are.
  if (m_currentKind != 1)
    return;
  for (int id = kFirstPalette; id <= kLastPalette; ++id)
    if (QToolBar* palette = Bar(id)) {
      removeToolBar(palette);
      addToolBar(Qt::TopToolBarArea, palette);
    }
  for (int id : {kNotesPalette, kRestsPalette, kClefsPalette, kKeysPalette, kTimesPalette, kBarlinesPalette,
                 kArticulationsPalette, kDynamicsPalette, kTextPalette, kLinesPalette, kGuitarChordsPalette})
    Bar(id)->setVisible(id != kTextPalette && id != kLinesPalette && id != kGuitarChordsPalette);
}
