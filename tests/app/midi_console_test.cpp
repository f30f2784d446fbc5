// The playback console of a MIDI file's window, with the services the
// program installs at start-up: Playback > Console opens it with one strip
// per used channel of the song, and its strips change the song's channel
// state and what the port hears at once.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollBar>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QTreeWidget>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <fstream>

#include "app/program_services.h"
#include "app/score_view_posting.h"
#include "midi/midi_doc.h"
#include "midi/midi_song.h"
#include "midi_ui/console/bitmap_buttons.h"
#include "midi_ui/console/color_label.h"
#include "midi_ui/console/console_combo_box.h"
#include "midi_ui/console/mini_console_bar.h"
#include "midi_ui/console/playback_console.h"
#include "midi_ui/console/track_strip.h"
#include "midi_ui/invis_view.h"
#include "midi_ui/midi_devices_dlg.h"
#include "midi_ui/midi_song_window.h"
#include "app/play_range_dlg.h"
#include "midi/midi_track.h"
#include "midi/midi_item.h"
#include "midi/midi_doc_context.h"
#include <QWindow>
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/midi/midi_port.h"
#include "app/settings_blocks.h"
#include "platform/core/bytes.h"
#include "tests/app/manual_playback.h"
#include "tests/app/score_window_fixture.h"
#include "tests/midi/smf_builder.h"

namespace {

using namespace kv::midi;

// The command is a toggle: triggered while no console is open it opens one, triggered again it
// closes it. Its action is checked while the console is open.
constexpr int kConsoleCommand = 32872;

// Two tracks: the first plays channels 1 and 3 (programs 5 and 20), the
// second channel 2; quarter notes at 96 ticks for eight seconds.
kvtest::SmfBytes ThreeChannelSong()
{
  kvtest::SmfBuilder file;
  file.Header(1, 3, 96);
  // The first track holds only the tempo: 0x07A120 is 500000 microseconds a quarter, or 120
  // quarters a minute. With 96 ticks a quarter each note lasts half a second, so sixteen notes
  // fill eight seconds, which is four bars of 4/4.
  file.Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  // Builds one whole track of sixteen quarters with all the given channels sounding the same key
  // together. Channels are zero-based as in the status byte, so 2 here is what users call channel
  // 3.
  const auto notes = [](std::initializer_list<uint8_t> channels, uint8_t key) {
    kvtest::SmfBytes events;
    for (int n = 0; n < 16; ++n) {
      for (uint8_t c : channels) events.insert(events.end(), {0x00, uint8_t(0x90 | c), key, 90});
      // Delta times add up along a track, so only the first note-off of a group carries the 0x60
      // (96) ticks and the others follow at 0. If each carried 96, two channels would make every
      // note step 192 ticks long.
      bool first = true;
      for (uint8_t c : channels) {
        events.insert(events.end(), {uint8_t(first ? 0x60 : 0x00), uint8_t(0x80 | c), key, 0});
        first = false;
      }
    }
    // Every track has to close with the end-of-track event, so the lambda adds it after the last
    // note-off.
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    return events;
  };
  // The program changes stand at tick 0, ahead of the first notes. The second track gets none, so
  // channel 1 starts on program 0, and the undo test relies on that.
  kvtest::SmfBytes first = {0x00, 0xC0, 5, 0x00, 0xC2, 20};
  const kvtest::SmfBytes firstNotes = notes({0, 2}, 60);
  first.insert(first.end(), firstNotes.begin(), firstNotes.end());
  file.Track(first);
  file.Track(notes({1}, 64));
  return file.Bytes();
}

// Each test starts with a song file written to the scratch folder and opened in a window. Playback
// runs on a clock the test moves by hand, and the port records what it is sent, so a test can
// compare messages and times exactly. A derived fixture only replaces Song() to get another file.
class MidiConsoleTest : public apptest::ScoreWindowFixture {
 protected:
  // The output is registered in the constructor because SetUp() opens the song afterwards, and the
  // song should find the port already there.
  MidiConsoleTest() { playback.devices.AddOutput(kBuiltInSynthName, port); }

  void SetUp() override
  {
    ScoreWindowFixture::SetUp();
    // A fatal failure in the base SetUp() only returns from that function, so it has to be checked
    // here before the window and the scratch folder are used.
    ASSERT_FALSE(HasFatalFailure());
    const auto path = scratch / "three-channels.mid";
    const kvtest::SmfBytes bytes = Song();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before it is opened below. Binary mode keeps bytes that equal a newline from
    // being translated.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
    QApplication::processEvents();
    const auto windows = frame->findChildren<MidiSongWindow*>();
    // Exactly one song window must exist, otherwise the pointer kept below could belong to another
    // song than the one just written.
    ASSERT_EQ(windows.size(), 1u);
    song = windows.front();
  }

  // SetUp() calls this, not the constructor, so the override of a derived fixture is the one that
  // runs.
  virtual kvtest::SmfBytes Song() const { return ThreeChannelSong(); }

  // Opens the console and returns it, or null if the command is missing or disabled. Call it only
  // while no console is open: the command toggles, so a second call would close the console.
  // Strips and buttons taken from an earlier console must be fetched again afterwards.
  CPlaybackConsoleDlg* OpenConsole()
  {
    QAction* console = Command(kConsoleCommand);
    if (!console || !console->isEnabled())
      return nullptr;
    console->trigger();
    QApplication::processEvents();
    return PlaybackConsole();
  }

  // The low four bits of a strip's key are the zero-based channel and the bits above them the
  // port, so key 0x12 is channel 2 on port 1. The first strip that matches is returned, or null if
  // the channel has none.
  CTrackStrip* StripOfChannel(CPlaybackConsoleDlg* console, int channel)
  {
    for (CTrackStrip* strip : console->panel()->Strips())
      if ((strip->Key() & 0x0F) == channel)
        return strip;
    return nullptr;
  }

  // Lists the note-ons of one zero-based channel sent at or after a time in nanoseconds. A message
  // has its status in the low byte, then key, then velocity: channel 1, key 64, velocity 90 is
  // 0x5A4091. Velocity 0 is left out, since such a note-on ends a note.
  std::vector<uint32_t> NoteOns(int channel, int64_t fromNs) const
  {
    std::vector<uint32_t> ons;
    for (const RecordingPort::Entry& e : port.Entries())
      if ((e.message & 0xFF) == uint32_t(0x90 | channel) && (e.message >> 16 & 0x7F) != 0 && e.sentNs >= fromNs)
        ons.push_back(e.message);
    return ons;
  }

  // Looks for one exact message, with all its bytes, among those recorded since the port was last
  // cleared. Clear the port first when the message could also have been sent earlier.
  bool Heard(uint32_t message) const
  {
    const std::vector<uint32_t> messages = port.Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }

