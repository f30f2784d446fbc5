#include "app/main_frame.h"
#include "app/file_open.h"
#include "app/score_view.h"
#include "midi_ui/console/mini_console_bar.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/midi_song_window.h"

#include <QToolBar>

void CMainFrame::AttachMiniConsole(QToolBar* bar)
{
  PlaybackConsoles::SetConsoleParent(this);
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
}
