// The score window's Playback > Console, which shows or closes the playback
// console of the score's MIDI mirror, and Playback > Drum Set, which edits
// the keys the drum staff positions play and converts the score again.
#include <algorithm>
#include <bit>

#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/startup_platform.h"
#include "midi/midi_doc.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/drum_set_dlg.h"
#include "midi_ui/midi_devices_dlg.h"
#include "platform/qt/command_routing.h"
#include "editor/score_editor.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"

namespace {

constexpr uint32_t kNoteOn = 0x90;
constexpr uint32_t kNoteOff = 0x80;
constexpr uint32_t kPercussionChannel = 9;
constexpr uint32_t kSoundVelocity = 85;
constexpr int kMidiDevicesCommand = 22433;

}  // namespace

void CEMFView::RegisterConsoleCommands()
{
  OnCommand(
      kConsoleCommand,
      [this] {
        CMidDoc* mirror = Mirror();
        if (!mirror)
          return;
        // Shift and Ctrl (with a beep): the mirror rebuilds its play lists
        // and refreshes its views and console, which stays as it is.
        CScoreApp* app = CScoreApp::Get();
        if (app && app->Platform().ShiftAndCtrlHeld() && app->Platform().Beep()) {
          ScopedCurrentScore current(m_document.Header());
          FinishScoreMidDocUpdate(m_document.Header(), m_document.Score());
          return;
        }
        TakePlaybackHighlights(*mirror);
        MidiShowConsole(*mirror, !(PlaybackConsole() && &PlaybackConsole()->Document() == mirror));
      },
      [this](kv::CommandUpdate& u) {
        CMidDoc* mirror = Mirror();
        u.Enable(mirror != nullptr);
        u.SetCheck(mirror && PlaybackConsole() && &PlaybackConsole()->Document() == mirror);
      });
  // Playback > Midi Devices: the ports the score plays on.
  OnCommand(
      kMidiDevicesCommand,
      [this] {
        if (CMidDoc* mirror = Mirror())
          RunMidiDevicesCommand(*mirror, this);
      },
      [this](kv::CommandUpdate& u) {
        CMidDoc* mirror = Mirror();
        u.Enable(mirror && mirror->CanChangeDevices());
      });
  OnCommand(kDrumSetCommand, [this] { OnDrumSet(); },
            [this](kv::CommandUpdate& u) { u.Enable(m_document.Score() != nullptr); });
}

void CEMFView::OnDrumSet()
{
  CDrumSetDlg dialog(app::Settings().DRUMSET, app::DefaultDrumSet(), this);
  // Shift with the mouse sounds a key on the percussion channel of the
  // first chosen output port.
  dialog.map()->SetSound([this](int key, bool on) {
    CMidDoc* mirror = Mirror();
    if (!mirror)
      return;
    const uint32_t mask = mirror->m_Player.m_dwOutputMask;
    const uint32_t port = mask ? uint32_t(std::countr_zero(mask)) : 0;
    mirror->SendTimerMessage(
        port << 24 | (on ? kNoteOn | kPercussionChannel | uint32_t(key) << 8 | kSoundVelocity << 16
                         : kNoteOff | kPercussionChannel | uint32_t(key) << 8),
        0);
  });
  if (dialog.exec() != QDialog::Accepted)
    return;
  app::Settings().DRUMSET = dialog.GetDrumSet();
  if (ScoreBuffer* score = m_document.Score()) {
    ScopedCurrentScore current(m_document.Header());
    ConvertScoreToMidi(score, 1, 256);
  }
}