  ProgramServices services;
  // Declared ahead of playback, which is handed this port in the constructor. Members are
  // destroyed in reverse order, so the port outlives the playback that sends to it.
  RecordingPort port;
  apptest::ManualPlayback playback;
  ScoreViewPosting posting;
  // Found among the frame's children in SetUp() and not owned here. It is not updated when another
  // file takes the window's place, so a test that opens a second song must look its window up
  // again.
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
  // The first track holds channels 0 and 2 and the second channel 1, so track order gives 0, 2, 1
  // and not the sorted channels.
  EXPECT_EQ(channels, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(strips[0]->instrumentList()->currentIndex(), 5);
  EXPECT_EQ(strips[1]->instrumentList()->currentIndex(), 20);
  EXPECT_FALSE(strips[0]->lockButton()->isVisible());
  // The mini console works on the active window's song too.
  auto* mini = frame->findChild<CMiniConsoleBar*>(QStringLiteral("miniConsole"));
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(mini->Document(), &song->Document());

  // The menu command closes it again; closing the window would too.
  Command(kConsoleCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(PlaybackConsole(), nullptr);
  // Opened once more so that closing the window below has a console to take with it.
  ASSERT_NE(OpenConsole(), nullptr);
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  // A plain processEvents() leaves objects given to deleteLater() pending when no event loop is
  // running, so the deferred deletions are delivered explicitly before the console is looked for.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(PlaybackConsole(), nullptr);
}

// The column headers stand apart over their columns, and the channel, port
// and transposition lists are wide enough for each of their values.
TEST_F(MidiConsoleTest, HeadersStandApartAndTheListsShowTheirValues)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  const QStringList texts = {"Track", "Ch/V", "Part Name", "Chan/Port/Lock", "Mute",
                             "Solo",  "Volume", "Pan", "Transp."};
  std::vector<QLabel*> headers;
  for (QLabel* label : console->findChildren<QLabel*>())
    if (texts.contains(label->text()))
      headers.push_back(label);
  // The count must match exactly: a missing header or a second label with the same text would put
  // the comparison of neighbours below out of step.
  ASSERT_EQ(headers.size(), size_t(texts.size()));
  // findChildren() returns the labels in object order, not as they stand on screen. They are
  // sorted by x, which is relative to the parent, so the headers have to share one.
  std::sort(headers.begin(), headers.end(), [](QLabel* a, QLabel* b) { return a->x() < b->x(); });
  // right() is the last pixel inside a rectangle, so the strict comparison means that neighbours
  // share no pixel column. The bound i + 1 leaves out the last header, which has no right
  // neighbour.
  for (size_t i = 0; i + 1 < headers.size(); ++i)
    EXPECT_LT(headers[i]->geometry().right(), headers[i + 1]->x())
        << headers[i]->text().toStdString() << " runs into " << headers[i + 1]->text().toStdString();
  for (QLabel* header : headers)
    EXPECT_GE(header->width(), header->fontMetrics().horizontalAdvance(header->text()));

  CTrackStrip* strip = StripOfChannel(console, 0);
  ASSERT_NE(strip, nullptr);
  for (QComboBox* list : {strip->channelList(), strip->portList(), strip->transposeList()}) {
    // The style is asked for the edit field, the part left for text beside the frame and the
    // arrow. Comparing with the width of the whole widget would pass even where the arrow covers
    // the text.
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.subControls = QStyle::SC_All;
    const QRect field =
        list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
    // Without this an empty list would pass, as the loop below would have nothing to measure.
    ASSERT_GT(list->count(), 0);
    for (int i = 0; i < list->count(); ++i)
      EXPECT_GE(field.width(), list->fontMetrics().horizontalAdvance(list->itemText(i)))
          << "\"" << list->itemText(i).toStdString() << "\" is cut off";
  }
}

// The play button's state reads 0 stopped, 1 paused and 2 playing; the stop button's reads 1 while
// the song plays and 0 when it is stopped. RunTo() takes an absolute time in milliseconds, so the
// 300, 400 and 500 here are points on one clock, not durations.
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

  // The same button pauses a playing song, so this second click must lead to state 1 and not back
  // to 0.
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
  // The enabled states of the bar's commands are brought up to date by an update pass. The test
  // runs one before reading them here and another once playback has started.
  scoreApp->RunUpdatePass();
  // Looks the action up by its id at each call: 1173 plays, 1172 stops.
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
  // At 700 ms the second quarter note, begun at 500 ms, is still sounding, so the mute below has a
  // note to cut off.
  playback.RunTo(700);
  ASSERT_FALSE(NoteOns(2, 0).empty());

  // Mute: all notes off at once, then nothing more on the channel.
  port.Clear();
  QTest::mouseClick(third->muteButton(), Qt::LeftButton);
  ASSERT_FALSE(port.Messages().empty());
  // Controller 123 is all notes off. With value 0 on channel 2 the message is 0x7BB2, and it has
  // to be the first one sent after the port was cleared.
  EXPECT_EQ(port.Messages().front(), uint32_t(0xB0 | 2 | 123 << 8));
  EXPECT_NE(doc.Channel(third->Key()).byFlags & ChannelState::kMuted, 0);
  // The manual clock counts milliseconds and the port's entries nanoseconds, hence the factor.
  // Only notes sent from this moment on count as heard after the mute.
  const int64_t mutedAt = playback.now * 1'000'000;
  playback.RunTo(1500);
  EXPECT_TRUE(NoteOns(2, mutedAt).empty());
  // Channel 0 plays the same notes from the same track. That it goes on shows that the silence on
  // channel 2 comes from the mute and not from playback having ended.
  EXPECT_FALSE(NoteOns(0, mutedAt).empty());

  // Another instrument and a lower volume sound at once on the port.
  second->instrumentList()->setCurrentIndex(40);
  // setCurrentIndex() alone does not emit activated(), which Qt keeps for a choice made by the
  // user. The test emits it so that the strip acts as it would after a pick from the list.
  emit second->instrumentList()->activated(40);
  // A program change has one data byte: 0xC0 with channel 1 and program 40 gives 0x28C1.
  EXPECT_TRUE(Heard(uint32_t(0xC0 | 1 | 40 << 8)));
  EXPECT_EQ(doc.Channel(second->Key()).byProgram, 40);
  second->volumeBar()->setValue(64);
  // Controller 7 is the channel volume: value 64 on channel 1 gives 0x4007B1.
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
  // The strips taken from the first console went with it, so this one is searched afresh. Its new
  // strips read the song, which shows that the instrument was stored there and not merely left in
  // a widget.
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
  // A recording target names a track and an entry within it. The first strip is on the same track
  // but has another entry, so it must stay unlocked; a comparison by track alone would lock both.
  doc.m_Recorder.m_targets[0] = {uint8_t(recorded->Track()), uint8_t(recorded->Entry())};
  // Reads the lists anew at each call and gives true for each strip whose transposition is
  // disabled, in panel order.
  const auto locked = [&] {
    std::vector<bool> off;
    for (CTrackStrip* strip : strips) off.push_back(!strip->transposeList()->isEnabled());
    return off;
  };

