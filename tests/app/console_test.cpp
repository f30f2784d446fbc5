// The playback console of a score window, with the services the program
// installs at start-up: opened from Playback > Console while the score
// plays through the timing library on a manual clock into a recording
// port, its strips change what sounds at once and write their settings
// into the score as undo steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <set>

#include "app/about_box.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/score_view_posting.h"
#include "midi/midi_doc.h"
#include "midi/channel_events.h"
#include "midi/midi_item.h"
#include "midi/midi_track.h"
#include "score_midi/score_midi_link.h"
#include "midi_ui/console/al_scroll_bar.h"
#include "midi_ui/console/bitmap_buttons.h"
#include "midi_ui/console/chan_list_box.h"
#include "midi_ui/console/color_label.h"
#include "midi_ui/console/mini_console_bar.h"
#include "midi_ui/console/playback_console.h"
#include "app/main_frame.h"
#include "midi_ui/console/track_strip.h"
#include "midi_ui/drum_set_dlg.h"
#include "midi_ui/midi_devices_dlg.h"
#include <QListWidget>
#include <filesystem>
#include "score/chord_record.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/hooks.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/system_view.h"
#include "platform/core/block_table.h"
#include "app/settings_blocks.h"
#include "platform/midi/midi_port.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "platform/qt/kv_color_dlg.h"
#include "support/demo_scores.h"
#include "tests/app/manual_playback.h"
#include "tests/app/score_window_fixture.h"

namespace {

using namespace kv::midi;

// Every code the document sends to the timing library, passed on.
class SentCodes : public MidiDocOutput {
 public:
  // Puts itself in front of the given output and keeps the one that MidiSetDocOutput hands back,
  // which the destructor installs again. The output passed in is held by reference and must
  // outlive this object.
  explicit SentCodes(MidiDocOutput& next) : m_next(next) { m_previous = MidiSetDocOutput(this); }
  ~SentCodes() override { MidiSetDocOutput(m_previous); }
  void SendMessage(uint32_t code, uint32_t value) override
  {
    // Code and value go in at the same index, so codes[i] belongs with values[i]; the About box
    // test pairs them that way.
    codes.push_back(code);
    values.push_back(value);
    m_next.SendMessage(code, value);
  }
  void PrimePlayer(CMidDoc& doc) override { m_next.PrimePlayer(doc); }
  void ReleasePlayer(CMidDoc& doc) override { m_next.ReleasePlayer(doc); }
  void PostToView(void* window, uint32_t message, uint32_t wParam, int32_t lParam) override
  {
    m_next.PostToView(window, message, wParam, lParam);
  }
  // Grows for the whole test and is not cleared. A test notes size() before an action and reads
  // from that index on to see what the action sent.
  std::vector<uint32_t> codes;
  std::vector<uint32_t> values;

 private:
  MidiDocOutput& m_next;
  MidiDocOutput* m_previous = nullptr;
};

// Opens a one-staff score and finds its mirror, the MIDI document converted from it. Notes that
// reach the device end up in port, and codes sent to the timing library end up in sent, so a test
// can check a control at either level.
class ConsoleTest : public apptest::ScoreWindowFixture {
 protected:
  // The port is registered before SetUp opens a score, under the built-in synth's name, so that
  // playback finds it as an output.
  ConsoleTest() { playback.devices.AddOutput(kBuiltInSynthName, port); }
  // The application goes first, then the links between scores and mirrors. Both happen in the
  // destructor body because the members, among them the services, the port and the outputs, still
  // exist here and are destroyed only afterwards.
  ~ConsoleTest() override
  {
    scoreApp.reset();
    ResetScoreMidiLinks();
  }

  void SetUp() override
  {
    ScoreWindowFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so it has to be asked for
    // here before the set-up goes on.
    ASSERT_FALSE(HasFatalFailure());
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
    // Asked in SetUp and not in the constructor, where a derived class's override would not be in
    // effect yet. The staff has to be changed before the score is handed over to OpenScore below.
    if (DrumStaff())
      steps = MakeDrumStaff(source.Score());
    view = OpenScore(std::move(source), "console.vav");
    ASSERT_NE(view, nullptr);
    // Tests that have the score converted again, by a colour mode change for example, repeat this
    // look-up and do not rely on the old pointer.
    mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
    ASSERT_NE(mirror, nullptr);
  }

  // A derived fixture returns true to have the score's staff turned into a drum staff before it is
  // opened.
  virtual bool DrumStaff() const { return false; }

  // Makes the first staff a drum staff (percussion clef) whose notes take
  // their keys from the drum set; the steps of its notes.
  static std::vector<int> MakeDrumStaff(ScoreBuffer* score)
  {
    // Walks down the block table from part 0 through its first page and first system to that
    // system's first staff. Only this one stream is changed; staves of later systems would keep
    // their clef.
    kv::BlockTable& blocks = kv::BlockTable::Global();
    const ConstPartView part(blocks.Data(ConstScoreView(score).Part(0)));
    const ConstPageView page(blocks.Data(part.Page(0)));
    const ConstSystemView system(blocks.Data(page.System(0)));
    StaffHeadView head(blocks.Data(system.Staff(0)));
    // The span covers just the used bytes of the staff's own stream, so the writes below change
    // the score in place.
    const std::span<uint8_t> stream(head.Stream(), size_t(head.Used()));
    std::vector<int> steps;
    for (size_t at = 0; at < stream.size();) {
      // A length of zero or less would keep the loop on the same record for ever, or send it
      // backwards, so the walk ends there.
      const int length = chord::RecordLengthAt(stream, at);
      if (length <= 0)
        break;
      const uint32_t tag = chord::TagAt(stream, at);
      // The patches overwrite single bytes inside a record and leave its length alone, so the step
      // to the next record stays right.
      if (tag == kv::FourCC("clef"))
        stream[at + 16] = 10;
      else if (tag == kv::FourCC("kysg"))
        stream[at + 22] = 10;
      else if (tag == chord::kNoteTag) {
        // The steps are collected in stream order; the drum test takes the first one as the
        // position it moves a drum to.
        steps.push_back(stream[at + chord::kNoteStep]);
        stream[at + 8] = 0;  // no key of the note's own: the position decides
      }
      at += size_t(length);
    }
    return steps;
  }

  // The keys of the mirror's notes.
  std::set<int> MirrorKeys() const
  {
    // A set, so a key played by many notes appears once and count() answers 0 or 1.
    std::set<int> keys;
    for (int t = mirror->m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = mirror->m_song.NextTrack(t)) {
      const CMidiTrack* track = mirror->m_song.GetTrack(t);
      // Events are chained by index and walked from the tail backwards; index 0 ends the chain and
      // is not an event.
      for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
        if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn())
          keys.insert(e->GetKey());
    }
    return keys;
  }

