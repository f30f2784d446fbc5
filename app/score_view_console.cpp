// The score window's Playback > Console: shows or closes the playback
// console of the score's MIDI mirror.
#include "app/score_view.h"
#include "midi/midi_doc.h"
#include "midi_ui/console/playback_console.h"
#include "platform/qt/command_routing.h"

void CEMFView::RegisterConsoleCommands()
{
  OnCommand(
      kConsoleCommand,
      [this] {
        if (CMidDoc* mirror = Mirror())
          MidiShowConsole(*mirror, !(PlaybackConsole() && &PlaybackConsole()->Document() == mirror));
      },
      [this](kv::CommandUpdate& u) {
        CMidDoc* mirror = Mirror();
        u.Enable(mirror != nullptr);
        u.SetCheck(mirror && PlaybackConsole() && &PlaybackConsole()->Document() == mirror);
      });
}