  Command(kCmdPlay)->trigger();
  ASSERT_TRUE(song->Transport().IsActivelyPlaying());
  EXPECT_EQ(locked(), (std::vector<bool>{false, false, false}));  // playing without recording
  doc.m_bRecordMode = 1;
  // Setting the flag directly changes nothing on screen; the strips pick up the record mode when
  // the document updates its consoles. The same call is needed below to unlock them.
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
  // Only the colour mode bits are replaced. The 16-bit value is read and written back whole so
  // that the other display flags in it keep their settings.
  kv::StoreU16LE(flags, 0, uint16_t((kv::LoadU16LE(flags, 0) & ~app::vav_view::kColourModeBits) | 2));
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_FALSE(console->panel()->Strips().empty());
  // Messages shown earlier are dropped, so the count of one below can only come from this click.
  questions.shown.clear();
  QTest::mouseClick(console->panel()->Strips().front()->voiceLabel(), Qt::LeftButton);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Changing of voice color is available only when current color mode is Part/Color.");
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
}

TEST_F(MidiConsoleTest, TheConsolesPositionMovesWhileTheSongPlays)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  // The text is bar and beat, both counted from 1, so the start of the song reads 1 : 1.
  EXPECT_EQ(console->positionText()->text(), "1 : 1");
  const int start = console->positionBar()->value();
  QTest::mouseClick(console->playButton(), Qt::LeftButton);
  ASSERT_TRUE(song->Transport().IsActivelyPlaying());
  // Two quarter notes a second: bar 2 begins after two seconds.
  playback.RunTo(2600);
  EXPECT_GT(console->positionBar()->value(), start);
  // 2600 ms at 500 ms a quarter is 5.2 quarters, which is past the four of the first bar. Only the
  // bar part is compared, so the check doesn't depend on the beat.
  EXPECT_EQ(console->positionText()->text().left(4), "2 : ");
  console->grab().save(QStringLiteral("/tmp/midi-console-position.png"));
  QTest::mouseClick(console->stopButton(), Qt::LeftButton);
}

TEST_F(MidiConsoleTest, MovingThePositionWhileStoppedSetsThePlayerThereAndADragHoldsOffTwoReports)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CMidDoc& doc = song->Document();
  QScrollBar* bar = console->positionBar();
  // The bar map counts from 0 and the display from 1: bar start 2 is shown as 3 : 1.
  const int target = doc.m_barMap.GetBarStart(2);
  // Dragging shows the bar and beat only; the release goes there.
  bar->setSliderDown(true);
  bar->setSliderPosition(target);
  // Plays the part of the mouse moving a held thumb: the console receives the slider action that a
  // real drag would cause.
  bar->triggerAction(QAbstractSlider::SliderMove);
  EXPECT_EQ(console->positionText()->text(), "3 : 1");
  EXPECT_FALSE(song->Transport().IsPlaying());
  bar->setSliderDown(false);
  // IsPlaying() is already true for a player that has been set up at a position.
  // IsActivelyPlaying() is what tells that the song runs, and it is checked after the click on
  // Play.
  EXPECT_TRUE(song->Transport().IsPlaying());
  EXPECT_EQ(doc.m_nPosition, target);
  QTest::mouseClick(console->playButton(), Qt::LeftButton);
  ASSERT_TRUE(song->Transport().IsActivelyPlaying());
  playback.RunTo(300);
  EXPECT_GE(doc.m_nPosition, target);

  // While the thumb is held, reports leave it where the user put it; the
  // first two after the release are skipped too.
  bar->setSliderDown(true);
  bar->setSliderPosition(0);
  bar->triggerAction(QAbstractSlider::SliderMove);
  playback.RunTo(600);
  EXPECT_EQ(bar->sliderPosition(), 0);
  bar->setSliderDown(false);
  // The release left the thumb at 0, so the position is set to a different bar by hand. A skipped
  // report then shows as 0 and a report taken as the target.
  doc.m_nPosition = target;
  // The clock is not moved between the release and these three calls, so no report from playback
  // joins in and the two skipped ones can be counted exactly.
  console->UpdatePositionDisplay();
  console->UpdatePositionDisplay();
  EXPECT_EQ(bar->value(), 0);
  console->UpdatePositionDisplay();
  EXPECT_EQ(bar->value(), target);
  QTest::mouseClick(console->stopButton(), Qt::LeftButton);
}

// A line step of the position slider moves one bar, a page step eight
// (held inside the range); Set Play Range narrows the slider to the range.
TEST_F(MidiConsoleTest, ThePositionSliderStepsByBarsWithinThePlayRange)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CMidDoc& doc = song->Document();
  QScrollBar* bar = console->positionBar();
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(doc.m_nPosition, doc.m_barMap.GetBarStart(1));
  EXPECT_EQ(console->positionText()->text(), "2 : 1");
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(doc.m_nPosition, doc.m_barMap.GetBarStart(2));
  // Eight bars back from the third bar would lie before the song, so the step ends at 0.
  bar->triggerAction(QAbstractSlider::SliderPageStepSub);
  EXPECT_EQ(doc.m_nPosition, 0);
  // The song is four bars long, so eight bars ahead of the start go past its end and the slider
  // stops at its maximum.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(bar->value(), bar->maximum());
  QTest::mouseClick(console->stopButton(), Qt::LeftButton);

  // Under Play All the measures and their arrows are disabled; Play Range
  // enables them and the arrows step the measures.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CPlayRangeDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    QWidget* fromSpin = kv::ControlById(dialog, CPlayRangeDlg::IDC_FROM_SPIN);
    ASSERT_NE(fromSpin, nullptr);
    EXPECT_FALSE(edits[0]->isEnabled());
    EXPECT_FALSE(fromSpin->isEnabled());
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
      if (button->text() == "Play &Range")
        button->click();
    EXPECT_TRUE(edits[0]->isEnabled());
    EXPECT_TRUE(fromSpin->isEnabled());
    edits[0]->setText("1");
    // The first of the two arrows steps up, so the 1 typed above becomes 2 and the range chosen is
    // measures 2 to 3.
    fromSpin->findChildren<QToolButton*>().at(0)->click();
    EXPECT_EQ(edits[0]->text(), "2");
    edits[1]->setText("3");
    dialog->accept();
  });
  Run(kCmdSetPlayRange);
  // Measures in the dialog count from 1 and the bar map from 0, so a range from measure 2 starts
  // at bar start 1.
  ASSERT_EQ(doc.m_nLoopStart, doc.m_barMap.GetBarStart(1));
  EXPECT_EQ(bar->minimum(), doc.m_nLoopStart);
  EXPECT_EQ(bar->maximum(), doc.m_nLoopEnd);
}

// Space plays wherever the focus is on the console: after a click on its
// background, and on a strip's instrument list (which stays closed); it
// never presses Default.
TEST_F(MidiConsoleTest, SpaceOnTheConsolePlaysAndPausesAndNeverPressesDefault)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  console->activateWindow();
  // Keyboard focus belongs to the active window only. Without waiting for the activation the focus
  // widget read below could be null or in another window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(console));
  constexpr int kSave = 57603;
  // Save is disabled as long as the song is unchanged. That makes it the test's detector for
  // Default: an edit of the song would enable it.
  ASSERT_FALSE(Command(kSave)->isEnabled());
  // The point lies four pixels inside the top right corner, on the console's background and off
  // its controls.
  QTest::mouseClick(console, Qt::LeftButton, {}, QPoint(console->width() - 4, 4));
  QWidget* focus = QApplication::focusWidget();
  // Clicking the background can leave no widget with the focus; the key then goes to the console
  // itself.
  QTest::keyClick(focus ? focus : console, Qt::Key_Space);
  EXPECT_TRUE(song->Transport().IsActivelyPlaying());
  EXPECT_FALSE(Command(kSave)->isEnabled());
  QTest::keyClick(focus ? focus : console, Qt::Key_Space);
  EXPECT_TRUE(song->Transport().IsPaused());

  CTrackStrip* strip = StripOfChannel(console, 0);
  ASSERT_NE(strip, nullptr);
  QComboBox* list = nullptr;
  // The instrument list is recognised by its length, one entry for each of the 128 programs.
  for (QComboBox* combo : strip->findChildren<QComboBox*>())
    if (combo->count() == 128)
      list = combo;
  ASSERT_NE(list, nullptr);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_TRUE(song->Transport().IsActivelyPlaying());
  // A combo box opens its list on Space by itself, so a closed list shows that the console took
  // the key first.
  EXPECT_FALSE(list->view()->isVisible());
  EXPECT_FALSE(Command(kSave)->isEnabled());
  QTest::mouseClick(console->stopButton(), Qt::LeftButton);
}