  // Goes through the menu command as a user would. The result is null when no console opened, so
  // callers check it or pass it on to FirstStrip.
  CPlaybackConsoleDlg* OpenConsole()
  {
    Command(CEMFView::kConsoleCommand)->trigger();
    QApplication::processEvents();
    return PlaybackConsole();
  }

  // Takes a null console and an empty panel and answers null for both, so a test can assert on the
  // strip alone.
  CTrackStrip* FirstStrip(CPlaybackConsoleDlg* console)
  {
    return console && !console->panel()->Strips().empty() ? console->panel()->Strips().front() : nullptr;
  }

  // Note-ons with a velocity on a channel, with the time they were sent.
  std::vector<RecordingPort::Entry> NoteOns(int channel, int64_t fromNs = 0) const
  {
    // A message holds its status in the low byte, the key above it and the velocity from bit 16:
    // 0x00643C92 is key 60 at velocity 100 on channel 2. Velocity 0 is left out because MIDI
    // treats such a note-on as a note-off.
    std::vector<RecordingPort::Entry> ons;
    for (const RecordingPort::Entry& e : port.Entries())
      if ((e.message & 0xFF) == uint32_t(0x90 | channel) && (e.message >> 16 & 0x7F) != 0 && e.sentNs >= fromNs)
        ons.push_back(e);
    return ons;
  }

  // The score voice the first strip writes to.
  VoicePlaybackSettings ScoreVoice()
  {
    // The score is asked for and cursor 3 is reset and placed on part 0 on every call, so the
    // answer is the current state, also after an edit or an Undo. The checks are EXPECTs because
    // an ASSERT cannot be used in a function that returns a value.
    ScoreBuffer* score = view->Document().Score();
    VoicePlaybackSettings settings;
    ResetCursor(score, 3);
    EXPECT_GT(SeekPart(score, 3, 0), 0);
    EXPECT_EQ(GetVoicePlaybackSettings(score, 3, 0, 0, &settings), 1);
    return settings;
  }

  ProgramServices services;
  RecordingPort port;
  apptest::ManualPlayback playback;
  ScoreViewPosting posting;
  // Declared after posting, which it wraps: members are destroyed in reverse order, so this one
  // takes itself off as the document output while posting still exists.
  SentCodes sent{posting};
  CEMFView* view = nullptr;
  CMidDoc* mirror = nullptr;
  // Filled only for a drum staff; otherwise it stays empty.
  std::vector<int> steps;
};

// Mutes while notes are already buffered ahead, which is the hard case: the channel has to fall
// silent without waiting for the buffer to run out.
TEST_F(ConsoleTest, MutingAStripDuringPlaybackSilencesItsChannelAtOnce)
{
  Command(CEMFView::kPlayPauseCommand)->trigger();
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  playback.RunTo(600);
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_TRUE(Command(CEMFView::kConsoleCommand)->isChecked());
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  // The low four bits of a strip's key are the channel and the bits above them the port.
  const int channel = strip->Key() & 0x0F;
  ASSERT_FALSE(NoteOns(channel).empty());
  console->grab().save(QStringLiteral("/tmp/console-playing.png"));

  // Emptied before the click, so that the first message found afterwards is the one the click
  // caused.
  port.Clear();
  QTest::mouseClick(strip->muteButton(), Qt::LeftButton);
  EXPECT_TRUE(strip->muteButton()->isChecked());
  // All notes off reaches the port before the clock moves on, and no note
  // of the channel starts from then on, though the buffer was filled.
  ASSERT_FALSE(port.Messages().empty());
  // Controller 123 is All Notes Off. On channel 0 the message is 0x7BB0: status 0xB0 in the low
  // byte and 123, or 0x7B, above it.
  EXPECT_EQ(port.Messages().front(), uint32_t(0xB0 | channel | 123 << 8));
  playback.RunTo(1400);
  EXPECT_TRUE(NoteOns(channel).empty());
  EXPECT_TRUE(mirror->Transport().IsPlaying());

  // Unmuted, it sounds again.
  QTest::mouseClick(strip->muteButton(), Qt::LeftButton);
  // The port was not cleared again, but the channel had no note-on up to 1400, so whatever is
  // found now started after the unmuting.
  playback.RunTo(2400);
  EXPECT_FALSE(NoteOns(channel).empty());

  Command(CEMFView::kStopCommand)->trigger();

  // Escape closes the console; the menu shows it closed.
  QTest::keyClick(console, Qt::Key_Escape);
  // The closing is finished by events still in the queue, so they are run before the console is
  // looked up.
  QApplication::processEvents();
  EXPECT_EQ(PlaybackConsole(), nullptr);
  EXPECT_FALSE(Command(CEMFView::kConsoleCommand)->isChecked());
}

TEST_F(ConsoleTest, ChoosingAnInstrumentSendsItAndWritesItToTheScoreAsOneUndoStep)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  const int before = ScoreVoice().program;
  // Picks a program that differs from the present one, since choosing the same one would prove
  // nothing: 40 normally, 41 when the voice already has 40.
  const int chosen = before == 40 ? 41 : 40;
  const uint16_t key = strip->Key();
  port.Clear();
  strip->instrumentList()->setCurrentIndex(chosen);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the signal
  // is sent by hand.
  emit strip->instrumentList()->activated(chosen);
  const std::vector<uint32_t> messages = port.Messages();
  // A program change has status 0xC0 plus the channel, and the program in the next byte: program
  // 40 on channel 0 is 0x28C0.
  const uint32_t change = uint32_t(0xC0 | (key & 0x0F) | chosen << 8);
  // Searched for among all messages, because the choice may send others along with it.
  EXPECT_NE(std::find(messages.begin(), messages.end(), change), messages.end());
  EXPECT_EQ(ScoreVoice().program, chosen);
  EXPECT_TRUE(view->Document().IsModified());
  // The mirror's song plays it from the start.
  mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
  ASSERT_NE(mirror, nullptr);
  const auto* program = dynamic_cast<const CMidiChannelEvent*>(mirror->m_song.FindProgram(key, 0));
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->m_byData1, chosen);

  // One single Undo has to bring the old program back; had the choice been written as several
  // steps, this would not be enough.
  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(ScoreVoice().program, before);
}

