// The playback console of a MIDI file's window, with the services the
// program installs at start-up: Playback > Console opens it with one strip
// per used channel of the song, and its strips change the song's channel
// state and what the port hears at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "app/program_services.h"
#include "app/score_view_posting.h"
#include "midi/midi_doc.h"
#include "midi/midi_song.h"
#include "midi_ui/console/bitmap_buttons.h"
#include "midi_ui/console/color_label.h"
#include "midi_ui/console/mini_console_bar.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/console/track_strip.h"
#include "midi_ui/invis_view.h"
#include "midi_ui/midi_song_window.h"
#include "platform/midi/midi_port.h"
#include "app/settings_blocks.h"
#include "platform/core/bytes.h"
#include "tests/app/manual_playback.h"
#include "tests/app/score_window_fixture.h"
#include "tests/midi/smf_builder.h"

namespace {

using namespace kv::midi;

constexpr int kConsoleCommand = 32872;

// Two tracks: the first plays channels 1 and 3 (programs 5 and 20), the
// second channel 2; quarter notes at 96 ticks for eight seconds.
kvtest::SmfBytes ThreeChannelSong()
{
  kvtest::SmfBuilder file;
  file.Header(1, 3, 96);
  file.Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  const auto notes = [](std::initializer_list<uint8_t> channels, uint8_t key) {
    kvtest::SmfBytes events;
    for (int n = 0; n < 16; ++n) {
      for (uint8_t c : channels) events.insert(events.end(), {0x00, uint8_t(0x90 | c), key, 90});
      bool first = true;
      for (uint8_t c : channels) {
        events.insert(events.end(), {uint8_t(first ? 0x60 : 0x00), uint8_t(0x80 | c), key, 0});
        first = false;
      }
    }
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    return events;
  };
  kvtest::SmfBytes first = {0x00, 0xC0, 5, 0x00, 0xC2, 20};
  const kvtest::SmfBytes firstNotes = notes({0, 2}, 60);
  first.insert(first.end(), firstNotes.begin(), firstNotes.end());
  file.Track(first);
  file.Track(notes({1}, 64));
  return file.Bytes();
}

class MidiConsoleTest : public apptest::ScoreWindowFixture {
 protected:
  MidiConsoleTest() { playback.devices.AddOutput(kBuiltInSynthName, port); }

  void SetUp() override
  {
    ScoreWindowFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    const auto path = scratch / "three-channels.mid";
    const kvtest::SmfBytes bytes = ThreeChannelSong();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
    QApplication::processEvents();
    const auto windows = frame->findChildren<MidiSongWindow*>();
    ASSERT_EQ(windows.size(), 1u);
    song = windows.front();
  }

  CPlaybackConsoleDlg* OpenConsole()
  {
    QAction* console = Command(kConsoleCommand);
    if (!console || !console->isEnabled())
      return nullptr;
    console->trigger();
    QApplication::processEvents();
    return PlaybackConsole();
  }

  CTrackStrip* StripOfChannel(CPlaybackConsoleDlg* console, int channel)
  {
    for (CTrackStrip* strip : console->panel()->Strips())
      if ((strip->Key() & 0x0F) == channel)
        return strip;
    return nullptr;
  }

  std::vector<uint32_t> NoteOns(int channel, int64_t fromNs) const
  {
    std::vector<uint32_t> ons;
    for (const RecordingPort::Entry& e : port.Entries())
      if ((e.message & 0xFF) == uint32_t(0x90 | channel) && (e.message >> 16 & 0x7F) != 0 && e.sentNs >= fromNs)
        ons.push_back(e.message);
    return ons;
  }