TEST_F(MidiConsoleTest, SoloAndUnsoloLeaveAMuteOfAnotherStripAsItWas)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CTrackStrip* first = StripOfChannel(console, 0);
  CTrackStrip* second = StripOfChannel(console, 1);
  CTrackStrip* third = StripOfChannel(console, 2);
  ASSERT_TRUE(first && second && third);
  // The third strip is muted by hand before the solo, so that the test can tell a mute the user
  // set from one the solo adds.
  QTest::mouseClick(third->muteButton(), Qt::LeftButton);
  QTest::mouseClick(first->soloButton(), Qt::LeftButton);
  // While a strip is soloed the others show as muted, the one muted by hand no differently from
  // the rest.
  EXPECT_TRUE(second->muteButton()->isChecked());
  EXPECT_TRUE(third->muteButton()->isChecked());
  QTest::mouseClick(first->soloButton(), Qt::LeftButton);
  EXPECT_FALSE(first->soloButton()->isChecked());
  // Ending the solo takes back only the mute it added. The third strip keeps its own, both on its
  // button and in the song's channel flags.
  EXPECT_FALSE(second->muteButton()->isChecked());
  EXPECT_TRUE(third->muteButton()->isChecked());
  EXPECT_NE(song->Document().Channel(third->Key()).byFlags & ChannelState::kMuted, 0);
}

// A strip moved to the drum channel lists the drum names, and the
// instrument names again when it moves back.
TEST_F(MidiConsoleTest, AStripMovedToTheDrumChannelListsTheDrumNames)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CTrackStrip* strip = StripOfChannel(console, 1);
  ASSERT_NE(strip, nullptr);
  // Taken while the strip is on a melodic channel. Entry 35 reads differently in the two name
  // lists, which makes it fit to tell them apart.
  const QString instrument = strip->instrumentList()->itemText(35);
  // The index in the channel list is the zero-based channel. The strip pointer is kept across the
  // move because its key changes with the channel, so a search for channel 1 would no longer find
  // it.
  const auto moveTo = [strip](int channel) {
    strip->channelList()->setCurrentIndex(channel);
    emit strip->channelList()->activated(channel);
  };
  // Index 9 is MIDI channel 10, the percussion channel of General MIDI.
  moveTo(9);
  ASSERT_EQ(strip->Key() & 0x0F, 9);
  EXPECT_NE(strip->instrumentList()->itemText(35), instrument);
  moveTo(1);
  ASSERT_EQ(strip->Key() & 0x0F, 1);
  EXPECT_EQ(strip->instrumentList()->itemText(35), instrument);
}

// The window's track list counts the events a console edit added.
TEST_F(MidiConsoleTest, TheTrackListCountsTheEventsAConsoleEditAdds)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CTrackStrip* strip = StripOfChannel(console, 1);
  ASSERT_NE(strip, nullptr);
  // A slider reports only a value that differs from its present one, so both edits move away from
  // where the strip stands. Each is expected to add events to the song.
  strip->volumeBar()->setValue(strip->volumeBar()->value() / 2);
  strip->panBar()->setValue(strip->panBar()->minimum());
  QApplication::processEvents();
  auto* list = song->findChild<QTreeWidget*>();
  ASSERT_NE(list, nullptr);
  const CMidiSong& midi = song->Document().m_song;
  int rows = 0;
  // Tracks sit in slots that are followed through NextTrack() until kNoTrack. The rows of the list
  // are therefore counted separately and not taken from the slot number.
  for (int slot = midi.FirstTrack(); slot != CMidiSong::kNoTrack; slot = midi.NextTrack(slot), ++rows) {
    // Stops before a row that doesn't exist is read, since topLevelItem() returns null there.
    ASSERT_LT(rows, list->topLevelItemCount());
    EXPECT_EQ(list->topLevelItem(rows)->text(3).toInt(), midi.GetTrack(slot)->GetEventCount()) << slot;
  }
  // The walk has covered each track; this makes sure that the list holds no rows beyond them.
  EXPECT_EQ(rows, list->topLevelItemCount());
}

TEST_F(MidiConsoleTest, AConsoleEditMarksTheSongChangedSaveWritesItAndUndoTakesItBack)
{
  constexpr int kSave = 57603, kUndo = 57643, kRedo = 57644;
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_NE(Command(kSave), nullptr);
  EXPECT_FALSE(Command(kSave)->isEnabled());
  EXPECT_FALSE(Command(kUndo)->isEnabled());
  CTrackStrip* second = StripOfChannel(console, 1);
  ASSERT_NE(second, nullptr);
  second->instrumentList()->setCurrentIndex(40);
  emit second->instrumentList()->activated(40);
  ASSERT_TRUE(Command(kSave)->isEnabled());
  ASSERT_TRUE(Command(kUndo)->isEnabled());

  // Undo brings program 0 back for the channel, in the song and the strip;
  // Redo the new one.
  Run(kUndo);
  const CMidiTrack* track = song->Document().m_song.GetTrack(second->Track());
  ASSERT_NE(track, nullptr);
  // The second track had no program change of its own, so taking the edit back leads to program 0.
  EXPECT_EQ(second->instrumentList()->currentIndex(), 0);
  EXPECT_TRUE(Command(kRedo)->isEnabled());
  Run(kRedo);
  EXPECT_EQ(second->instrumentList()->currentIndex(), 40);
  // The single edit has been redone, so nothing is left to redo.
  EXPECT_FALSE(Command(kRedo)->isEnabled());

  Run(kSave);
  EXPECT_FALSE(Command(kSave)->isEnabled());
  // The file read again plays the new instrument.
  std::unique_ptr<MidiSongWindow> reread(MidiSongWindow::Open(scratch / "three-channels.mid"));
  ASSERT_NE(reread, nullptr);
  const CMidiTrack* saved = reread->Document().m_song.GetTrack(second->Track());
  ASSERT_NE(saved, nullptr);
  std::string text;
  // The return value is the program number and is what the test needs; the text the call also
  // fills in is not looked at.
  EXPECT_EQ(saved->GetInstrumentText(second->Entry(), text), 40);
}

TEST_F(MidiConsoleTest, OpeningAMidiFileRemembersItsFolder)
{
  const QString read = QString::fromStdString((scratch / "three-channels.mid").string());
  // Opening the file in SetUp() has already stored the folder, so the test only reads it back.
  // absolutePath() gives the folder without the file name.
  EXPECT_EQ(app::Settings().dirSaveMidi, QFileInfo(read).absolutePath().toStdString());
}