TEST_F(ConsoleTest, ANameTypedIntoAStripNamesThePartAndEveryStripOfItsTrack)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  const std::vector<CTrackStrip*>& strips = console->panel()->Strips();
  std::vector<CTrackStrip*> ofTrack;
  for (CTrackStrip* strip : strips)
    if (strip->Track() == strips.front()->Track())
      ofTrack.push_back(strip);
  // With one strip only, the spreading of the name to the others would go untested.
  ASSERT_GE(ofTrack.size(), 2u);
  // Typed into the second strip of the track, so the first must take the name from another one.
  QLineEdit* name = ofTrack[1]->nameField();
  name->setFocus();
  name->selectAll();
  // The field keeps 25 characters, so the final s is expected to be missing from every strip of
  // the track.
  QTest::keyClicks(name, "Recorder and Continuo Bass");  // 26 characters
  QTest::keyClick(name, Qt::Key_Return);
  QApplication::processEvents();
  for (CTrackStrip* strip : ofTrack)
    EXPECT_EQ(strip->nameField()->text(), "Recorder and Continuo Bas") << strip->Entry();
}

// A staff instrument renamed in the score renames the strips of its staff
// when the staff's voices are next synced with the mirror, as the measure
// solver does after an edit.
TEST_F(ConsoleTest, AnInstrumentRenamedInTheScoreRenamesItsStrips)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(FirstStrip(console), nullptr);
  // The strip must not carry the new name beforehand, or the last check would pass without any
  // renaming.
  ASSERT_NE(FirstStrip(console)->nameField()->text(), "Oboe d'amore");
  ScoreBuffer* score = view->Document().Score();
  ResetCursor(score, 3);
  // The renaming works through cursor 3, which therefore has to stand on the staff first.
  ASSERT_NE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false), nullptr);
  ASSERT_EQ(SetStaffInstrument(score, 3, 0, "Oboe d'amore", nullptr), 1);
  // The edit is made directly on the score here, without the measure solver, so the sync that
  // takes the name over to the mirror is called by hand.
  CurrentScoreMidiFacade().SyncPartControllers(score, 3, 0);
  QApplication::processEvents();
  // The same console must still be open: the names are to change in it, not in one opened afresh.
  ASSERT_EQ(PlaybackConsole(), console);
  for (CTrackStrip* strip : console->panel()->Strips())
    EXPECT_EQ(strip->nameField()->text(), "Oboe d'amore") << strip->Entry();
}

// A new track set rebuilds the strips; the focus a strip held goes to the
// Play button, so that the keys still reach the console.
TEST_F(ConsoleTest, RebuiltStripsHandTheFocusToThePlayButton)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  console->activateWindow();
  strip->nameField()->setFocus();
  // QWidget::focusWidget tells which child holds the focus within this window, so the check does
  // not depend on the window system making the console active.
  ASSERT_EQ(console->focusWidget(), strip->nameField());
  // The strips are rebuilt by this, so the strip pointer taken above is not used after it.
  mirror->UpdateConsoles(14);
  QApplication::processEvents();
  EXPECT_EQ(console->focusWidget(), console->playButton());
}

TEST_F(ConsoleTest, TheLockButtonLocksTheScoreVoicesChannelAsOneUndoStep)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(strip->lockButton()->isVisible());
  // Reads the flag from the score each time through a freshly placed cursor 3, so the same
  // question serves before the click, after it and after the Undo.
  const auto locked = [this] {
    ScoreBuffer* score = view->Document().Score();
    ResetCursor(score, 3);
    EXPECT_GT(SeekPart(score, 3, 0), 0);
    return GetVoiceFlags(score, 3, 0, 0) != 0;
  };
  const bool before = locked();
  EXPECT_EQ(strip->lockButton()->isChecked(), before);
  port.Clear();
  QTest::mouseClick(strip->lockButton(), Qt::LeftButton);
  EXPECT_EQ(locked(), !before);
  EXPECT_EQ(strip->lockButton()->isChecked(), !before);
  // Locking is a matter of the score alone: nothing may go out to the port for it.
  EXPECT_TRUE(port.Messages().empty());
  EXPECT_TRUE(view->Document().IsModified());

  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(locked(), before);
}

// Options > Color Mode: 115 part colours in black, 116 voice colours, 117
// part colours in colour.
constexpr int kPartBlackMode = 115;
constexpr int kVoiceColourMode = 116;
constexpr int kPartColourMode = 117;

// Follows one colour through the places that show it: the instrument table, the strip's label, the
// channel list and the notes on the page, then back again by one Undo.
TEST_F(ConsoleTest, InPartColourModeTheVoiceLabelGivesTheVoicesInstrumentANewColourAsOneUndoStep)
{
  // The open console's labels follow the colour mode.
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  Run(kPartColourMode);
  // The mode change may have brought a new mirror and new strips, so both are fetched after it.
  mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
  ASSERT_NE(mirror, nullptr);
  ASSERT_EQ(PlaybackConsole(), console);
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  // Filled in by GetMirrorTrackSlot through references. Together with the low byte of the voice
  // key they lead to the instrument whose colour the label shows.
  int partSlot = -1;
  int staffSlot = -1;
  mirror->GetMirrorTrackSlot(strip->Track(), partSlot, staffSlot);
  const CMidiTrack* track = mirror->m_song.GetTrack(strip->Track());
  ASSERT_NE(track, nullptr);
  const int instrument = mirror->GetSlotInstrument(partSlot, staffSlot, track->GetVoiceKey(strip->Entry()) & 0xFF);
  ASSERT_GE(instrument, 0);
  // Goes back to the score's table on every call, so it gives the colour as it is now and not as
  // it was when the lambda was made.
  const auto colour = [&] { return InstrumentTable(GetInstrumentTable(view->Document().Score())).Colour(instrument); };
  const uint32_t before = colour();
  // The label shows the instrument's colour and opens the dialog with it.
  EXPECT_EQ(strip->voiceLabel()->Color(), ColorRefToQColor(before));

  // Another colour is taken when the first happens to be set already. The values are COLORREFs,
  // blue above green above red, so 0x00A03010 is red 0x10, green 0x30, blue 0xA0.
  const uint32_t chosen = before == 0x00209020 ? 0x00A03010 : 0x00209020;
  // No dialog colour converts to this value, as a COLORREF has a zero top byte; if the dialog
  // never opens, the comparison with the old colour fails.
  uint32_t offered = 0xFFFFFFFF;
  // Set up before the click, because the click does not return until the modal dialog is closed.
  apptest::WhenModal<CKVColorDlg>([&](CKVColorDlg* dialog) {
    offered = QColorToColorRef(dialog->currentColor());
    dialog->setCurrentColor(ColorRefToQColor(chosen));
    dialog->accept();
  });
  QTest::mouseClick(strip->voiceLabel(), Qt::LeftButton);
  EXPECT_EQ(offered, before);
  EXPECT_EQ(colour(), chosen);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_TRUE(view->Document().IsModified());

  // The label repaints in the new colour, and so do the voice's notes.
  ASSERT_FALSE(console->panel()->Strips().empty());
  // The strips may have been rebuilt after the colour change, so the first one is fetched again.
  strip = FirstStrip(console);
  const QImage label = strip->voiceLabel()->grab().toImage();
  label.save(QStringLiteral("/tmp/console-voice-colour.png"));
  EXPECT_EQ(label.pixelColor(1, 1), ColorRefToQColor(chosen));
  // A channel list box of the track shows the voice in the same colour.
  CChanListBox list(*mirror, strip->Track(), 20);
  QImage item(120, 16, QImage::Format_RGB32);
  // Filled with grey first, so that pixels the item does not paint cannot count as the chosen
  // colour.
  item.fill(Qt::gray);
  {
    QPainter painter(&item);
    // DrawItem numbers its items one above the strip's entry: entry 0 is drawn as item 1.
    list.DrawItem(painter, item.rect(), strip->Entry() + 1, false);
  }
  // Each comparison adds 1 or 0, so this is the number of pixels in exactly the chosen colour, out
  // of 120 by 16.
  int swatch = 0;
  for (int y = 0; y < item.height(); ++y)
    for (int x = 0; x < item.width(); ++x) swatch += item.pixelColor(x, y) == ColorRefToQColor(chosen);
  EXPECT_GT(swatch, 20);
  // Scrolls to the start of the document so that the notes of the voice are within the grabbed
  // viewport.
  view->ScrollToDocPoint(0, 0);
  QApplication::processEvents();
  view->viewport()->repaint();
  const QImage page = view->viewport()->grab().toImage();
  page.save(QStringLiteral("/tmp/console-voice-colour-score.png"));
  int painted = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) painted += page.pixelColor(x, y) == ColorRefToQColor(chosen);
  EXPECT_GT(painted, 50);

  Command(CEMFView::kUndoCommand)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(colour(), before);
  ASSERT_NE(FirstStrip(PlaybackConsole()), nullptr);
  EXPECT_EQ(FirstStrip(PlaybackConsole())->voiceLabel()->Color(), ColorRefToQColor(before));
}

