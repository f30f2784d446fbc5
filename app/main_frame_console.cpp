#include "app/file_open.h"
#include "app/floating_tool_window.h"
#include "app/main_frame.h"
#include "app/score_view.h"
#include "midi_ui/console/mini_console_bar.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/midi_song_window.h"
#include "platform/qt/command_routing.h"

#include <QAction>
#include <QToolBar>

void CMainFrame::AttachMiniConsole(QToolBar* bar)
{
  PlaybackConsoles::SetConsoleParent(this);
  InstallConsoleKeyRouting(this);
  if (!bar)
    return;
  auto* mini = new CMiniConsoleBar(bar);
  mini->setObjectName(QStringLiteral("miniConsole"));
  bar->addWidget(mini);
  mini->SetDocumentSource([this]() -> CMidDoc* {
    if (auto* view = dynamic_cast<CEMFView*>(ActiveView()))
      return view->Mirror();
    MidiSongWindow* song = file_open::SongWindowOf(ActiveDocument());
    return song ? &song->Document() : nullptr;
  });
  PlaybackConsoles::SetMiniConsole(mini);
  // The buttons show the transport in pictures; docked at a side the bar
  // lays out vertically.
  const QList<QAction*> actions = bar->actions();
  mini->SetButtons(kv::FindCommandAction(actions, 1171), kv::FindCommandAction(actions, 1172),
                   kv::FindCommandAction(actions, 1173));
  // The Record button exists but is never shown: nothing is recorded.
  if (QAction* record = kv::FindCommandAction(actions, 1174))
    record->setVisible(false);
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setIconSize(QSize(29, 21));
  QObject::connect(bar, &QToolBar::orientationChanged, mini,
                   [mini](Qt::Orientation orientation) { mini->SetOrientation(orientation); });
}

void CMainFrame::FollowActiveDocumentOnMiniConsole()
{
  // A document the consoles were shown for gives way to the active one:
  // the buttons act on the active window's song and show its state.
  if (auto* mini = findChild<CMiniConsoleBar*>(QStringLiteral("miniConsole"))) {
    mini->SetDocument(nullptr);
    mini->ShowTransport();
  }
}