TEST_F(MidiConsoleTest, SaveAsGivesTheWindowAndTheRecentListTheNewName)
{
  const auto path = scratch / "renamed.mid";
  // Queued before the command, since Save As waits in a modal dialog until something answers it.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(path.string()));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Run(57604);
  EXPECT_TRUE(std::filesystem::exists(path));
  ASSERT_NE(Area()->activeSubWindow(), nullptr);
  EXPECT_TRUE(Area()->activeSubWindow()->windowTitle().contains("renamed.mid"))
      << Area()->activeSubWindow()->windowTitle().toStdString();
  ASSERT_FALSE(scoreApp->RecentFiles().isEmpty());
  // Canonical paths are compared so that a link or another spelling of the scratch folder doesn't
  // make the same file look different. They are empty for a file that doesn't exist, which is why
  // its existence is checked first.
  EXPECT_EQ(QFileInfo(scoreApp->RecentFiles().front()).canonicalFilePath(),
            QFileInfo(QString::fromStdString(path.string())).canonicalFilePath());
}

TEST_F(MidiConsoleTest, ClosingTheSongResetsTheChannelsItChanged)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_NE(StripOfChannel(console, 2), nullptr);
  QTest::mouseClick(StripOfChannel(console, 2)->muteButton(), Qt::LeftButton);
  // Cleared after the mute, so the resets found below can only have been sent while closing.
  port.Clear();
  // The mute changed the song, so closing asks whether to save it. The answer has to be waiting
  // before the command runs.
  questions.answers.push_back(kv::MessageAnswer::No);  // not saved
  Run(57602);  // File > Close
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  ASSERT_TRUE(Area()->subWindowList().isEmpty());
  // Controller 121 resets all controllers; on channel 2 the message is 0x79B2. Channel 15 is in
  // the list although the song plays nothing on it, so the reset isn't limited to the channels in
  // use.
  for (uint32_t channel : {0u, 1u, 2u, 15u}) EXPECT_TRUE(Heard(0xB0 | channel | 121u << 8)) << channel;
}

TEST_F(MidiConsoleTest, TheMidiWindowsPlaybackMenuRunsEveryTransportStep)
{
  CMidDoc& doc = song->Document();
  Run(kCmdStartPlayback);
  EXPECT_TRUE(song->Transport().IsActivelyPlaying());
  // The Play command changes its text with the transport: Pause while the song runs, Play again
  // once it is paused.
  EXPECT_EQ(Command(kCmdPlay)->text(), "Pause");
  Run(kCmdPauseOrPlay);
  EXPECT_EQ(Command(kCmdPlay)->text(), "Play");
  EXPECT_TRUE(song->Transport().IsPaused());
  // With the song paused this command is disabled, and Resume is the one that carries on.
  EXPECT_FALSE(Command(kCmdPauseOrPlay)->isEnabled());
  Run(kCmdResume);
  EXPECT_TRUE(song->Transport().IsActivelyPlaying());
  Run(kCmdStopPlayback);
  EXPECT_FALSE(song->Transport().IsPlaying());

  // Follow and Auto Shuttle are toggles; for each the test checks both the mark in the menu and
  // the flag in the player.
  Run(kCmdFollow);
  EXPECT_TRUE(Command(kCmdFollow)->isChecked());
  EXPECT_NE(doc.m_Player.m_bFollow, 0);
  Run(kCmdAutoShuttle);
  EXPECT_TRUE(Command(kCmdAutoShuttle)->isChecked());
  EXPECT_NE(doc.m_Player.m_bLoop, 0);
  // Shuttle on sets the player up at the start; off stops it again.
  Run(kCmdShuttle);
  EXPECT_TRUE(Command(kCmdShuttle)->isChecked());
  EXPECT_TRUE(song->Transport().IsPlaying());
  Run(kCmdShuttle);
  EXPECT_FALSE(Command(kCmdShuttle)->isChecked());
  EXPECT_FALSE(song->Transport().IsPlaying());

  // Instrument Settings opens its dialog.
  bool shown = false;
  // The lambda may hold the local flag by reference because Run() doesn't return before the dialog
  // is closed. Rejecting the dialog is what lets it return.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    shown = dialog != nullptr;
    if (auto* modal = qobject_cast<QDialog*>(dialog))
      modal->reject();
  });
  Run(kCmdInstrumentSettings);
  EXPECT_TRUE(shown);
}

TEST_F(MidiConsoleTest, SetPlayRangeOfTheMidiWindowPlaysBarsTwoToThree)
{
  CMidDoc& doc = song->Document();
  // Queues the answer to the next Play Range dialog. It first notes how the dialog opened, if
  // asked to, and then enters the range. The values are captured by copy because the timer fires
  // after this lambda has returned; the two pointers must stay valid until then.
  const auto answer = [](int from, int to, bool* openedFrom = nullptr, bool* openedAll = nullptr) {
    QTimer::singleShot(0, [=] {
      auto* dialog = qobject_cast<CPlayRangeDlg*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
      ASSERT_EQ(edits.size(), 2);
      // The fields are compared before they are overwritten below, so the same two numbers serve
      // as the expected old range and as the new one.
      if (openedFrom)
        *openedFrom = edits[0]->text() == QString::number(from) && edits[1]->text() == QString::number(to);
      for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
        if (button->text() == "Play &All" && openedAll)
          *openedAll = button->isChecked();
      // Clicked only after the state of Play All has been read, since choosing one button of the
      // group clears the other.
      for (QRadioButton* button : dialog->findChildren<QRadioButton*>())
        if (button->text() == "Play &Range")
          button->click();
      edits[0]->setText(QString::number(from));
      edits[1]->setText(QString::number(to));
      for (QCheckBox* loop : dialog->findChildren<QCheckBox*>()) loop->setChecked(true);
      dialog->accept();
    });
  };
  bool all = false;
  answer(2, 3, nullptr, &all);
  Run(kCmdSetPlayRange);
  EXPECT_TRUE(all);
  EXPECT_EQ(doc.m_nLoopStart, doc.m_barMap.GetBarStart(1));
  // The last measure belongs to the range: measures 2 to 3 run from bar start 1 to bar end 2 in
  // the zero-based bar map.
  EXPECT_EQ(doc.m_nLoopEnd, doc.m_barMap.GetBarEnd(2));
  EXPECT_NE(doc.m_Player.m_bLoop, 0);
  // Opened again it shows the range.
  bool shown = false;
  answer(2, 3, &shown);
  Run(kCmdSetPlayRange);
  EXPECT_TRUE(shown);
}

TEST_F(MidiConsoleTest, StereoPortsGetTheirLeftAndRightVolume)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  // One port chosen, with its own left and right levels: both boxes usable.
  ASSERT_EQ(console->portList()->count(), 1);
  EXPECT_TRUE(console->leftBox()->isEnabled());
  EXPECT_TRUE(console->rightBox()->isEnabled());
  console->volumeBar()->setValue(60);
  // The new level is read from the port only after the clock has moved on a little.
  playback.RunTo(10);
  // The level is kept as a reference instead of a fixed number, so the test doesn't depend on how
  // the slider's scale maps to the port's. It only needs to be below 255.
  const int sixty = port.LeftVolume();
  EXPECT_LT(sixty, 255);
  EXPECT_EQ(port.RightVolume(), sixty);
  // The right side alone.
  console->ToggleLeftRight(console->rightBox(), true);
  // Choosing the right side alone clears the left box, so the next change of volume must leave the
  // left level at its old value.
  EXPECT_FALSE(console->leftBox()->isChecked());
  console->volumeBar()->setValue(30);
  playback.RunTo(20);
  EXPECT_EQ(port.LeftVolume(), sixty);
  EXPECT_LT(port.RightVolume(), sixty);
}