TEST_F(ConsoleTest, AMirrorsChannelListFollowsTheColourModeInsteadOfListingSixteenChannels)
{
  struct Case {
    int command;
    int channelMode;
    int channelCount;  // -1: the score's instrument count
  };
  // Stands in for the count of -1 in the last case, since the number of instruments depends on the
  // score.
  const int instruments = InstrumentTable(GetInstrumentTable(view->Document().Score())).Count();
  // The list must show the smaller of four voices and the channel count: 4 of 4 in part black, 4
  // of 16 in voice colour, and fewer than four in part colour if the score has fewer instruments.
  for (const Case& c : {Case{kPartBlackMode, 5, 4}, Case{kVoiceColourMode, 1, 16}, Case{kPartColourMode, 2, -1}}) {
    Run(c.command);
    mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->GetChannelMode(), c.channelMode) << c.command;
    EXPECT_EQ(mirror->GetChannelCount(), c.channelCount < 0 ? instruments : c.channelCount) << c.command;
    // The staff's track lists its four voices, not sixteen channels.
    int track = mirror->m_song.FirstTrack();
    // Tracks without voices may come before the staff's track; they are skipped.
    while (track != CMidiSong::kNoTrack && mirror->m_song.GetTrack(track)->GetVoiceKeyCount() == 0)
      track = mirror->m_song.NextTrack(track);
    ASSERT_NE(track, CMidiSong::kNoTrack);
    ASSERT_EQ(mirror->m_song.GetTrack(track)->GetVoiceKeyCount(), 4);
    const CChanListBox list(*mirror, track, 20);
    EXPECT_EQ(list.count(), std::min(4, mirror->GetChannelCount())) << c.command;
  }
}

TEST_F(ConsoleTest, OutsidePartColourModeTheVoiceLabelOnlyExplainsWhy)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(FirstStrip(console), nullptr);
  // Instrument 0 serves as the witness that neither mode lets a colour through.
  const uint32_t before = InstrumentTable(GetInstrumentTable(view->Document().Score())).Colour(0);
  for (int mode : {kPartBlackMode, kVoiceColourMode}) {
    Run(mode);
    console = PlaybackConsole();
    ASSERT_NE(FirstStrip(console), nullptr);
    // Cleared for each mode, so that exactly one message is counted per click.
    questions.shown.clear();
    bool dialog = false;
    // Closes a colour dialog should one open after all, so that the test then fails instead of
    // waiting for ever in the dialog. Without a dialog the cast gives null and nothing happens.
    QTimer::singleShot(0, [&dialog] {
      if (auto* colours = qobject_cast<CKVColorDlg*>(QApplication::activeModalWidget())) {
        dialog = true;
        colours->reject();
      }
    });
    QTest::mouseClick(FirstStrip(console)->voiceLabel(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(dialog) << mode;
    ASSERT_EQ(questions.shown.size(), 1u) << mode;
    EXPECT_EQ(questions.shown[0].text,
              "Changing of voice color is available only when current color mode is Part/Color.");
    EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Error);
    EXPECT_EQ(InstrumentTable(GetInstrumentTable(view->Document().Score())).Colour(0), before) << mode;
  }
  EXPECT_FALSE(view->Document().IsModified());
}