  bool Heard(uint32_t message) const
  {
    const std::vector<uint32_t> messages = port.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  ProgramServices services;
  RecordingPort port;
  apptest::ManualPlayback playback;
  ScoreViewPosting posting;
  MidiSongWindow* song = nullptr;
};

TEST_F(MidiConsoleTest, PlaybackConsoleOfAMidiWindowHasAStripPerUsedChannel)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(&console->Document(), &song->Document());
  EXPECT_TRUE(Command(kConsoleCommand)->isChecked());
  const std::vector<CTrackStrip*>& strips = console->panel()->Strips();
  ASSERT_EQ(strips.size(), 3u);
  // Ordered by track, then entry; a MIDI file numbers its labels by entry.
  std::vector<int> channels;
  for (CTrackStrip* strip : strips) channels.push_back(strip->Key() & 0x0F);
  EXPECT_EQ(channels, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(strips[0]->instrumentList()->currentIndex(), 5);
  EXPECT_EQ(strips[1]->instrumentList()->currentIndex(), 20);
  EXPECT_FALSE(strips[0]->lockButton()->isVisible());
  // The mini console works on the active window's song too.
  auto* mini = frame->findChild<CMiniConsoleBar*>(QStringLiteral("miniConsole"));
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(mini->Document(), &song->Document());
  console->grab().save(QStringLiteral("/tmp/midi-console.png"));

  // The menu command closes it again; closing the window would too.
  Command(kConsoleCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(PlaybackConsole(), nullptr);
  ASSERT_NE(OpenConsole(), nullptr);
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PlaybackConsole(), nullptr);
}

TEST_F(MidiConsoleTest, TheConsolesTransportPlaysPausesAndStopsTheSong)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->playButton()->State(), 0);
  EXPECT_EQ(console->stopButton()->State(), 0);
  QTest::mouseClick(console->playButton(), Qt::LeftButton);
  EXPECT_TRUE(song->Transport().IsActivelyPlaying());
  playback.RunTo(300);
  EXPECT_EQ(console->playButton()->State(), 2);
  EXPECT_EQ(console->stopButton()->State(), 1);
  EXPECT_FALSE(NoteOns(1, 0).empty());
  console->grab().save(QStringLiteral("/tmp/midi-console-playing.png"));

  QTest::mouseClick(console->playButton(), Qt::LeftButton);
  playback.RunTo(400);
  EXPECT_TRUE(song->Transport().IsPaused());
  EXPECT_EQ(console->playButton()->State(), 1);

  QTest::mouseClick(console->stopButton(), Qt::LeftButton);
  playback.RunTo(500);
  EXPECT_FALSE(song->Transport().IsPlaying());
  EXPECT_EQ(console->playButton()->State(), 0);
  EXPECT_EQ(console->stopButton()->State(), 0);
}

TEST_F(MidiConsoleTest, TheMiniConsoleButtonsPlayAndStopTheActiveSong)
{
  scoreApp->RunUpdatePass();
  const auto button = [this](int id) { return kv::FindCommandAction(frame->findChildren<QAction*>(), id); };
  ASSERT_NE(button(1173), nullptr);
  ASSERT_TRUE(button(1173)->isEnabled());
  EXPECT_FALSE(button(1172)->isEnabled());
  button(1173)->trigger();
  EXPECT_TRUE(song->Transport().IsActivelyPlaying());
  playback.RunTo(300);
  EXPECT_FALSE(NoteOns(1, 0).empty());
  scoreApp->RunUpdatePass();
  ASSERT_TRUE(button(1172)->isEnabled());
  button(1172)->trigger();
  playback.RunTo(400);
  EXPECT_FALSE(song->Transport().IsPlaying());
}