TEST_F(MidiConsoleTest, TheMiniConsoleShowsTheTransportAndLaysOutDownASide)
{
  auto* mini = frame->findChild<CMiniConsoleBar*>(QStringLiteral("miniConsole"));
  ASSERT_NE(mini, nullptr);
  auto* bar = qobject_cast<QToolBar*>(mini->parentWidget());
  ASSERT_NE(bar, nullptr);
  bar->show();
  QApplication::processEvents();
  EXPECT_EQ(mini->PlayState(), 0);
  bar->grab().save(QStringLiteral("/tmp/mini-console-stopped.png"));
  Run(kCmdPlay);
  playback.RunTo(200);
  EXPECT_EQ(mini->PlayState(), 2);
  EXPECT_EQ(mini->StopState(), 1);
  bar->grab().save(QStringLiteral("/tmp/mini-console-playing.png"));
  // The same command as above, now on a playing song, so it pauses.
  Run(kCmdPlay);
  playback.RunTo(300);
  EXPECT_EQ(mini->PlayState(), 1);
  bar->grab().save(QStringLiteral("/tmp/mini-console-paused.png"));
  Run(kCmdStop);
  playback.RunTo(400);
  EXPECT_EQ(mini->PlayState(), 0);
  EXPECT_EQ(mini->StopState(), 0);

  // Docked at the left side: the slider goes under the buttons.
  frame->addToolBar(Qt::LeftToolBarArea, bar);
  bar->show();
  QApplication::processEvents();
  EXPECT_FALSE(mini->IsHorizontal());
  QWidget* play = bar->widgetForAction(kv::FindCommandAction(bar->actions(), 1173));
  ASSERT_NE(play, nullptr);
  // The slider and the play button need not share a parent, so both positions are converted to the
  // bar's coordinates before they are compared.
  EXPECT_GT(mini->mapTo(bar, QPoint(0, 0)).y(), play->mapTo(bar, QPoint(0, 0)).y());
  bar->grab().save(QStringLiteral("/tmp/mini-console-vertical.png"));
}

// The song paused, another MIDI file opened in its place: the mini
// console's Play button shows the new, idle song as stopped, not paused.
TEST_F(MidiConsoleTest, TheMiniConsolesPlayButtonFollowsTheActiveSong)
{
  auto* mini = frame->findChild<CMiniConsoleBar*>(QStringLiteral("miniConsole"));
  ASSERT_NE(mini, nullptr);
  auto* bar = qobject_cast<QToolBar*>(mini->parentWidget());
  ASSERT_NE(bar, nullptr);
  bar->show();
  QAction* play = kv::FindCommandAction(bar->actions(), 1173);
  ASSERT_NE(play, nullptr);
  const QSize size(29, 21);
  // Draws the expected symbol in the same size and light colour and compares it with the button's
  // icon pixel by pixel. A different size would make the two images differ even for the same
  // symbol.
  const auto shows = [&](TransportSymbol symbol, const QColor& lit) {
    return play->icon().pixmap(size).toImage() == TransportPicture(symbol, size, lit, false).toImage();
  };
  scoreApp->RunUpdatePass();
  play->trigger();
  playback.RunTo(200);
  play->trigger();
  playback.RunTo(300);
  ASSERT_TRUE(song->Transport().IsPaused());
  ASSERT_EQ(mini->PlayState(), 1);
  // The paused state is established on the button itself. Without this the later check could pass
  // for a button that had never shown a pause.
  ASSERT_TRUE(shows(TransportSymbol::Pause, QColor(235, 160, 0)));

  const auto path = scratch / "second.mid";
  const kvtest::SmfBytes bytes = ThreeChannelSong();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Opening a second file asks a question first, so the answer is prepared before the call that
  // would wait for it.
  apptest::AnswerNextBox(0);  // OK: a MIDI document is the only one open
  scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
  QApplication::processEvents();
  // The window is looked up again because song still refers to the first one. A count of one shows
  // that the new song took its place.
  const auto windows = frame->findChildren<MidiSongWindow*>();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_FALSE(windows.front()->Transport().IsBusy());
  EXPECT_EQ(mini->PlayState(), 0);
  EXPECT_EQ(mini->StopState(), 0);
  // The default, invalid colour stands for a symbol that is not lit.
  EXPECT_TRUE(shows(TransportSymbol::Play, QColor()));
  bar->grab().save(QString::fromStdString((scratch / "mini-console-second-song.png").string()));

  // Played and paused in its turn, it shows its own pause.
  scoreApp->RunUpdatePass();
  play->trigger();
  playback.RunTo(500);
  EXPECT_EQ(mini->PlayState(), 2);
  play->trigger();
  playback.RunTo(600);
  EXPECT_EQ(mini->PlayState(), 1);
}

TEST_F(MidiConsoleTest, TheConsoleIsSizedByItsTopAndBottomEdgesAndKeepsItsWidth)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  const QRect before = console->geometry();
  // bottom() is the last pixel row inside the panel, hence the extra 1: in a console 400 high, a
  // panel whose bottom is 389 leaves a margin of 10.
  const int margin = console->height() - console->panel()->geometry().bottom() - 1;
  ASSERT_GT(margin, 0);
  // Drags from the middle of the width by dy pixels, starting at height y in the console's own
  // coordinates. Row 0 is the top edge and height() - 1 the bottom one.
  const auto dragEdge = [console](int y, int dy) {
    const QPoint at(console->width() / 2, y);
    QTest::mousePress(console, Qt::LeftButton, {}, at);
    QTest::mouseMove(console, at + QPoint(0, dy));
    QTest::mouseRelease(console, Qt::LeftButton, {}, at + QPoint(0, dy));
  };

  dragEdge(console->height() - 1, 40);
  EXPECT_EQ(console->height(), before.height() + 40);
  EXPECT_EQ(console->width(), before.width());
  EXPECT_EQ(console->y(), before.y());
  // The strip panel fills what the console gained.
  EXPECT_EQ(console->panel()->geometry().bottom(), console->height() - margin - 1);

  dragEdge(0, 30);
  EXPECT_EQ(console->y(), before.y() + 30);
  // The top edge moves alone, so the bottom stays where the first drag left it, and the height is
  // now 10 more than at the start: 40 gained below, 30 lost above.
  EXPECT_EQ(console->geometry().bottom(), before.bottom() + 40);

  // Never shorter than the upper area.
  dragEdge(console->height() - 1, -2000);
  EXPECT_EQ(console->height(), console->MinimumHeight());
  EXPECT_EQ(console->width(), before.width());
}