// Checks the codes that each control sends to the timing library, in their order, and with most of
// them the value written into the score.
TEST_F(ConsoleTest, SoloPanVolumeAndTranspositionSendTheirValues)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  const uint16_t key = strip->Key();
  // A channel message for the timing library has the port from bit 24, the value from bit 16, the
  // controller from bit 8 and the status lowest. Volume 64 on port 0, channel 0 is 0x004007B0.
  const uint32_t port24 = uint32_t(key >> 4) << 24;
  const uint32_t channel = key & 0x0F;
  // Copies the codes from the given index on, so what later controls send does not alter the list
  // being checked.
  const auto sentSince = [this](size_t from) {
    return std::vector<uint32_t>(sent.codes.begin() + std::ptrdiff_t(from), sent.codes.end());
  };

  size_t from = sent.codes.size();
  strip->volumeBar()->setValue(64);
  std::vector<uint32_t> codes = sentSince(from);
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], port24 | 64u << 16 | 7u << 8 | 0xB0 | channel);
  // The key sits from bit 12 on; the low twelve bits hold the state and are masked off here.
  EXPECT_EQ(codes[1] & 0xFFFFF000, 0x81000000u | uint32_t(key) << 12);
  EXPECT_EQ(strip->volumeText()->text(), "64");
  EXPECT_EQ(ScoreVoice().volume, 64);

  from = sent.codes.size();
  strip->panBar()->setValue(0);
  codes = sentSince(from);
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes[0], port24 | 0u << 16 | 10u << 8 | 0xB0 | channel);
  // The text counts from the middle of the bar, so position 0 reads -64.
  EXPECT_EQ(strip->panText()->text(), "-64");

  from = sent.codes.size();
  // The list runs from high to low with no transposition at row 24, so five semitones up is row
  // 19.
  strip->transposeList()->setCurrentIndex(24 - 5);
  emit strip->transposeList()->activated(24 - 5);
  codes = sentSince(from);
  ASSERT_EQ(codes.size(), 2u);
  // The notes that sound are ended before the transposition changes; their later note-offs would
  // otherwise be for different keys.
  EXPECT_EQ(codes[0], port24 | 123u << 8 | 0xB0 | channel);
  EXPECT_EQ(codes[1], 0x82000000u | uint32_t(key) << 12 | 5u);
  EXPECT_EQ(ScoreVoice().transpose, 5);

  from = sent.codes.size();
  QTest::mouseClick(strip->soloButton(), Qt::LeftButton);
  codes = sentSince(from);
  EXPECT_EQ(mirror->m_wSoloKey, key);
  // Every other channel of the port is muted, this one is not.
  const auto mute = [&](uint16_t k) {
    return std::find_if(codes.begin(), codes.end(),
                        [k](uint32_t c) { return (c & 0xFFFFF000) == (0x81000000u | uint32_t(k) << 12); });
  };
  // The code has to be found before the next line reads through the iterator.
  ASSERT_NE(mute(key), codes.end());
  EXPECT_EQ(*mute(key) & 0x80, 0u);
  // The next channel on the same port, wrapping within its sixteen: key 0x1F gives 0x10, not 0x20
  // on the port after it.
  const uint16_t other = uint16_t((key & 0x7F0) | ((key + 1) & 0x0F));
  ASSERT_NE(mute(other), codes.end());
  EXPECT_EQ(*mute(other) & 0x80, 0x80u);
  console->grab().save(QStringLiteral("/tmp/console-solo.png"));
}

// Solo and the other strip controls change how the score plays, never
// where its systems stand; the Undos take the steps back without moving
// them either.
TEST_F(ConsoleTest, ConsoleActionsLeaveTheSystemsWhereTheyStand)
{
  // Records page, left, top and bottom of every system in score order. Two lists are equal only if
  // no system moved, changed its page, appeared or vanished.
  const auto frames = [this] {
    std::vector<std::array<int, 4>> out;
    const kv::BlockTable& blocks = kv::BlockTable::Global();
    const ConstScoreView score(view->Document().Score());
    for (int p = 0; p < score.PartCount(); ++p) {
      const ConstPartView part(blocks.Data(score.Part(p)));
      for (int g = 0; g < part.PageCount(); ++g) {
        const ConstPageView page(blocks.Data(part.Page(g)));
        for (int s = 0; s < page.SystemCount(); ++s) {
          const Rect16 r = ConstSystemView(blocks.Data(page.System(s))).Frame();
          out.push_back({g, r.left, r.top, r.bottom});
        }
      }
    }
    return out;
  };
  // Replaces the view of the score opened by SetUp; mirror still belongs to that first score and
  // is not used in this test.
  view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "two-systems.vav");
  ASSERT_NE(view, nullptr);
  const auto before = frames();
  ASSERT_GE(before.size(), 2u);
  CPlaybackConsoleDlg* console = OpenConsole();
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  QTest::mouseClick(strip->soloButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(frames(), before);
  // The second click takes the solo off again before the volume and pan are changed.
  QTest::mouseClick(strip->soloButton(), Qt::LeftButton);
  strip->volumeBar()->setValue(64);
  strip->panBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(frames(), before);
  EXPECT_EQ(ScoreVoice().volume, 64);
  // Two Undos, as many as the volume and pan changes made above.
  for (int i = 0; i < 2; ++i) {
    Command(CEMFView::kUndoCommand)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(frames(), before) << i;
  }
}

TEST_F(ConsoleTest, TheTempoControlChangesThePlayingTempo)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(console->tempoText()->text().trimmed(), "120");

  // Where the notes of the song start at its own tempo, 120.
  const double msPerTick = 500.0 / mirror->m_song.m_header.m_wDivision;
  // A set, so the notes of a chord make one onset, as they do in the set of heard times below.
  std::set<int64_t> songOnsets;
  for (int t = mirror->m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = mirror->m_song.NextTrack(t)) {
    const CMidiTrack* track = mirror->m_song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      if (const CMidiEvent* e = track->GetEvent(i); e && e->IsNote() && e->IsNoteOn())
        songOnsets.insert(int64_t(e->EventTime() * msPerTick));
  }

  Command(CEMFView::kPlayPauseCommand)->trigger();
  constexpr int64_t kChange = 600;
  // Stops one millisecond short of the change, so that a note due at exactly 600 is already
  // counted with the new tempo.
  playback.RunTo(kChange - 1);
  const size_t from = sent.codes.size();
  console->tempoBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(console->tempoText()->text().trimmed(), "300");
  const auto tempo = std::find_if(sent.codes.begin() + std::ptrdiff_t(from), sent.codes.end(),
                                  [](uint32_t c) { return c >> 24 == 0x89; });
  ASSERT_NE(tempo, sent.codes.end());
  // The low 24 bits are microseconds per quarter note: 60,000,000 / 300 = 200,000.
  EXPECT_EQ(*tempo & 0xFFFFFF, 200000u);  // 300 quarter notes a minute
  playback.RunTo(kChange + 1000);
  Command(CEMFView::kStopCommand)->trigger();

  // The notes after the change come two and a half times as fast.
  std::set<int64_t> heard;
  for (const RecordingPort::Entry& e : port.Entries())
    if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) != 0 && e.sentNs >= kChange * 1'000'000)
      heard.insert(e.sentNs / 1'000'000);
  // The first onset at 600 or later, which is the partner of the first note heard from then on.
  auto song = songOnsets.upper_bound(kChange - 1);
  ASSERT_GE(heard.size(), 2u);
  int checked = 0;
  for (auto at = heard.begin(); at != heard.end() && song != songOnsets.end() && checked < 3; ++at, ++song, ++checked) {
    // The song time left after the change shrinks to 120/300 of itself: an onset at 1000 is
    // expected at 600 + 400 * 0.4 = 760.
    const double expected = double(kChange) + double(*song - kChange) * 120.0 / 300.0;
    EXPECT_NEAR(double(*at), expected, 3.0) << "song onset " << *song;
  }
  // The loop ends early when either list runs out, so this makes sure that at least two notes were
  // really compared.
  EXPECT_GE(checked, 2);
}