TEST_F(MidiConsoleTest, StripsChangeTheSongsChannelsWhileItPlays)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CTrackStrip* third = StripOfChannel(console, 2);
  CTrackStrip* second = StripOfChannel(console, 1);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(second, nullptr);
  CMidDoc& doc = song->Document();

  Command(kCmdPlay)->trigger();
  ASSERT_TRUE(song->Transport().IsActivelyPlaying());
  playback.RunTo(700);
  ASSERT_FALSE(NoteOns(2, 0).empty());

  // Mute: all notes off at once, then nothing more on the channel.
  port.Clear();
  QTest::mouseClick(third->muteButton(), Qt::LeftButton);
  ASSERT_FALSE(port.Messages().empty());
  EXPECT_EQ(port.Messages().front(), uint32_t(0xB0 | 2 | 123 << 8));
  EXPECT_NE(doc.Channel(third->Key()).byFlags & ChannelState::kMuted, 0);
  const int64_t mutedAt = playback.now * 1'000'000;
  playback.RunTo(1500);
  EXPECT_TRUE(NoteOns(2, mutedAt).empty());
  EXPECT_FALSE(NoteOns(0, mutedAt).empty());

  // Another instrument and a lower volume sound at once on the port.
  second->instrumentList()->setCurrentIndex(40);
  emit second->instrumentList()->activated(40);
  EXPECT_TRUE(Heard(uint32_t(0xC0 | 1 | 40 << 8)));
  EXPECT_EQ(doc.Channel(second->Key()).byProgram, 40);
  second->volumeBar()->setValue(64);
  EXPECT_TRUE(Heard(uint32_t(0xB0 | 1 | 7 << 8 | 64 << 16)));
  EXPECT_EQ(doc.Channel(second->Key()).byVolume, 64);
  EXPECT_EQ(second->volumeText()->text(), "64");

  Command(kCmdStop)->trigger();
  playback.RunTo(1600);
  EXPECT_FALSE(song->Transport().IsPlaying());
  // Stopped, a new instrument goes into the song too: the console opened
  // again shows it.
  second->instrumentList()->setCurrentIndex(41);
  emit second->instrumentList()->activated(41);
  Command(kConsoleCommand)->trigger();
  QApplication::processEvents();
  console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_NE(StripOfChannel(console, 1), nullptr);
  EXPECT_EQ(StripOfChannel(console, 1)->instrumentList()->currentIndex(), 41);
}

TEST_F(MidiConsoleTest, WhileRecordingOnlyTheRecordedStripsLockTheirTransposition)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  const std::vector<CTrackStrip*>& strips = console->panel()->Strips();
  ASSERT_EQ(strips.size(), 3u);
  CMidDoc& doc = song->Document();
  // The first track's second entry (channel 3) is recorded into.
  CTrackStrip* recorded = strips[1];
  doc.m_Recorder.m_targets[0] = {uint8_t(recorded->Track()), uint8_t(recorded->Entry())};
  const auto locked = [&] {
    std::vector<bool> off;
    for (CTrackStrip* strip : strips) off.push_back(!strip->transposeList()->isEnabled());
    return off;
  };

  Command(kCmdPlay)->trigger();
  ASSERT_TRUE(song->Transport().IsActivelyPlaying());
  EXPECT_EQ(locked(), (std::vector<bool>{false, false, false}));  // playing without recording
  doc.m_bRecordMode = 1;
  doc.UpdateConsoles(12);
  EXPECT_EQ(locked(), (std::vector<bool>{false, true, false}));
  // Everything else of the recorded strip stays usable.
  EXPECT_TRUE(recorded->instrumentList()->isEnabled());
  EXPECT_TRUE(recorded->volumeBar()->isEnabled());
  EXPECT_TRUE(recorded->muteButton()->isEnabled());

  doc.m_bRecordMode = 0;
  doc.UpdateConsoles(12);
  EXPECT_EQ(locked(), (std::vector<bool>{false, false, false}));
  Command(kCmdStop)->trigger();
}

TEST_F(MidiConsoleTest, AMidiFilesVoiceLabelHasNoScoreColourToChange)
{
  // Even in the part colour mode: the colour belongs to a score's instrument.
  uint8_t* flags = app::Settings().VAVViewSettings.data() + app::vav_view::kDisplayFlags;
  kv::StoreU16LE(flags, 0, uint16_t((kv::LoadU16LE(flags, 0) & ~app::vav_view::kColourModeBits) | 2));
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_FALSE(console->panel()->Strips().empty());
  questions.shown.clear();
  QTest::mouseClick(console->panel()->Strips().front()->voiceLabel(), Qt::LeftButton);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Changing of voice color is available only when current color mode is Part/Color.");
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
}

}  // namespace
