/*
 * Drives the MIDI devices dialog, the song window and its view through clicks and commands, and
 * checks the port masks, the transport state and the messages that reach the output. The fixture
 * tests run on a manual clock: time moves only when a test calls RunUntil, and the messages posted
 * meanwhile reach the transport only when the pump is drained. Chosen outputs are bits of a mask
 * that follow the dialog's rows, with the mapper as bit 0 and the two added ports as bits 1 and 2.
 * The last test does without the fixture, binds the library through BindTimerLibrary and waits in
 * real time.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi/midi_in_monitor.h"
#include "midi/midi_transport.h"
#include "midi/smf_builder.h"
#include "midi/timer_binding.h"
#include "midi_ui/invis_view.h"
#include "midi_ui/midi_devices_dlg.h"
#include "midi_ui/midi_song_window.h"
#include "midi_ui/timer_message_pump.h"
#include "platform/core/memory_settings.h"
#include "platform/midi/fluid_synth.h"
#include "platform/midi/timing_library.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace {

using namespace kv::midi;
// One millisecond in nanoseconds, the unit in which RunUntil is given its time.
constexpr int64_t kMs = 1'000'000;

// The timing library on a manual clock, posting into the program's queue,
// with a recording port as the mapper and two more outputs.
class MidiPlayUiTest : public testing::Test {
 protected:
  // The order of these calls fixes the rows and mask bits the tests use: the mapper is listed
  // first, so the built-in synthesizer is row 1 and Port B row 2.
  MidiPlayUiTest()
  {
    devices.AddOutput(kBuiltInSynthName, port);
    devices.AddOutput("Port B", other);
  }
  // The output mask is a global that an accepted dialog changes. Without this reset a later test
  // would start on the ports chosen here, and CancelChangesNothing, for one, expects to find 1.
  ~MidiPlayUiTest() override { OutputPortMaskByte = InputDeviceMaskByte = 1; }

  kv::MemorySettings settings;
  kv::ScopedSettings settingsScope{settings};
  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
  RecordingPort port;
  RecordingPort other;
  MidiDevices devices;
  ManualTimerClock clock;
  // The order of these members matters: the library is built on the devices and the clock, and the
  // binding on the library. Destruction runs backwards, so the pump and the binding are gone
  // before the library, and the library before its clock and devices.
  RealTimeTimingLibrary lib{devices, TimerMessages(), &clock};
  ScopedTimerLibrary binding{lib, devices};
  TimerMessagePump pump;
};

void WriteFile(const std::filesystem::path& path, const kvtest::SmfBytes& bytes)
{
  // Binary mode keeps bytes such as 0x0A from being translated as line ends on platforms that do
  // so.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

QStringList Names(const QListWidget* list)
{
  QStringList names;
  for (int row = 0; row < list->count(); ++row) names << list->item(row)->text();
  return names;
}

// Collects by row, not in the order of selection, so expected lists are written from top to bottom
// however the rows were chosen.
QStringList Selected(const QListWidget* list)
{
  QStringList names;
  for (int row = 0; row < list->count(); ++row)
    if (list->item(row)->isSelected())
      names << list->item(row)->text();
  return names;
}

TEST_F(MidiPlayUiTest, DevicesDialogListsThePortsAndKeepsTheMapperAlone)
{
  CMidiDevicesDlg dialog;
  dialog.m_inputMask = 1;
  dialog.m_outputMask = 1;
  dialog.OnInitDialog();
  dialog.show();
  QListWidget* outputs = dialog.OutputList();
  EXPECT_EQ(Names(outputs), (QStringList{"MIDI Mapper", kBuiltInSynthName, "Port B"}));
  EXPECT_EQ(Selected(outputs), QStringList{"MIDI Mapper"});
  // With no input device there is nothing to list, so the dialog hides the input list.
  EXPECT_FALSE(dialog.InputList()->isVisible());
  dialog.grab().toImage().save(QString("%1/midi-devices-dialog.png").arg(KV_BUILD_DIR));

  // The mapper and a device: only the mapper stays.
  outputs->item(2)->setSelected(true);
  EXPECT_EQ(Selected(outputs), QStringList{"MIDI Mapper"});
  // Nothing chosen: the mapper again.
  outputs->clearSelection();
  EXPECT_EQ(Selected(outputs), QStringList{"MIDI Mapper"});
  // A click on a device replaces the mapper; a second device joins it.
  outputs->setCurrentItem(outputs->item(1), QItemSelectionModel::ClearAndSelect);
  outputs->item(2)->setSelected(true);
  EXPECT_EQ(Selected(outputs), (QStringList{kBuiltInSynthName, "Port B"}));

  dialog.accept();
  // Rows 1 and 2 give bits 1 and 2, 2 + 4 = 6, the number also expected in the settings and in the
  // global mask.
  EXPECT_EQ(dialog.m_outputMask, 0b110u);
  // No input device on this machine: nothing can stay chosen.
  EXPECT_EQ(dialog.m_inputMask, 0u);
  EXPECT_EQ(settings.ReadInt("Midi Devs", "OutDevs"), 6);
  EXPECT_EQ(settings.ReadInt("Midi Devs", "InpDevs"), 0);
  EXPECT_EQ(OutputPortMaskByte, 6);
}

TEST_F(MidiPlayUiTest, CtrlClickAddsOutputsToOneAnotherWhileTheMapperGivesWay)
{
  CMidiDevicesDlg dialog;
  dialog.m_outputMask = 1;
  dialog.OnInitDialog();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QListWidget* outputs = dialog.OutputList();
  // Sends a real mouse click, so the list's own handling of Ctrl is tested too. It goes to the
  // viewport because visualItemRect gives viewport coordinates.
  const auto ctrlClick = [outputs](int row) {
    QTest::mouseClick(outputs->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      outputs->visualItemRect(outputs->item(row)).center());
  };
  // The mapper is selected at this point, from mask 1. The Ctrl click adds row 1 to it, and the
  // mapper has to give way.
  ctrlClick(1);
  EXPECT_EQ(Selected(outputs), QStringList{kBuiltInSynthName});
  ctrlClick(2);
  EXPECT_EQ(Selected(outputs), (QStringList{kBuiltInSynthName, "Port B"}));
  // The mapper chosen again stands alone.
  ctrlClick(0);
  EXPECT_EQ(Selected(outputs), QStringList{"MIDI Mapper"});
  dialog.accept();
  EXPECT_EQ(dialog.m_outputMask, 1u);
}

TEST_F(MidiPlayUiTest, CancelChangesNothing)
{
  CMidiDevicesDlg dialog;
  dialog.m_outputMask = 1;
  dialog.OnInitDialog();
  dialog.OutputList()->item(1)->setSelected(true);
  dialog.ThruBox()->setChecked(true);
  dialog.reject();
  // Checks for a missing value and not for 0: after Cancel the key must not have been written at
  // all.
  EXPECT_FALSE(settings.ReadInt("Midi Devs", "OutDevs").has_value());
  EXPECT_EQ(OutputPortMaskByte, 1);
  EXPECT_EQ(IsMidiThruOn(), 0);
}

TEST_F(MidiPlayUiTest, DevicesDialogSwitchesMidiThru)
{
  // On comes first because the switch is expected to be off at the start. The second pass turns it
  // off again, so the state shared with other tests ends as it began.
  for (const bool on : {true, false}) {
    CMidiDevicesDlg dialog;
    dialog.m_outputMask = 1;
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_EQ(dialog.ThruBox()->isChecked(), !on);  // shows the switch as it stands
    // Clicks near the left edge, on the box itself. The middle of a wide check box can lie beside
    // its text, where a click does nothing.
    QTest::mouseClick(dialog.ThruBox(), Qt::LeftButton, {}, QPoint(4, dialog.ThruBox()->height() / 2));
    dialog.accept();
    EXPECT_EQ(IsMidiThruOn(), on ? 1 : 0);
  }
}

TEST_F(MidiPlayUiTest, TheMidiWindowPlaysPausesAndRewindsThroughItsCommands)
{
  // A program change and two notes of 0x60 = 96 ticks, one quarter each. With no tempo event the
  // standard's 120 quarters a minute apply, so note 60 lasts until 500 ms and note 62 is sounding
  // when the clock stops at 600 ms.
  const auto bytes = kvtest::SmfBuilder()
                         .Header(0, 1, 96)
                         .Track({0x00, 0xC0, 0x05, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100,
                                 0x60, 0x80, 62, 0, 0x00, 0xFF, 0x2F, 0x00})
                         .Bytes();
  WriteFile(scratch / "two.mid", bytes);
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "two.mid"));
  ASSERT_TRUE(window);
  QAction* play = window->CommandAction(kCmdPlay);
  QAction* stop = window->CommandAction(kCmdStop);
  QAction* rewind = window->CommandAction(kCmdRewind);
  ASSERT_TRUE(play && stop && rewind && window->CommandAction(kCmdMidiDevices));
  EXPECT_EQ(play->text(), "Play");
  EXPECT_FALSE(stop->isEnabled());

  play->trigger();
  EXPECT_EQ(play->text(), "Pause");
  EXPECT_TRUE(stop->isEnabled());
  EXPECT_TRUE(window->StatusText().contains("playing"));
  // The library plays; the pump hands its messages to the window's
  // transport, which keeps the buffer filled.
  for (int ms = 0; ms <= 600; ++ms) {
    // Both calls are needed in each step: moving the clock lets the library play and post, and the
    // drain delivers what was posted before the next millisecond is played.
    lib.RunUntil(ms * kMs);
    pump.Drain();
  }
  play->trigger();  // pause
  EXPECT_EQ(play->text(), "Play");
  EXPECT_TRUE(window->StatusText().contains("paused"));
  std::vector<uint32_t> notes;
  // The status byte is the lowest. The mask 0xE0 lets 0x8n and 0x9n through, note off and note on,
  // and drops the program change 0xC0. Keeping 16 bits removes the velocity, so 0x643C90 becomes
  // 0x3C90.
  for (uint32_t message : port.Messages())
    if ((message & 0xE0) == 0x80)
      notes.push_back(message & 0xFFFF);
  const std::vector<uint32_t> expected = {0x3C90, 0x3C80, 0x3E90, 0x3E80};  // the last silenced by the pause
  EXPECT_EQ(notes, expected);

  rewind->trigger();
  // Rewinding during a pause goes back to tick 0 but does not end the pause; the Stop command does
  // that.
  EXPECT_TRUE(window->Transport().IsPaused());
  EXPECT_EQ(lib.CurrentTick(), 0);
  stop->trigger();
  EXPECT_FALSE(window->Transport().IsPlaying());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(MidiPlayUiTest, TheDevicesCommandMovesTheDocumentToTheChosenPorts)
{
  WriteFile(scratch / "one.mid", kvtest::SmfBuilder()
                                     .Header(0, 1, 96)
                                     .Track({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})
                                     .Bytes());
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "one.mid"));
  ASSERT_TRUE(window);
  // Must be queued before the command is triggered: trigger() does not return until the modal
  // dialog closes, and this call runs inside the dialog's event loop to choose Port B and accept.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CMidiDevicesDlg*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    dialog->OutputList()->setCurrentItem(dialog->OutputList()->item(2), QItemSelectionModel::ClearAndSelect);
    dialog->accept();
  });
  window->CommandAction(kCmdMidiDevices)->trigger();
  const CMidDoc& doc = window->Document();
  EXPECT_EQ(doc.m_Player.m_dwOutputMask, 0b100u);
  EXPECT_EQ(OutputPortMaskByte, 0b100);
  EXPECT_EQ(MidiInState().documentOutputMask, 0b100u);
  // The track's channel now plays on port 2, and the library was told.
  const CMidiTrack* track = doc.m_song.GetTrack(doc.m_song.FirstTrack());
  ASSERT_TRUE(track);
  EXPECT_EQ(track->GetChannelKey(0), 0x020);
  // This state is global and outlives the window, so it is cleared for the tests that follow.
  MidiInState().documentOutputMask = 0;
}

TEST_F(MidiPlayUiTest, TheViewEnablesEachCommandForTheTransportState)
{
  // The length 0x83 0x00 is 3 * 128 + 0 = 384 ticks, four quarters. The clock is not moved in this
  // test, so the song cannot reach its end between the states.
  const auto bytes = kvtest::SmfBuilder()
                         .Header(0, 1, 96)
                         .Track({0x00, 0x90, 60, 100, 0x83, 0x00, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})
                         .Bytes();
  WriteFile(scratch / "one.mid", bytes);
  std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "one.mid"));
  ASSERT_TRUE(window);
  CInvisView& view = *window->View();
  MidiTransport& transport = window->Transport();
  EXPECT_FALSE(view.isVisible());
  // Commands in the order of the columns below.
  const int ids[] = {kCmdStartPlayback, kCmdResume, kCmdPauseOrPlay, kCmdStopPlayback,
                     kCmdFollow,        kCmdPlay,   kCmdStop,        kCmdRewind};
  // The cases are steps of one sequence: each enter() starts from the state the case before it
  // left, so they cannot be reordered or run alone.
  const struct {
    const char* state;
    std::function<void()> enter;
    // In the idle row "ynynyyny" the first four letters say that Start is enabled, Resume is not,
    // Pause or Play is, and Stop playback is not.
    const char* enabled;  // one letter per command: y or n
    const char* playText;
  } cases[] = {
      {"idle", [] {}, "ynynyyny", "Play"},
      {"playing", [&] { view.OnCommand(kCmdStartPlayback); }, "nnyynyyy", "Pause"},
      {"paused", [&] { view.OnCommand(kCmdPauseOrPlay); }, "nynynyyy", "Play"},
      {"resumed", [&] { view.OnCommand(kCmdResume); }, "nnyynyyy", "Pause"},
      {"stopped", [&] { view.OnCommand(kCmdStopPlayback); }, "ynynyyny", "Play"},
  };
  for (const auto& c : cases) {
    c.enter();
    std::string enabled;
    // Joining the answers into one string makes a failure show which command's column differs.
    for (int id : ids) enabled += view.UpdateCommand(id).enabled ? 'y' : 'n';
    EXPECT_EQ(enabled, c.enabled) << c.state;
    EXPECT_EQ(view.UpdateCommand(kCmdPlay).text, c.playText) << c.state;
  }
  // Loop is checked by the loop flag; Stop in record mode only leaves it.
  view.OnCommand(kCmdLoop);
  EXPECT_TRUE(view.UpdateCommand(kCmdLoop).checked);
  view.OnCommand(kCmdStartPlayback);
  // The flag is set by hand, with no recording behind it. The first OnStop uses itself up on
  // clearing it and playback goes on; only the second stops the transport.
  transport.m_bRecordMode = 1;
  view.OnStop();
  EXPECT_EQ(transport.m_bRecordMode, 0);
  EXPECT_TRUE(transport.IsActivelyPlaying());
  view.OnStop();
  EXPECT_FALSE(transport.IsPlaying());
}

}  // namespace

namespace {

// The program's own path: the library bound to the built-in synthesizer,
// here on an audio device that no machine has, so nothing sounds.
TEST(MidiPlayback, APlayedFileRunsToItsEndOnTheBuiltInSynthesizerWithoutASoundCard)
{
  // The synthesizer needs a sound font to play from, so a machine without one skips the test and
  // does not fail it.
  if (!std::filesystem::is_regular_file(kv::midi::kDefaultSoundFont))
    GTEST_SKIP() << "no General MIDI sound font";
  kv::MemorySettings settings;
  kv::ScopedSettings settingsScope(settings);
  kvtest::QuestionsRecorder questions;
  kvtest::ScratchDir scratch;
  auto devices = std::make_unique<kv::midi::MidiDevices>();
  // The output is given as a function that makes the port and hands over ownership. Its error and
  // status strings are passed on to Create.
  devices->AddOutput(kv::midi::kBuiltInSynthName,
                     [](std::string* error, std::string* status) -> std::unique_ptr<kv::midi::MidiOutPort> {
                       return kv::midi::FluidSynthPort::Create(
                           {kv::midi::kDefaultSoundFont, true, 44100, "kv_no_such_device"}, error, status);
                     });
  // The devices are moved into the binding, so the local pointer is empty from here on.
  ASSERT_EQ(BindTimerLibrary(1, std::move(devices)), 1);
  {
    // The inner scope destroys the window and then the pump before the library is unbound below.
    TimerMessagePump pump;
    // Two eighth notes at 120 a minute: half a second.
    const auto bytes = kvtest::SmfBuilder()
                           .Header(0, 1, 96)
                           .Track({0x00, 0x90, 60, 100, 0x30, 0x80, 60, 0, 0x00, 0x90, 64, 100, 0x30, 0x80, 64, 0,
                                   0x00, 0xFF, 0x2F, 0x00})
                           .Bytes();
    WriteFile(scratch / "short.mid", bytes);
    std::unique_ptr<MidiSongWindow> window(MidiSongWindow::Open(scratch / "short.mid"));
    ASSERT_TRUE(window);
    QAction* play = window->CommandAction(kCmdPlay);
    ASSERT_TRUE(play->isEnabled());
    play->trigger();
    EXPECT_TRUE(window->Transport().IsActivelyPlaying());
    EXPECT_TRUE(window->StatusText().contains("No audio device")) << window->StatusText().toStdString();
    // Waits at most 100 * 50 ms = 5 s for half a second of music and leaves as soon as the song
    // ends. QTest::qWait runs the event loop, without which posted messages would not be
    // delivered.
    for (int wait = 0; wait < 100 && window->Transport().IsPlaying(); ++wait) QTest::qWait(50);
    EXPECT_FALSE(window->Transport().IsPlaying()) << "the song did not end";
    EXPECT_EQ(play->text(), "Play");
  }
  EXPECT_EQ(UnbindTimerLibrary(), 1);
  // The missing audio device is reported in the status text alone, so no message box may have been
  // shown.
  EXPECT_TRUE(questions.shown.empty());
}

}  // namespace