TEST_F(ConsoleTest, DraggingTheTempoThumbPlaysTheTempoAtOnceAndItsReleaseKeepsIt)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  // The thumb's rectangle is offered by the console's own scroll bar class and not by QScrollBar,
  // hence the cast.
  auto* bar = static_cast<CALScrollBar*>(console->tempoBar());
  const int16_t scoreTempo = ConstScoreView(view->Document().Score()).Tempo();
  const uint32_t songTempo = mirror->m_song.GetTempoAt(0);
  const QPoint grip = bar->ThumbRect().center();
  QTest::mousePress(bar, Qt::LeftButton, {}, grip);
  // Taken after the press, so the tempo code found below comes from the drag itself.
  const size_t from = sent.codes.size();
  QTest::mouseMove(bar, grip + QPoint(bar->width() / 4, 0));
  const int shown = console->tempoText()->text().trimmed().toInt();
  EXPECT_GT(shown, 120);
  const auto tempo = std::find_if(sent.codes.begin() + std::ptrdiff_t(from), sent.codes.end(),
                                  [](uint32_t c) { return c >> 24 == 0x89; });
  ASSERT_NE(tempo, sent.codes.end());
  // Microseconds per quarter, rounded to the nearest by adding half the divisor first: at 230 this
  // gives 260870, where plain division would give 260869.
  EXPECT_EQ(*tempo & 0xFFFFFF, (uint32_t(shown) / 2 + 60000000u) / uint32_t(shown));
  // The song and the score wait for the release.
  EXPECT_EQ(mirror->m_song.GetTempoAt(0), songTempo);
  EXPECT_EQ(ConstScoreView(view->Document().Score()).Tempo(), scoreTempo);

  // Released where the drag ended, so that the release keeps the tempo shown and adds no movement.
  QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(bar->width() / 4, 0));
  EXPECT_EQ(console->tempoText()->text().trimmed().toInt(), shown);
  EXPECT_EQ(mirror->m_song.GetTempoAt(0), (uint32_t(shown) / 2 + 60000000u) / uint32_t(shown));
  // The score holds a hidden tempo mark as a negative number, so only the size is compared.
  EXPECT_EQ(std::abs(ConstScoreView(view->Document().Score()).Tempo()), shown);
}

TEST_F(ConsoleTest, TheConsolesTempoTranspositionAndVolumeAreKeptByTheScoreAndItsFile)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  CEMFDoc& document = view->Document();
  EXPECT_FALSE(document.IsModified());
  const int16_t tempoBefore = ConstScoreView(document.Score()).Tempo();

  // The row is looked up by the transposition stored with it, so the test does not depend on the
  // order of the list.
  const int plusThree = console->transposeList()->findData(3);
  ASSERT_GE(plusThree, 0);
  console->transposeList()->setCurrentIndex(plusThree);
  emit console->transposeList()->activated(plusThree);
  console->volumeBar()->setValue(70);
  console->tempoBar()->setSliderPosition(90);
  console->tempoBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  // The tempo is read back from the text and compared with the score, before and after the file
  // has been written.
  const int tempo = console->tempoText()->text().trimmed().toInt();
  ASSERT_NE(tempo, 120);

  // Used on the score in memory and again on the one read from the file. The transposition byte is
  // signed, so 3 down would be stored as 253.
  const auto check = [&](const ScoreBuffer* score) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(score);
    EXPECT_EQ(int8_t(bytes[ScoreView::kMidiFlag]), 3);
    EXPECT_EQ(bytes[ScoreView::kPortTable], 70);
    // A hidden tempo mark stays hidden.
    EXPECT_EQ(ConstScoreView(score).Tempo(), tempoBefore < 0 ? -tempo : tempo);
  };
  check(document.Score());
  EXPECT_TRUE(document.IsModified());

  Run(CEMFDoc::kSaveCommand);
  EXPECT_FALSE(document.IsModified());
  // Copied before the window is closed, because the document is not to be used after that.
  const std::filesystem::path path = document.PathName().toStdString();
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  // Deferred deletions are delivered explicitly, so the old window is gone before the file is
  // opened again.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CEMFView* reopened = Open(path);
  ASSERT_NE(reopened, nullptr);
  check(reopened->Document().Score());
  // The score's mirror plays it that way again.
  CMidDoc* again = FindScoreMidDoc(reopened->Document().Header(), reopened->Document().Score());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->m_nTransposition, 3);
}

TEST_F(ConsoleTest, MidiDevicesOfTheScoreWindowMovesTheScoreToTheChosenPorts)
{
  constexpr int kMidiDevices = 22433;
  ASSERT_NE(Command(kMidiDevices), nullptr);
  ASSERT_TRUE(Command(kMidiDevices)->isEnabled());
  // Runs inside the dialog's own event loop: the command below does not return before the dialog
  // is accepted.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CMidiDevicesDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // ClearAndSelect leaves the second output as the only one selected, which gives a mask with
    // bit 1 set alone.
    dialog->OutputList()->setCurrentItem(dialog->OutputList()->item(1), QItemSelectionModel::ClearAndSelect);
    dialog->accept();
  });
  Run(kMidiDevices);
  EXPECT_EQ(mirror->m_Player.m_dwOutputMask, 0b10u);
  for (int t = mirror->m_song.FirstTrack(); t != CMidiSong::kNoTrack; t = mirror->m_song.NextTrack(t))
    if (const CMidiTrack* track = mirror->m_song.GetTrack(t); track && (track->GetUsedEntries() & 1)) {
      // Entry 0 is tested only where the track uses it, which is bit 0 of the used entries. The
      // port is the part of the key above the four channel bits.
      EXPECT_EQ(track->GetChannelKey(0) >> 4, 1);
    }
  // A channel left on a port not in use (a staff added since) is moved
  // onto the chosen port when the score plays.
  CMidiTrack* strayTrack = nullptr;
  for (int t = mirror->m_song.FirstTrack(); t != CMidiSong::kNoTrack && !strayTrack; t = mirror->m_song.NextTrack(t))
    if (CMidiTrack* track = mirror->m_song.GetTrack(t); track && (track->GetUsedEntries() & 1))
      strayTrack = track;
  ASSERT_NE(strayTrack, nullptr);
  // Keeps the channel and changes the port to 4, which the mask leaves out: key 0x13 becomes 0x43.
  strayTrack->SetChannelKey(0, uint16_t((strayTrack->GetChannelKey(0) & 0x0F) | 4 << 4));
  // Not while the score plays.
  Command(CEMFView::kPlayPauseCommand)->trigger();
  EXPECT_EQ(strayTrack->GetChannelKey(0) >> 4, 1);
  EXPECT_FALSE(Command(kMidiDevices)->isEnabled());
  Command(CEMFView::kStopCommand)->trigger();
}