TEST_F(MidiConsoleTest, ShiftAndControlHeldWhileTheConsoleOpensForgetWhereItWas)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  // A point on the console away from its edges: dragging it moves the window instead of sizing it.
  const QPoint grip(console->width() / 2, console->height() / 3);
  QTest::mousePress(console, Qt::LeftButton, {}, grip);
  // Up and left: the screen keeps a window within its width.
  QTest::mouseMove(console, grip + QPoint(-40, -30));
  QTest::mouseRelease(console, Qt::LeftButton, {}, grip + QPoint(-40, -30));
  const QPoint moved = console->pos();
  // The moved position must differ from the origin, which is where a forgotten console opens;
  // otherwise the last check would prove nothing.
  ASSERT_NE(moved, QPoint(0, 0));
  Command(kConsoleCommand)->trigger();
  QApplication::processEvents();
  ASSERT_EQ(PlaybackConsole(), nullptr);

  console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->pos(), moved);
  Command(kConsoleCommand)->trigger();
  QApplication::processEvents();

  QWindow* window = frame->windowHandle();
  ASSERT_NE(window, nullptr);
  // The keys go to the window handle and not to a widget, so they pass through Qt's input handling
  // and count in the application's modifier state while the console opens.
  QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
  QTest::keyPress(window, Qt::Key_Control, Qt::ShiftModifier | Qt::ControlModifier);
  console = OpenConsole();
  // Both keys are released before the next assertion, which could end the test here and leave them
  // held for the tests that follow.
  QTest::keyRelease(window, Qt::Key_Control, Qt::ShiftModifier);
  QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->pos(), QPoint(0, 0));
}

TEST_F(MidiConsoleTest, TheStripsOfATrackShareABandAndTheConsoleShrinksWhenAStripGoes)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  const std::vector<CTrackStrip*>& strips = console->panel()->Strips();
  ASSERT_EQ(strips.size(), 3u);
  ASSERT_EQ(strips[0]->Track(), strips[1]->Track());
  ASSERT_NE(strips[1]->Track(), strips[2]->Track());
  // Grabs the panel's inner widget, so the y of a strip can be used directly as a row of the
  // image.
  const QImage content = console->panel()->widget()->grab().toImage();
  content.save(QStringLiteral("/tmp/console-bands.png"));
  // One pixel in from the left and one row below the strip's top, where the band's colour is seen.
  const auto background = [&](const CTrackStrip* strip) { return content.pixelColor(1, strip->y() + 1); };
  EXPECT_EQ(background(strips[0]), console->panel()->BandColour(0));
  EXPECT_EQ(background(strips[1]), console->panel()->BandColour(0));
  EXPECT_EQ(background(strips[2]), console->panel()->BandColour(1));
  EXPECT_NE(console->panel()->BandColour(0), console->panel()->BandColour(1));

  // Every event of the track's second channel goes: its strip goes, and
  // the console loses its height.
  const int height = console->height();
  CMidDoc& doc = song->Document();
  CMidiTrack* track = doc.m_song.GetTrack(strips[1]->Track());
  ASSERT_NE(track, nullptr);
  // Kept in a variable because the strip it comes from is removed by the deletion below.
  const int entry = strips[1]->Entry();
  {
    ScopedMidiDoc current(doc);
    for (uint16_t i = track->Events().TailIndex(); i;) {
      CMidiEvent* event = track->GetEvent(i);
      // The previous index is fetched before the event is removed, because the removed event can't
      // be relied on for its links. Index 0 ends the walk.
      i = track->Events().PrevIndex(i);
      // The events of a track carry the entry within the track, so they are compared with the
      // strip's entry and not with its MIDI channel.
      if (event && event->GetChannel() == entry)
        event->RemoveFromTrack(track, false, nullptr);
    }
  }
  QApplication::processEvents();
  ASSERT_EQ(console->panel()->Strips().size(), 2u);
  // One strip fewer takes exactly one row's pitch off the console's height.
  EXPECT_EQ(console->height(), height - CTrackStripPanel::kPitch);
}

// Program and volume changes that playback reports show in the strips of
// their channel; the song's events at tick 0 do not take them back.
TEST_F(MidiConsoleTest, StripsShowTheProgramAndVolumePlaybackReports)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CTrackStrip* strip = StripOfChannel(console, 0);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->instrumentList()->currentIndex(), 5);
  CMidDoc& doc = song->Document();
  // Called directly in the way playback reports a value. The strip is read without events being
  // processed in between, so it has to follow at once.
  doc.StoreChannelValue(0, MidiTransportHost::ChannelValue::Program, 40);
  doc.StoreChannelValue(0, MidiTransportHost::ChannelValue::Volume, 70);
  EXPECT_EQ(strip->instrumentList()->currentIndex(), 40);
  EXPECT_EQ(strip->volumeBar()->value(), 70);
  EXPECT_EQ(doc.Channel(0).byProgram, 40);
  // The strip of channel 2 is on the same track but must not take over a report for channel 0.
  EXPECT_EQ(StripOfChannel(console, 2)->instrumentList()->currentIndex(), 20);
}

TEST_F(MidiConsoleTest, ATempoAddedToTheSongIsShownByTheOpenConsole)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->tempoText()->text().trimmed(), "120");
  CMidDoc& doc = song->Document();
  {
    ScopedMidiDoc current(doc);
    // 60 million microseconds a minute divided by 1000000 a quarter gives 60. A return of 0xFFFF
    // means that no tempo was set.
    ASSERT_NE(doc.m_song.SetTempo(1000000, 0), 0xFFFF);  // 60 quarters a minute
  }
  QApplication::processEvents();
  EXPECT_EQ(console->tempoText()->text().trimmed(), "60");
}

// A file whose tracks carry names: the strips show them.
class NamedTracksTest : public MidiConsoleTest {
 protected:
  kvtest::SmfBytes Song() const override
  {
    kvtest::SmfBuilder file;
    file.Header(1, 3, 96);
    // The first track has no notes and so gets no strip, but it still takes up a row in the
    // window's track list.
    file.Track({0x00, 0xFF, 0x2F, 0x00});
    // The byte after 0x03 is the length of the name and has to match the letters that follow: 12
    // for Smooth Synth, 5 for Drums below.
    file.Track({0x00, 0xFF, 0x03, 12, 'S', 'm', 'o', 'o', 't', 'h', ' ', 'S', 'y', 'n', 't', 'h', 0x00, 0xC0, 80,
                0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    // Status 0x99 is a note-on for channel 10, the percussion channel.
    file.Track({0x00, 0xFF, 0x03, 5, 'D', 'r', 'u', 'm', 's', 0x00, 0x99, 36, 90, 0x60, 0x89, 36, 0, 0x00, 0xFF, 0x2F,
                0x00});
    return file.Bytes();
  }
};

TEST_F(NamedTracksTest, StripsShowTheTracksNamesAndTheWindowsNumbers)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  const std::vector<CTrackStrip*>& strips = console->panel()->Strips();
  ASSERT_EQ(strips.size(), 2u);
  // Not the program's name ("Lead 1 (square)", "Acoustic Grand Piano").
  EXPECT_EQ(strips[0]->nameField()->text(), "Smooth Synth");
  EXPECT_EQ(strips[1]->nameField()->text(), "Drums");
  // Strip 0 belongs to list row 1, because row 0 is the track without notes.
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(strips[size_t(row)]->numberLabel()->text(),
              song->TrackList()->topLevelItem(row + 1)->text(MidiSongWindow::kNumber));
  console->grab().save(QStringLiteral("/tmp/midi-console-names.png"));
}

// Where playback leaves a song of a bar of 4/4, then 2/2, at 120 quarter
// notes a minute: stopped, back at the start (4/4); paused in the 2/2 bars.
struct MeterChangeCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // True clicks Play a second time to pause, false clicks Stop.
  bool pause;
  const char* shown;  // 2/2 counts half notes
};