TEST_F(ConsoleTest, TheScoresPlayRangeBoundsTheOpenConsolesPositionSlider)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(ApplyScorePlayRange(view->Document().Header(), view->Document().Score(), 2, 3), 1);
  // 0x7FFFFFFF stands for no loop start. Without this check the comparisons below could agree
  // although no range was set.
  ASSERT_NE(mirror->m_nLoopStart, 0x7FFFFFFF);
  QScrollBar* position = console->positionBar();
  EXPECT_EQ(position->minimum(), mirror->m_nLoopStart);
  EXPECT_EQ(position->maximum(), mirror->m_nLoopEnd);
}

TEST_F(ConsoleTest, RefreshMidiKeepsThePlayRange)
{
  ScoreHeaderBuffer* header = view->Document().Header();
  ASSERT_EQ(ApplyScorePlayRange(header, view->Document().Score(), 2, 3), 1);
  // Kept as plain numbers, because the refresh may replace the mirror they are read from.
  const int32_t start = mirror->m_nLoopStart;
  const int32_t end = mirror->m_nLoopEnd;
  ASSERT_NE(start, 0x7FFFFFFF);
  Run(32937);
  CMidDoc* refreshed = FindScoreMidDoc(header, view->Document().Score());
  ASSERT_NE(refreshed, nullptr);
  EXPECT_EQ(refreshed->m_nLoopStart, start);
  EXPECT_EQ(refreshed->m_nLoopEnd, end);
  // The range must belong to a song that was converted again, not to an empty one.
  EXPECT_GT(refreshed->m_song.CountTracks(), 0);
}

// A score its mirror no longer follows is converted again before it plays.
TEST_F(ConsoleTest, PlayConvertsAScoreWhoseMirrorFellBehind)
{
  // Puts the mirror out of step without changing a note, so that only Play can bring m_bInSync
  // back to 1.
  ASSERT_EQ(MarkScoreMidiDirty(view->Document().Header(), view->Document().Score()), 1);
  ASSERT_EQ(mirror->m_bInSync, 0);
  Command(CEMFView::kPlayPauseCommand)->trigger();
  EXPECT_EQ(mirror->m_bInSync, 1);
  EXPECT_TRUE(mirror->Transport().IsActivelyPlaying());
  playback.RunTo(1000);
  bool notes = false;
  for (uint32_t m : port.Messages())
    notes = notes || ((m & 0xF0) == 0x90 && (m >> 16 & 0x7F) != 0);
  EXPECT_TRUE(notes);
  Command(CEMFView::kStopCommand)->trigger();
}

TEST_F(ConsoleTest, DefaultGivesTheScoreItsTempoBack)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_EQ(console->tempoText()->text().trimmed(), "120");
  console->tempoBar()->setSliderPosition(90);
  console->tempoBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  // The tempo has to be off its default first, or the click on Default would have nothing to put
  // right.
  ASSERT_EQ(std::abs(ConstScoreView(view->Document().Score()).Tempo()), 89);
  // Also while the score plays.
  Command(CEMFView::kPlayPauseCommand)->trigger();
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  QTest::mouseClick(console->defaultButton(), Qt::LeftButton);
  EXPECT_EQ(std::abs(ConstScoreView(view->Document().Score()).Tempo()), 120);
  EXPECT_EQ(console->tempoText()->text().trimmed(), "120");
  // The mirror converted again by Default plays that tempo.
  EXPECT_EQ(mirror->m_song.GetTempoAt(0), 500000u);
  Command(CEMFView::kStopCommand)->trigger();
}

TEST_F(ConsoleTest, FullGeneralVolumeIsThePortsFullLevel)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  console->volumeBar()->setValue(50);
  // Half of the full level 255 is 127.5, which is expected to come out as 128.
  EXPECT_EQ(port.Volume(), 128);
  console->volumeBar()->setValue(100);
  EXPECT_EQ(port.Volume(), 255);
  console->volumeBar()->setValue(0);
  EXPECT_EQ(port.Volume(), 0);
}

// An About box whose sound finds the audio output busy.
class BusySound : public AboutSound {
 public:
  BusySound() { m_previous = SetAboutSound(this); }
  ~BusySound() override { SetAboutSound(m_previous); }
  // The first call answers false, as if the output were taken; from the second call on the sound
  // plays.
  bool Play() override { return ++plays > 1; }
  void Stop() override {}
  int plays = 0;

 private:
  AboutSound* m_previous;
};

TEST_F(ConsoleTest, AnAboutBoxThatTookTheMidiOutputGivesItBackAndPlaybackGoesOn)
{
  Command(CEMFView::kPlayPauseCommand)->trigger();
  playback.RunTo(300);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  const uint32_t outputs = mirror->m_Player.m_dwOutputMask;
  // Must be installed before the box is made, since the box has tried its sound twice by the time
  // its constructor returns.
  BusySound sound;
  const size_t from = sent.codes.size();
  {
    // The inner block sets the box's lifetime: its destruction at the closing brace gives the
    // output back, and the checks after it rely on that.
    CAboutDlg box(frame);
    EXPECT_EQ(sound.plays, 2);  // busy, then again once the output was freed
    EXPECT_TRUE(mirror->Transport().IsPaused());
    ASSERT_GT(sent.codes.size(), from);
    // Code 0x99000000 carries the output mask in the value sent with it; a mask of 0 frees every
    // output.
    EXPECT_EQ(sent.codes.back(), 0x99000000u);
    EXPECT_EQ(sent.values.back(), 0u);
  }
  // The output mask given back after the one that took it.
  std::vector<uint32_t> masks;
  for (size_t i = from; i < sent.codes.size(); ++i)
    if (sent.codes[i] == 0x99000000u)
      masks.push_back(sent.values[i]);
  // Exactly two masks, in this order: none while the box is open, then the same outputs as before
  // it.
  EXPECT_EQ(masks, (std::vector<uint32_t>{0u, outputs}));
  EXPECT_TRUE(mirror->Transport().IsActivelyPlaying());
  // Emptied so that the notes found below can only have been played after the box closed.
  port.Clear();
  playback.RunTo(2300);
  bool notes = false;
  for (uint32_t m : port.Messages())
    notes = notes || ((m & 0xF0) == 0x90 && (m >> 16 & 0x7F) != 0);
  EXPECT_TRUE(notes) << "nothing played after the About box closed";
  Command(CEMFView::kStopCommand)->trigger();
}

TEST_F(ConsoleTest, DefaultGivesTheScoreVoicesTheirDefaultsAgain)
{
  CPlaybackConsoleDlg* console = OpenConsole();
  CTrackStrip* strip = FirstStrip(console);
  ASSERT_NE(strip, nullptr);
  const int volume = ScoreVoice().volume;
  strip->volumeBar()->setValue(volume == 30 ? 31 : 30);
  ASSERT_NE(ScoreVoice().volume, volume);
  QTest::mouseClick(console->defaultButton(), Qt::LeftButton);
  EXPECT_EQ(ScoreVoice().volume, volume);
  ASSERT_FALSE(console->panel()->Strips().empty());
  // Read through the panel and not through the old pointer, since Default may have rebuilt the
  // strips.
  EXPECT_EQ(console->panel()->Strips().front()->volumeText()->text(), QString::number(volume));
}

TEST_F(ConsoleTest, ClosingTheScoreWindowClosesItsConsole)
{
  ASSERT_NE(OpenConsole(), nullptr);
  Area()->closeAllSubWindows();
  QApplication::processEvents();
  // The closed window is deleted later by Qt; delivering those deletions here lets the checks see
  // the final state.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(scoreApp->GetActiveView(), nullptr);
  EXPECT_EQ(PlaybackConsole(), nullptr);
}

// Keys typed in the console: Comma rewinds the score, and a tool key of the
// score window picks its tool there.
TEST_F(ConsoleTest, KeysTypedInTheConsoleReachTheScoreWindowAndItsPlayback)
{
  Command(CEMFView::kPlayPauseCommand)->trigger();
  playback.RunTo(600);
  CPlaybackConsoleDlg* console = OpenConsole();
  ASSERT_NE(console, nullptr);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  // The song must have moved on, or the rewind by the Comma key would show nothing.
  ASSERT_GT(mirror->m_nPosition, 0);
  QTest::keyClick(console->tempoBar(), Qt::Key_Comma);
  EXPECT_FALSE(mirror->Transport().IsActivelyPlaying());
  EXPECT_EQ(mirror->m_nPosition, 0x7FFFFFFF);  // no position: the start

  // The palette is shared by the whole program, so it starts fresh here and is reset at the end to
  // leave no chosen tool to later tests.
  ToolPalette() = CToolPalette();
  QTest::keyClick(console->playButton(), Qt::Key_D);
  QApplication::processEvents();
  EXPECT_EQ(ToolPalette().GetCurrentTool(), kDotTool);
  ToolPalette() = CToolPalette();
}

TEST_F(ConsoleTest, TheMiniConsoleTempoSliderSpeedsUpWhileHeldAndSpringsBack)
{
  auto* mini = frame->findChild<CMiniConsoleBar*>(QStringLiteral("miniConsole"));
  ASSERT_NE(mini, nullptr);
  EXPECT_EQ(mini->Document(), mirror);
  QScrollBar* slider = mini->tempoSlider();
  EXPECT_EQ(slider->value(), CMiniConsoleBar::kCentre);

  const size_t from = sent.codes.size();
  // Imitates press, drag and release: Qt reports the press and the release when the slider goes
  // down and up, and the movement in between as a drag.
  slider->setSliderDown(true);
  slider->setSliderPosition(100);
  slider->setSliderDown(false);
  const std::vector<uint32_t> codes(sent.codes.begin() + std::ptrdiff_t(from), sent.codes.end());
  // The factor is sent as a ratio, the upper number from bit 12 and 100 below it. Full right gives
  // 300 to 100, or 0x9D12C064, and the release gives 100 to 100, the normal speed.
  EXPECT_EQ(codes, (std::vector<uint32_t>{0x9D000000u | 300u << 12 | 100u, 0x9D000000u | 100u << 12 | 100u}));
  EXPECT_EQ(slider->value(), CMiniConsoleBar::kCentre);
}

// The same set-up, but SetUp turns the staff into a drum staff and fills steps.
class DrumSetTest : public ConsoleTest {
 protected:
  bool DrumStaff() const override { return true; }
};

TEST_F(DrumSetTest, ADrumMovedToAnotherPositionIsWhatTheDrumStaffPlays)
{
  ASSERT_FALSE(steps.empty());
  const int step = steps.front();
  // The drum set has one entry for each position from 120 to 144, so a step is an index once 120
  // is taken off: step 130 is entry 10. The range check keeps the accesses below within those 25
  // entries.
  ASSERT_GE(step, 120);
  ASSERT_LE(step, 144);
  const int before = app::Settings().DRUMSET[size_t(step - 120)];
  ASSERT_NE(before, 0);
  EXPECT_EQ(MirrorKeys().count(before), 1u);
  // Key 56, or 54 when the position already plays 56, so the move is a real change. The next check
  // makes sure that no other note plays the new key yet.
  const int cowbell = before == 56 ? 54 : 56;
  ASSERT_EQ(MirrorKeys().count(cowbell), 0u);

  // Drag from the sound's name to the note's position, then OK.
  bool driven = false;
  // Queued before the command, as the dialog blocks until it is closed. An ASSERT that fails in
  // here leaves only this lambda, so driven stays false and the test stops at the check after the
  // command.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CDrumSetDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    CDrumMapCtrl* map = dialog->map();
    const DrumMapItem* label = map->LabelOf(cowbell);
    ASSERT_NE(label, nullptr);
    const QPoint from = label->rect.center();
    // The positions are listed in the same order as the entries of the drum set, so one index
    // serves for both.
    const QPoint to = map->Positions()[size_t(step - 120)].rect.center();
    QTest::mousePress(map, Qt::LeftButton, {}, from);
    QTest::mouseMove(map, to);
    QTest::mouseRelease(map, Qt::LeftButton, {}, to);
    EXPECT_EQ(map->GetDrumSet()[size_t(step - 120)], cowbell);
    dialog->grab().save(QStringLiteral("/tmp/drum-set.png"));
    driven = true;
    dialog->accept();
  });
  Command(CEMFView::kDrumSetCommand)->trigger();
  ASSERT_TRUE(driven);
  EXPECT_EQ(app::Settings().DRUMSET[size_t(step - 120)], cowbell);

  // The mirror now plays the new key at that position, and the port hears it.
  mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
  ASSERT_NE(mirror, nullptr);
  EXPECT_EQ(MirrorKeys().count(cowbell), 1u);
  Command(CEMFView::kPlayPauseCommand)->trigger();
  playback.RunTo(3000);
  Command(CEMFView::kStopCommand)->trigger();
  // The channel is masked off and only the key is compared: the new sound counts on whichever
  // channel the drum staff plays.
  bool heard = false;
  for (uint32_t message : port.Messages())
    heard |= (message & 0xF0) == 0x90 && int(message >> 8 & 0x7F) == cowbell && (message >> 16 & 0x7F) != 0;
  EXPECT_TRUE(heard);
}

}  // namespace