class MeterChangeSongTest : public MidiConsoleTest, public ::testing::WithParamInterface<MeterChangeCase> {
 protected:
  kvtest::SmfBytes Song() const override
  {
    kvtest::SmfBuilder file;
    file.Header(1, 2, 96);
    // A meter event gives the denominator as a power of two, so 4, 2 is 4/4 and 2, 1 is 2/2. The
    // delta 0x83 0x00 is a variable-length number, 3 * 128 = 384 ticks: four quarters of 96, which
    // puts the change at the start of the second bar.
    file.Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8, 0x83, 0x00, 0xFF, 0x58,
                0x04, 2, 1, 24, 8, 0x00, 0xFF, 0x2F, 0x00});
    kvtest::SmfBytes notes = {0x00, 0xC0, 5};
    for (int n = 0; n < 16; ++n) notes.insert(notes.end(), {0x00, 0x90, 60, 90, 0x60, 0x80, 60, 0});
    notes.insert(notes.end(), {0x00, 0xFF, 0x2F, 0x00});
    file.Track(notes);
    return file.Bytes();
  }
};

// Default gives the song its first tempo back and shows it in beats of the
// position's meter, as the next tempo report does.
TEST_P(MeterChangeSongTest, DefaultAfterPlayingIntoAnotherMeterKeepsTheTempoAndItsFigure)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->tempoText()->text().trimmed(), "120");
  QTest::mouseClick(console->playButton(), Qt::LeftButton);
  // Three seconds are six quarters. Four fill the 4/4 bar, so playback is well into the 2/2 part
  // when it is halted.
  playback.RunTo(3000);  // bar 2, beat 3
  QTest::mouseClick(GetParam().pause ? console->playButton() : console->stopButton(), Qt::LeftButton);
  playback.RunTo(3100);
  ASSERT_FALSE(song->Transport().IsActivelyPlaying());
  // The tempo stays 120 quarters a minute throughout. Stopped, the position is back in 4/4 and
  // shows 120; paused in 2/2 it counts half notes and shows 60.
  EXPECT_EQ(console->tempoText()->text().trimmed(), GetParam().shown);
  QTest::mouseClick(console->defaultButton(), Qt::LeftButton);
  // Default must leave the tempo at 500000 microseconds, even though the figure shown may be 60.
  // Storing the shown figure as quarters would halve the tempo.
  EXPECT_EQ(song->Document().m_song.GetTempoAt(0), 500000u);
  EXPECT_EQ(console->tempoText()->text().trimmed(), GetParam().shown);
  // Works the figure out anew from the song and the position. It has to agree with what Default
  // showed, or the display would jump at the next report.
  console->UpdateTempoDisplay();
  EXPECT_EQ(console->tempoText()->text().trimmed(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Stops, MeterChangeSongTest,
                         ::testing::Values(MeterChangeCase{"Stopped", false, "120"},
                                           MeterChangeCase{"Paused", true, "60"}),
                         [](const auto& info) { return std::string(info.param.name); });

class MidiConsoleTwoPortTest : public MidiConsoleTest {
 protected:
  // The base constructor has already added the built-in synth, so this port comes second in the
  // list of outputs.
  MidiConsoleTwoPortTest() { playback.devices.AddOutput("Port B", second); }
  RecordingPort second;
};

TEST_F(MidiConsoleTwoPortTest, ChoosingOtherDevicesRefillsEveryPortList)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  // Two outputs exist but only one is chosen at first, so the lists start with a single entry.
  ASSERT_EQ(console->portList()->count(), 1);
  for (CTrackStrip* strip : console->panel()->Strips()) ASSERT_EQ(strip->portList()->count(), 1);
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CMidiDevicesDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QListWidget* outputs = dialog->OutputList();
    // The first call clears the old selection and the second adds to it. Without the explicit
    // flags the second port would replace the first.
    outputs->setCurrentItem(outputs->item(1), QItemSelectionModel::ClearAndSelect);
    outputs->setCurrentItem(outputs->item(2), QItemSelectionModel::Select);
    dialog->accept();
  });
  Run(kCmdMidiDevices);
  // Each selected row sets the bit of its number: rows 1 and 2 give binary 110.
  EXPECT_EQ(song->Document().m_Player.m_dwOutputMask, 0b110u);
  // "All devices" and the two ports; each strip lists the two and plays on
  // the first.
  EXPECT_EQ(console->portList()->count(), 3);
  for (CTrackStrip* strip : console->panel()->Strips()) {
    EXPECT_EQ(strip->portList()->count(), 2);
    // The port number stands above the four channel bits of the key. Port 1 is the first chosen
    // output, in agreement with the mask.
    EXPECT_EQ(strip->Key() >> 4, 1);
    EXPECT_EQ(strip->portList()->currentIndex(), 0);
  }
  console->grab().save(QStringLiteral("/tmp/midi-console-two-ports.png"));
}

}  // namespace

namespace {

// File > New MIDI with no document open.
class NewMidiTest : public apptest::ScoreWindowFixture {
 protected:
  // As in the other fixture, the output is registered before the window is set up; here no song is
  // opened, and the test makes its own by command.
  NewMidiTest() { playback.devices.AddOutput(kv::midi::kBuiltInSynthName, port); }

  ProgramServices services;
  kv::midi::RecordingPort port;
  apptest::ManualPlayback playback;
};

TEST_F(NewMidiTest, NewMidiMakesAnEmptySongThatSaveAsWritesAsAFile)
{
  ASSERT_NE(Command(32923), nullptr);
  Run(32923);
  const auto windows = frame->findChildren<MidiSongWindow*>();
  ASSERT_EQ(windows.size(), 1u);
  MidiSongWindow* song = windows.front();
  // The song window exists as soon as the command returns, and its status text already names the
  // file format the new song will have.
  EXPECT_TRUE(song->StatusText().startsWith("Format 1"));
  ASSERT_NE(Area()->activeSubWindow(), nullptr);
  EXPECT_TRUE(Area()->activeSubWindow()->windowTitle().startsWith("Mid"));
  // Nothing changed yet: Save stays off; Save As asks for a name.
  EXPECT_FALSE(Command(57603)->isEnabled());
  const auto path = scratch / "new.mid";
  // Queued ahead of Save As, which blocks in its dialog until the name is given and accepted.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(path.string()));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Run(57604);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(Area()->activeSubWindow()->windowTitle().contains("new.mid"));
  // Reading the file back shows that even a song without any edits is written as a complete MIDI
  // file. The window belongs to the test and is freed with the pointer.
  std::unique_ptr<MidiSongWindow> reread(MidiSongWindow::Open(path));
  EXPECT_NE(reread, nullptr);
}

}  // namespace
