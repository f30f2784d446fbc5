// Playback from a score window: a builder score opened in a window gets its
// MIDI mirror through the score-MIDI link; the mirror plays through the
// timing library on a manual clock into a recording port, and the window
// highlights the note group of every note it plays (the mirror names each
// note's record and staff), acknowledges every message, follows the music
// and sounds nothing after Stop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <QToolBar>
#include "app/app_editor_services.h"
#include "app/play_range_dlg.h"
#include "app/program_services.h"
#include "app/repeats_dlg.h"
#include "dialogs/score_navigation_dlgs.h"
#include "dialogs/tempo_dlg.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/score_view_posting.h"
#include "midi/midi_doc.h"
#include "midi/channel_events.h"
#include "midi/midi_item.h"
#include "midi/score_mirror_link.h"
#include "midi/timer_binding.h"
#include "midi_ui/timer_message_pump.h"
#include "notation/record_helpers.h"
#include "platform/core/block_table.h"
#include "platform/midi/timing_library.h"
#include "score_midi/chord_expansion.h"
#include "score_midi/mirror_events.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "score_midi/score_write_back.h"

#include "app/main_frame.h"
#include "app/tool_palette.h"
#include "editor/curve_tools.h"
#include "editor/score_editor.h"
#include "editor/vav_writer.h"
#include "editor/symbol_dispatch.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/row_splitter.h"
#include "score/chord_context.h"
#include "score/chord_record.h"
#include "score/chord_walkers.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "support/staff_pool.h"
#include "support/test_paths.h"
#include "tests/app/choose_tool.h"
#include "tests/app/manual_playback.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

using namespace kv::midi;

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

// A note of the score: its "not~" record and its group's "stem" record in
// the stream of the staff at address.
struct ScoreNote {
  uint16_t note = 0;
  int16_t stem = 0;
  uint32_t address = 0;
  uint16_t chord = 0;  // the group's "vrte"
};

// Every head of the first staff of page 0 with its group, in stream order.
std::vector<ScoreNote> NotesOfFirstStaff(ScoreBuffer* score)
{
  const ConstPartView part(Block(ConstScoreView(score).Part(0)));
  const ConstPageView page(Block(part.Page(0)));
  const ConstSystemView system(Block(page.System(0)));
  const ConstStaffHeadView head(Block(system.Staff(0)));
  const std::span<const uint8_t> stream(head.Stream(), size_t(head.Used()));
  std::vector<ScoreNote> notes;
  int stem = -1;
  int group = -1;
  for (size_t at = 0; at < stream.size();) {
    const int length = chord::RecordLengthAt(stream, at);
    if (length == 0)
      break;
    const uint32_t tag = chord::TagAt(stream, at);
    if (tag == chord::kVrteTag)
      group = int(at);
    if (tag == chord::kStemTag)
      stem = int(at);
    if (tag == chord::kNoteTag && stem >= 0)
      notes.push_back({uint16_t(at), int16_t(stem), 0, uint16_t(group)});
    at += size_t(length);
  }
  return notes;
}

// A note of the mirror as it plays: its times in ms at the mirror's tempo
// and the score note it names.
struct MirrorNote {
  int64_t onMs = 0;
  int64_t offMs = 0;
  int key = 0;
  uint32_t offset = 0;
  uint32_t address = 0;
};

std::vector<MirrorNote> MirrorNotes(CMidDoc& mirror)
{
  std::vector<MirrorNote> notes;
  const double msPerTick = mirror.m_song.GetTempoAt(0) / 1000.0 / mirror.m_song.m_header.m_wDivision;
  CMidiSong& song = mirror.m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
        const CMidiEvent* e = track->GetEvent(i);
        if (!e || !e->IsNote() || !e->IsNoteOn())
          continue;
        MirrorScorePlace place;
        if (!FindMirrorEventPlace(*e, place))
          continue;
        const CMidiEvent* off = e->GetNoteOffPartner();
        notes.push_back({int64_t(e->EventTime() * msPerTick), off ? int64_t(off->EventTime() * msPerTick) : -1,
                         e->GetKey(), uint32_t(place.offset),
                         uint32_t(place.part) << 24 | uint32_t(place.page) << 16 | uint32_t(place.system) << 8 |
                             uint32_t(place.staff)});
      }
  }
  std::stable_sort(notes.begin(), notes.end(), [](const MirrorNote& a, const MirrorNote& b) { return a.onMs < b.onMs; });
  return notes;
}

// The program's output to the score views, with every message recorded.
class RecordedPosting : public MidiDocOutput {
 public:
  struct Posted {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
  };
  explicit RecordedPosting(MidiDocOutput& next) : m_next(next) { m_previous = MidiSetDocOutput(this); }
  ~RecordedPosting() override { MidiSetDocOutput(m_previous); }

  void SendMessage(uint32_t code, uint32_t value) override { m_next.SendMessage(code, value); }
  void PrimePlayer(CMidDoc& doc) override { m_next.PrimePlayer(doc); }
  void ReleasePlayer(CMidDoc& doc) override { m_next.ReleasePlayer(doc); }
  void PostToView(void* window, uint32_t message, uint32_t wParam, int32_t lParam) override
  {
    ++posted[message];
    log.push_back({message, wParam, lParam});
    m_next.PostToView(window, message, wParam, lParam);
  }

  std::map<uint32_t, int> posted;
  std::vector<Posted> log;

 private:
  MidiDocOutput& m_next;
  MidiDocOutput* m_previous = nullptr;
};

class ScorePlaybackTest : public apptest::ScoreWindowFixture {
 protected:
  ScorePlaybackTest() { playback.devices.AddOutput(kBuiltInSynthName, port); }
  ~ScorePlaybackTest() override
  {
    // The score windows close while the link is installed.
    scoreApp.reset();
    ResetScoreMidiLinks();
    g_nPlaybackPaneState = 0;
  }

  void SetUp() override
  {
    ScoreWindowFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
    const auto path = scratch / "single.vav";
    ASSERT_TRUE(WriteVavFile(path.string(), source.Score()));
    view = Open(path);
    ASSERT_NE(view, nullptr);
    mirror = FindScoreMidDoc(view->Document().Header(), view->Document().Score());
    ASSERT_NE(mirror, nullptr);
    heads = NotesOfFirstStaff(view->Document().Score());
    played = MirrorNotes(*mirror);
    ASSERT_GE(played.size(), 4u);
  }

  // The group of the score note a mirror note names.
  int16_t StemOf(const MirrorNote& note) const
  {
    for (const ScoreNote& head : heads)
      if (head.note == note.offset)
        return head.stem;
    return -1;
  }

  void RunTo(int64_t ms) { playback.RunTo(ms); }

  // The keys sounding at the port now: note-ons not yet ended by a
  // note-off, a zero-velocity note-on or an all-notes-off.
  std::set<int> Sounding() const
  {
    std::set<int> keys;
    for (uint32_t message : port.Messages()) {
      const uint32_t status = message & 0xF0;
      const int key = int(message >> 8 & 0x7F);
      if (status == 0x90 && (message >> 16 & 0x7F) != 0)
        keys.insert(key);
      else if (status == 0x80 || status == 0x90)
        keys.erase(key);
      else if (status == 0xB0 && (key == 123 || key == 120))
        keys.clear();
    }
    return keys;
  }

  std::vector<int16_t> QueuedStems() const
  {
    std::vector<int16_t> stems;
    view->Document().PlayQueue().ForEach([&](const PlayNoteEntry& e) { stems.push_back(e.key); });
    return stems;
  }

  // Each message posted raises the mirror's pending count and each
  // acknowledgement lowers it.
  int Unacknowledged() { return mirror->m_nPendingUpdates; }

  // Magenta pixels of the window's picture.
  static int Magenta(const QImage& picture, QRect* bounds = nullptr)
  {
    int count = 0;
    QRect box;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb p = picture.pixel(x, y);
        if (qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 80) {
          ++count;
          box |= QRect(x, y, 1, 1);
        }
      }
    if (bounds)
      *bounds = box;
    return count;
  }

  RecordingPort port;
  apptest::ManualPlayback playback;
  ScoreViewPosting posting;
  RecordedPosting addressing{posting};
  ScoreMidiLinkFacade facade;
  ScopedScoreMidiFacade facadeScope{facade};
  ScoreMidiMirrorLink link;
  ScopedScoreMirrorLink linkScope{link};
  ScoreWriteBack writeBack;
  ScopedScoreWriteBack writeBackScope{writeBack};
  CEMFView* view = nullptr;
  CMidDoc* mirror = nullptr;
  std::vector<ScoreNote> heads;
  std::vector<MirrorNote> played;
};

TEST_F(ScorePlaybackTest, PlaybackCommandsNeedAMirror)
{
  ScoreMirrorLink* installed = InstallScoreMirrorLink(nullptr);
  for (int id : {CEMFView::kPlayPauseCommand, CEMFView::kStopCommand, CEMFView::kRewindCommand}) {
    QAction* action = Command(id);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_FALSE(action->isEnabled()) << id;
  }
  // The space bar does nothing either.
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_FALSE(mirror->Transport().IsPlaying());

  InstallScoreMirrorLink(installed);
  EXPECT_TRUE(Command(CEMFView::kPlayPauseCommand)->isEnabled());
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Play");
  EXPECT_TRUE(Command(CEMFView::kRewindCommand)->isEnabled());
  EXPECT_FALSE(Command(CEMFView::kStopCommand)->isEnabled());
  Command(CEMFView::kPlayPauseCommand)->trigger();
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Pause");
  EXPECT_TRUE(Command(CEMFView::kStopCommand)->isEnabled());
  Command(CEMFView::kStopCommand)->trigger();
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Play");
  // Stopped, not paused: Stop has nothing more to do.
  EXPECT_FALSE(mirror->Transport().IsPlaying());
  EXPECT_FALSE(Command(CEMFView::kStopCommand)->isEnabled());
}

// The mini console's jump, stop and play buttons are the Playback menu's
// Rewind, Stop and Play for a score window.
TEST_F(ScorePlaybackTest, TheConsoleButtonsPlayAndStopTheScore)
{
  const auto button = [this](int id) {
    scoreApp->RunUpdatePass();
    return kv::FindCommandAction(frame->Bar(CMainFrame::kMiniConsoleBar)->actions(), id);
  };
  ASSERT_NE(button(CEMFView::kConsolePlayCommand), nullptr);
  EXPECT_TRUE(button(CEMFView::kConsolePlayCommand)->isEnabled());
  EXPECT_TRUE(button(CEMFView::kConsoleJumpCommand)->isEnabled());
  EXPECT_FALSE(button(CEMFView::kConsoleStopCommand)->isEnabled());
  button(CEMFView::kConsolePlayCommand)->trigger();
  EXPECT_TRUE(mirror->Transport().IsPlaying());
  EXPECT_TRUE(button(CEMFView::kConsoleStopCommand)->isEnabled());
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Pause");
  button(CEMFView::kConsoleStopCommand)->trigger();
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Play");
  EXPECT_FALSE(button(CEMFView::kConsoleStopCommand)->isEnabled());
}

// Playback > Console makes the window it is chosen in the highlight target
// for the part it shows, then shows or hides the console; with Shift and
// Ctrl held it leaves the console as it is and has the mirror rebuild its
// lists.
TEST_F(ScorePlaybackTest, TheConsoleCommandTakesTheHighlightsAndShiftCtrlRebuildsTheMirror)
{
  CScoreEditor* editor = view->Document().Editor();
  mirror->m_hHighlightWnd = nullptr;
  editor->m_nCurrentPart = 3;
  Run(CEMFView::kConsoleCommand);
  EXPECT_EQ(mirror->m_hHighlightWnd, static_cast<QObject*>(view));
  EXPECT_EQ(editor->m_nCurrentPart, 0);
  EXPECT_TRUE(Command(CEMFView::kConsoleCommand)->isChecked());

  const int32_t end = mirror->m_nSongEnd;
  ASSERT_GT(end, 0);
  mirror->m_nSongEnd = 0;
  platform.shiftCtrl = true;
  Run(CEMFView::kConsoleCommand);
  platform.shiftCtrl = false;
  EXPECT_EQ(mirror->m_nSongEnd, end);
  EXPECT_TRUE(Command(CEMFView::kConsoleCommand)->isChecked()) << "the console stays";
  EXPECT_NE(std::find(platform.log.begin(), platform.log.end(), "beep"), platform.log.end());

  Run(CEMFView::kConsoleCommand);
  EXPECT_FALSE(Command(CEMFView::kConsoleCommand)->isChecked());
}

// Playing through a built-in synthesizer without an audio device, the
// status bar says that it plays silently, as a MIDI window does.
TEST_F(ScorePlaybackTest, TheStatusBarSaysWhenTheSynthesizerIsSilent)
{
  const std::string note = "No audio device: the built-in synthesizer plays silently.";
  playback.devices.AddOutput("silent", [&note](std::string*, std::string* status) {
    *status = note;
    return std::make_unique<RecordingPort>();
  });
  ASSERT_NE(playback.devices.Output(1), nullptr);
  frame->statusBar()->clearMessage();
  Command(CEMFView::kPlayPauseCommand)->trigger();
  EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(), note);
  Command(CEMFView::kStopCommand)->trigger();
}

TEST_F(ScorePlaybackTest, TheMirrorNamesEveryNoteOfTheScore)
{
  // The heads of the staff sound once each, as their own records of their
  // staff, in stream order with none skipped (the demo's last measure is
  // over-full: what lies past its length is not played).
  std::multiset<uint32_t> named;
  for (const MirrorNote& note : played) {
    EXPECT_EQ(note.address, 0u);
    named.insert(note.offset);
  }
  ASSERT_LE(named.size(), heads.size());
  std::multiset<uint32_t> written;
  for (size_t i = 0; i < named.size(); ++i) written.insert(heads[i].note);
  EXPECT_EQ(named, written);
}

TEST_F(ScorePlaybackTest, HighlightsFollowThePlayedNotesAndStopLeavesNothingSounding)
{
  QApplication::processEvents();
  EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  EXPECT_EQ(mirror->m_hHighlightWnd, static_cast<QObject*>(view));
  EXPECT_EQ(g_nPlaybackPaneState, 1);

  // Shortly after each of the first notes starts, its group is highlighted
  // and the view has acknowledged every message.
  const size_t stopAt = 3;
  for (size_t i = 0; i < stopAt; ++i) {
    SCOPED_TRACE(i);
    RunTo(played[i].onMs + 20);
    const std::vector<int16_t> queued = QueuedStems();
    EXPECT_NE(std::find(queued.begin(), queued.end(), StemOf(played[i])), queued.end());
    EXPECT_TRUE(Sounding().count(played[i].key));
    EXPECT_EQ(Unacknowledged(), 0);
    if (i == 1) {
      const QImage picture = view->viewport()->grab().toImage();
      picture.save(QString("%1/score-playback.png").arg(KV_BUILD_DIR));
      EXPECT_GT(Magenta(picture), 20);
    }
  }
  // The messages name the notes the mirror sent, in the order sent.
  std::vector<uint32_t> onOffsets;
  for (const auto& p : addressing.log)
    if (p.message == CEMFView::kNoteOnMessage)
      onOffsets.push_back(p.wParam);
  ASSERT_GE(onOffsets.size(), stopAt);
  for (size_t i = 0; i < stopAt; ++i) EXPECT_EQ(onOffsets[i], played[i].offset) << i;

  // Stop while a note sounds: it is silenced, its highlight goes and the
  // edit cursor stands on its staff.
  ASSERT_FALSE(Sounding().empty());
  ASSERT_FALSE(QueuedStems().empty());
  Command(CEMFView::kStopCommand)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(Sounding().empty());
  EXPECT_TRUE(QueuedStems().empty());
  EXPECT_GE(addressing.posted[CEMFView::kCatchUpMessage], 1);
  EXPECT_EQ(Unacknowledged(), 0);
  EXPECT_EQ(GetPackedCursorAddress(view->Document().Score(), 0), played[stopAt - 1].address);
  EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);

  // Played on to the end: every note highlighted, every message
  // acknowledged, nothing left sounding or highlighted.
  QTest::keyClick(view, Qt::Key_Space);
  RunTo(playback.now + played.back().offMs + 1000);
  EXPECT_FALSE(mirror->Transport().IsActivelyPlaying());
  std::set<uint32_t> highlighted;
  for (const auto& p : addressing.log)
    if (p.message == CEMFView::kNoteOnMessage)
      highlighted.insert(p.wParam);
  for (const MirrorNote& note : played) EXPECT_TRUE(highlighted.count(note.offset)) << note.offset;
  EXPECT_EQ(Unacknowledged(), 0);
  EXPECT_TRUE(Sounding().empty());
  EXPECT_TRUE(QueuedStems().empty());
}

TEST_F(ScorePlaybackTest, RewindStopsAndTheNextPlayStartsFromTheFirstNote)
{
  QTest::keyClick(view, Qt::Key_Space);
  RunTo(played[2].onMs + 20);
  ASSERT_FALSE(QueuedStems().empty());
  QTest::keyClick(view, Qt::Key_Comma);
  QApplication::processEvents();
  EXPECT_FALSE(mirror->Transport().IsPlaying());
  EXPECT_TRUE(Sounding().empty());
  EXPECT_TRUE(QueuedStems().empty());
  EXPECT_EQ(Unacknowledged(), 0);

  // The play toggle a MIDI window hands to the score view.
  kv::PostWindowMessage(view, CEMFView::kCommandMessage, CEMFView::kSpaceCommand);
  QApplication::processEvents();
  EXPECT_TRUE(mirror->Transport().IsActivelyPlaying());
  RunTo(playback.now + played[0].onMs + 20);
  const std::vector<int16_t> queued = QueuedStems();
  EXPECT_NE(std::find(queued.begin(), queued.end(), StemOf(played[0])), queued.end());
  mirror->Transport().StopAll();
}

TEST_F(ScorePlaybackTest, HighlightsOfAnotherPartOrOfNoNoteChangeNothingButAreAcknowledged)
{
  CEMFDoc& doc = view->Document();
  view->TogglePlayback(0);
  const ScoreNote& first = heads[0];
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t address;
  };
  const Case cases[] = {
      {"another part", first.note, first.address | 1u << 24},
      {"a staff that is not there", first.note, first.address | 7},
      {"a stem, not a note", uint32_t(first.stem), first.address},
      {"an offset past the stream", 0xFFF0, first.address},
      {"a lyric of line 1: drawn, not queued", first.chord, first.address | 1u << 29},
      {"a lyric of line 5", first.chord, first.address | 5u << 29},
  };
  for (const Case& c : cases) {
    const int before = mirror->m_nPendingUpdates;
    kv::PostWindowMessage(view, CEMFView::kNoteOnMessage, c.offset, intptr_t(c.address));
    QApplication::processEvents();
    EXPECT_TRUE(doc.PlayQueue().IsEmpty()) << c.what;
    EXPECT_EQ(mirror->m_nPendingUpdates, before - 1) << c.what;
  }
  mirror->Transport().StopAll();
}

TEST_F(ScorePlaybackTest, TheSungSyllableOfEachVerseIsHighlightedWhileItSounds)
{
  // Two verses under the first chord, one under the second.
  CEMFDoc& doc = view->Document();
  ScoreBuffer* score = doc.Score();
  const ConstSystemView system(Block(ConstPageView(Block(ConstPartView(Block(ConstScoreView(score).Part(0))).Page(0))).System(0)));
  kvtest::FixedStaffPool pool(system.Staff(0));
  const int both = string_pool::Add(pool, std::string("\x04\x0D" "Ah\x04\x0D" "Oh", 8));
  const int one = string_pool::Add(pool, std::string("\x04\x0D" "la", 4));
  ASSERT_GT(both, 0);
  ASSERT_GT(one, 0);
  const uint16_t firstChord = heads[0].chord;
  uint16_t secondChord = 0;
  for (const ScoreNote& head : heads)
    if (head.chord != firstChord) {
      secondChord = head.chord;
      break;
    }
  uint8_t* stream = const_cast<uint8_t*>(ConstStaffHeadView(Block(system.Staff(0))).Stream());
  kv::StoreU16LE(stream, size_t(firstChord) + 22, uint16_t(both));
  kv::StoreU16LE(stream, size_t(secondChord) + 22, uint16_t(one));
  {
    ScopedCurrentScore current(doc.Header());
    ASSERT_EQ(ConvertScoreToMidi(score, 3, 0), 1);
  }
  played = MirrorNotes(*mirror);

  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  RunTo(played[0].onMs + 20);
  // Line 1 and line 2 of the first chord, acknowledged and shown.
  std::vector<std::pair<uint32_t, int>> sung;
  for (const auto& p : addressing.log)
    if (p.message == CEMFView::kNoteOnMessage && uint32_t(p.lParam) >> 29)
      sung.emplace_back(p.wParam, int(uint32_t(p.lParam) >> 29));
  EXPECT_EQ(sung, (std::vector<std::pair<uint32_t, int>>{{firstChord, 1}, {firstChord, 2}}));
  EXPECT_EQ(Unacknowledged(), 0);
  using Sounding = std::vector<std::tuple<uint32_t, int, int>>;
  auto sounding = [&] {
    Sounding out;
    for (const auto& h : view->SoundingLyrics()) out.emplace_back(h.staff, h.chord, h.verse);
    return out;
  };
  EXPECT_EQ(sounding(), (Sounding{{0u, firstChord, 0}, {0u, firstChord, 1}}));
  const QImage picture = view->viewport()->grab().toImage();
  picture.save(QString("%1/score-playback-lyrics.png").arg(KV_BUILD_DIR));
  QRect box;
  EXPECT_GT(Magenta(picture, &box), 20);

  // The second chord's syllable takes over verse 1; verse 2 keeps its own.
  const auto second = std::find_if(played.begin(), played.end(),
                                   [&](const MirrorNote& n) { return n.onMs > played[0].onMs; });
  ASSERT_NE(second, played.end());
  RunTo(second->onMs + 20);
  EXPECT_EQ(sounding(), (Sounding{{0u, firstChord, 1}, {0u, secondChord, 0}}));
  // Stopped: nothing is left highlighted.
  Command(CEMFView::kStopCommand)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(view->SoundingLyrics().empty());
  EXPECT_EQ(Unacknowledged(), 0);
}

// Ornaments placed above a chord (0x80, as the palette and NIFF files write
// them) sound as those placed below: a lower mordent on the first chord, a
// turn on the second, heard at the port after Refresh MIDI.
TEST_F(ScorePlaybackTest, AMordentAndATurnAboveANoteSoundTheirNotes)
{
  CEMFDoc& doc = view->Document();
  ScoreBuffer* score = doc.Score();
  const ConstSystemView system(Block(ConstPageView(Block(ConstPartView(Block(ConstScoreView(score).Part(0))).Page(0))).System(0)));
  const ScoreNote first = heads[0];
  const auto next = std::find_if(heads.begin(), heads.end(), [&](const ScoreNote& h) { return h.chord != first.chord; });
  ASSERT_NE(next, heads.end());
  const ScoreNote second = *next;
  const auto keyOf = [&](const ScoreNote& head) {
    for (const MirrorNote& note : played)
      if (note.offset == head.note)
        return note.key;
    return -1;
  };
  const int firstKey = keyOf(first), secondKey = keyOf(second);
  ASSERT_GT(firstKey, 0);
  ASSERT_GT(secondKey, 0);
  // The expansion the program's services install.
  ChordNoteExpansion expansion;
  ScopedNoteExpansion installedExpansion(expansion);
  uint8_t* stream = const_cast<uint8_t*>(ConstStaffHeadView(Block(system.Staff(0))).Stream());
  stream[size_t(first.stem) + 22] = 0x80;   // mordent above
  stream[size_t(second.stem) + 24] = 0x80;  // turn above
  QAction* refresh = Command(32937);
  ASSERT_NE(refresh, nullptr);
  refresh->trigger();
  played = MirrorNotes(*mirror);

  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  int64_t end = 0;
  for (const MirrorNote& note : played) end = std::max(end, note.offMs);
  RunTo(end + 1000);
  EXPECT_FALSE(mirror->Transport().IsActivelyPlaying());
  std::vector<int> heard;
  for (uint32_t message : port.Messages())
    if ((message & 0xF0) == 0x90 && (message >> 16 & 0x7F) != 0)
      heard.push_back(int(message >> 8 & 0x7F));
  // Each head's pieces as the port heard them, in order: the mirror's
  // notes name their heads, and the port plays the mirror's notes in turn.
  std::vector<int> sounded;
  for (const MirrorNote& note : played) sounded.push_back(note.key);
  ASSERT_EQ(heard, sounded);
  std::vector<int> firstPieces, secondPieces;
  for (const MirrorNote& note : played) {
    if (note.offset == first.note)
      firstPieces.push_back(note.key);
    if (note.offset == second.note)
      secondPieces.push_back(note.key);
  }
  ASSERT_EQ(firstPieces.size(), 3u);
  EXPECT_EQ(firstPieces[0], firstKey);
  EXPECT_LT(firstPieces[1], firstKey);
  EXPECT_GE(firstPieces[1], firstKey - 2);
  EXPECT_EQ(firstPieces[2], firstKey);
  ASSERT_EQ(secondPieces.size(), 5u);
  EXPECT_EQ(secondPieces[0], secondKey);
  EXPECT_LT(secondPieces[1], secondKey);
  EXPECT_EQ(secondPieces[2], secondKey);
  EXPECT_GT(secondPieces[3], secondKey);
  EXPECT_LE(secondPieces[3], secondKey + 2);
  EXPECT_EQ(secondPieces[4], secondKey);
}

TEST_F(ScorePlaybackTest, ThePageScanPaneMakesRoomWhilePlayingAndComesBackAfter)
{
  // A window split into a page-scan pane and a second view of the score.
  kv::RowSplitter splitter([this](int row) -> QWidget* {
    return row == 0 ? static_cast<QWidget*>(new QLabel("scan")) : new CEMFView(view->Document());
  });
  splitter.resize(600, 500);
  splitter.show();
  ASSERT_TRUE(splitter.SplitRow(150));
  // The user gives the scan a height of its own.
  splitter.setSizes({210, 290});
  auto* lower = qobject_cast<CEMFView*>(splitter.Pane(1));
  ASSERT_NE(lower, nullptr);

  lower->TogglePlayback(1);
  EXPECT_EQ(splitter.RowCount(), 1);
  EXPECT_EQ(g_nPlaybackPaneState, 2);
  RunTo(played[0].onMs + 20);
  EXPECT_EQ(splitter.RowCount(), 1);
  // The song ends; the catch-up brings the pane back at the height the
  // user gave it.
  RunTo(played.back().offMs + 1000);
  QApplication::processEvents();
  EXPECT_FALSE(mirror->Transport().IsActivelyPlaying());
  ASSERT_EQ(splitter.RowCount(), 2);
  // (the handle takes a few pixels of it)
  EXPECT_NEAR(splitter.sizes().value(0), 210, 6);
  EXPECT_EQ(g_nPlaybackPaneState, 0);
  EXPECT_EQ(Unacknowledged(), 0);
}

// While the score plays, asking for the page scans (Zoom Window > None)
// leaves the window whole; once stopped the same command brings them.
TEST_F(ScorePlaybackTest, TheScansAreNotShownWhileTheScorePlays)
{
  const auto scan = scratch / "scan.tif";
  std::filesystem::copy_file(kvtest::FixturePath("pages/clefs-and-strokes.300dpi.tif"), scan);
  ASSERT_TRUE(view->Document().SetPageImage(0, 0, scan.string(), 1));
  auto* splitter = qobject_cast<kv::RowSplitter*>(view->parentWidget());
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->RowCount(), 1);
  view->setFocus();
  Run(CEMFView::kPlayPauseCommand);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  Run(284);  // Zoom Window > VAV
  Run(282);  // None: the scans would come back
  EXPECT_EQ(splitter->RowCount(), 1);
  // The drain's own request is refused too while the player runs.
  EXPECT_FALSE(splitter->SplitRow(200));
  EXPECT_EQ(splitter->RowCount(), 1);

  Run(CEMFView::kStopCommand);
  ASSERT_FALSE(mirror->Transport().IsActivelyPlaying());
  Run(284);
  Run(282);
  EXPECT_EQ(splitter->RowCount(), 2);
}

TEST_F(ScorePlaybackTest, TheViewScrollsToThePlayingNote)
{
  view->SetZoomIndex(11);  // 400 %
  QApplication::processEvents();
  const QSize extent = view->DocumentExtent();
  view->ScrollToDocPoint(extent.width(), extent.height());
  view->TogglePlayback(0);
  // The first note enters a new system: the view goes to the page's left
  // edge and puts the system a staff height below the top.
  kv::PostWindowMessage(view, CEMFView::kNoteOnMessage, heads[0].note, heads[0].address);
  QApplication::processEvents();
  const QRect page = view->PageRect(0);
  EXPECT_EQ(view->ScrollOrigin().x(), page.left());
  EXPECT_LT(view->ScrollOrigin().y(), page.top() + page.height() / 2);
  const QPoint afterFirst = view->ScrollOrigin();

  // A later note of the same system beyond the right edge: the view
  // scrolls sideways only, to the note's stem.
  int index = -1;
  for (int i = 1; i < int(heads.size()); ++i) {
    kv::PostWindowMessage(view, CEMFView::kNoteOnMessage, heads[size_t(i)].note, heads[size_t(i)].address);
    QApplication::processEvents();
    if (view->ScrollOrigin().x() != afterFirst.x()) {
      index = i;
      break;
    }
  }
  ASSERT_GT(index, 0) << "no note lay beyond the right edge";
  EXPECT_EQ(view->ScrollOrigin().y(), afterFirst.y());
  EXPECT_GT(view->ScrollOrigin().x(), afterFirst.x());
  mirror->Transport().StopAll();
}

// Answers the next play range dialog: what it showed, then the answer.
struct PlayRangeAnswer {
  bool all = false;
  int from = 0;
  int to = 0;
  bool loop = false;
};
struct PlayRangeShown {
  bool all = false;
  QString from, to;
  bool loop = false;
  int first = 0, last = 0;
};
void AnswerPlayRange(const PlayRangeAnswer& answer, PlayRangeShown& shown)
{
  QTimer::singleShot(0, [answer, &shown] {
    auto* dialog = qobject_cast<CPlayRangeDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* all = qobject_cast<QRadioButton*>(kv::ControlById(dialog, CPlayRangeDlg::IDC_PLAY_ALL));
    auto* range = qobject_cast<QRadioButton*>(kv::ControlById(dialog, CPlayRangeDlg::IDC_PLAY_RANGE));
    auto* from = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CPlayRangeDlg::IDC_FROM));
    auto* to = qobject_cast<QLineEdit*>(kv::ControlById(dialog, CPlayRangeDlg::IDC_TO));
    auto* loop = qobject_cast<QCheckBox*>(kv::ControlById(dialog, CPlayRangeDlg::IDC_LOOP));
    ASSERT_TRUE(all && range && from && to && loop);
    shown = {all->isChecked(), from->text(), to->text(), loop->isChecked(), dialog->m_nFirst, dialog->m_nLast};
    dialog->grab().save(QString("%1/play-range-dialog.png").arg(KV_BUILD_DIR));
    (answer.all ? all : range)->setChecked(true);
    from->setText(QString::number(answer.from));
    to->setText(QString::number(answer.to));
    loop->setChecked(answer.loop);
    dialog->accept();
  });
}

TEST_F(ScorePlaybackTest, SetPlayRangeLimitsTheMirrorToTheChosenMeasuresAndPlayAllClearsThem)
{
  constexpr int32_t kUnset = 0x7FFFFFFF;
  QAction* command = Command(CEMFView::kSetPlayRangeCommand);
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());

  // No range yet: the dialog opens on Play All over the whole score.
  PlayRangeShown shown;
  AnswerPlayRange({false, 2, 2, true}, shown);
  command->trigger();
  EXPECT_TRUE(shown.all);
  EXPECT_FALSE(shown.loop);
  EXPECT_EQ(shown.first, 1);
  EXPECT_GE(shown.last, 2);
  EXPECT_EQ(shown.from, "1");
  EXPECT_EQ(shown.to, QString::number(shown.last));
  // Measure 2 alone, looped.
  EXPECT_EQ(view->PlayFrom(), 2);
  EXPECT_EQ(view->PlayTo(), 2);
  const BAR_INFO* second = mirror->m_barMap.At(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mirror->m_nLoopStart, second->start);
  EXPECT_EQ(mirror->m_nLoopEnd, second->End());
  EXPECT_EQ(GetScoreMidiLoop(view->Document().Header(), view->Document().Score()), 1);

  // The next dialog shows that range; Play All clears it.
  AnswerPlayRange({true, 0, 0, false}, shown);
  command->trigger();
  EXPECT_FALSE(shown.all);
  EXPECT_TRUE(shown.loop);
  EXPECT_EQ(shown.from, "2");
  EXPECT_EQ(shown.to, "2");
  EXPECT_EQ(view->PlayFrom(), 0);
  EXPECT_EQ(mirror->m_nLoopStart, kUnset);
  EXPECT_EQ(mirror->m_nLoopEnd, kUnset);
  EXPECT_EQ(GetScoreMidiLoop(view->Document().Header(), view->Document().Score()), 0);
}

}  // namespace

namespace {

// A page point on a note head: the first point down the middle of its
// group's box that finds the head.
QPoint HeadPointOf(CEMFView& view, const ScoreNote& head)
{
  CScoreEditor* editor = view.Document().Editor();
  ScoreBuffer* score = view.Document().Score();
  ScopedCurrentScore current(view.Document().Header());
  if (editor->GotoPackedAddress(0, head.address) & kAddressMismatch)
    return {};
  const StaffRecords records = StaffRecords::OfRow(score, 0);
  const uint8_t* stem = records.At(head.stem);
  if (!stem)
    return {};
  const POINT16 origin = editor->GetStaffTopLeft(0);
  const Rect16 box = Rect16::Load(stem + chord::kRectOffset);
  for (int y = box.top - 20; y <= box.bottom + 20; ++y) {
    const POINT16 p{int16_t(origin.x + (box.left + box.right) / 2), int16_t(origin.y + y)};
    if (EditChordNearPoint(0, p) == head.note)
      return {p.x, p.y};
  }
  return {};
}

}  // namespace

// A note dragged while the score plays: the playback pauses where it was,
// and the highlights stay with this window.
TEST_F(ScorePlaybackTest, ANoteDragStartedWhilePlayingPausesThePlayback)
{
  view->SetZoomIndex(9);  // 100 %
  QTest::keyClick(view, Qt::Key_Space);
  RunTo(played[1].onMs + 20);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  g_nPlaybackPaneState = 0;

  const QPoint page = HeadPointOf(*view, heads[2]);
  ASSERT_FALSE(page.isNull());
  const QPoint at = ShowPagePoint(*view, page.x(), page.y());
  kv::AppBase::Instance()->Router().Route(32835);  // Change
  QTest::keyPress(view, Qt::Key_Shift);
  QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
  EXPECT_FALSE(mirror->Transport().IsActivelyPlaying());
  EXPECT_TRUE(mirror->Transport().IsPlaying());  // paused, not stopped
  EXPECT_EQ(g_nPlaybackPaneState, 1);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, at);
  QTest::keyRelease(view, Qt::Key_Shift);

  // A press that drags nothing leaves a playing score alone.
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  kv::AppBase::Instance()->Router().Route(32834);  // Insert
  kv::AppBase::Instance()->Router().Route(CEMFView::kSelectModeCommand);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at + QPoint(0, 400));
  EXPECT_TRUE(mirror->Transport().IsActivelyPlaying());
  mirror->Transport().StopAll();
}

// A second window of the score takes the highlights when it becomes the
// active one, and the first takes them back; the status bar shows the
// active window's page, page size and zoom.
TEST_F(ScorePlaybackTest, ActivatingAnotherWindowOfTheScoreHandsItTheHighlights)
{
  QMdiSubWindow* first = Area()->activeSubWindow();
  ASSERT_NE(first, nullptr);
  view->SetZoomIndex(8);  // 50 %
  Run(57648);             // Window > New Window
  QMdiSubWindow* second = Area()->activeSubWindow();
  ASSERT_NE(second, first);
  auto* other = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, view);
  other->SetZoomIndex(7);  // 33 %
  EXPECT_EQ(mirror->m_hHighlightWnd, static_cast<QObject*>(other));

  Area()->setActiveSubWindow(first);
  QApplication::processEvents();
  EXPECT_EQ(mirror->m_hHighlightWnd, static_cast<QObject*>(view));
  const kv::Size size = view->Document().PageSize(view->Document().PageAt(0));
  EXPECT_EQ(frame->PaneText(CMainFrame::kPagePane), "Page 1 / 1");
  EXPECT_EQ(frame->PaneText(CMainFrame::kSizePane), QString("%1×%2").arg(size.cx).arg(size.cy));
  EXPECT_EQ(frame->PaneText(CMainFrame::kZoomPane), "50%");

  // Played from the first window, the notes highlight in the second once
  // it is activated.
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  Area()->setActiveSubWindow(second);
  QApplication::processEvents();
  EXPECT_EQ(frame->PaneText(CMainFrame::kZoomPane), "33%");
  EXPECT_TRUE(mirror->Transport().IsActivelyPlaying());
  RunTo(played[1].onMs + 20);
  QApplication::processEvents();
  EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);
  const QImage highlighted = other->viewport()->grab().toImage();
  highlighted.save(QString("%1/score-second-window-highlight.png").arg(KV_BUILD_DIR));
  EXPECT_GT(Magenta(highlighted), 20);
  EXPECT_EQ(Unacknowledged(), 0);
  mirror->Transport().StopAll();
}

namespace {

// Another score's window becoming the active one pauses the score that
// plays: one score sounds at a time.
TEST_F(ScorePlaybackTest, ActivatingAnotherScoresWindowPausesThePlayingScore)
{
  QTest::keyClick(view, Qt::Key_Space);
  RunTo(played[0].onMs + 20);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  CEMFView* other = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "other.vav");
  ASSERT_NE(other, nullptr);
  ASSERT_NE(&other->Document(), &view->Document());
  EXPECT_FALSE(mirror->Transport().IsActivelyPlaying());
  EXPECT_TRUE(Sounding().empty());
}

}  // namespace

namespace {

// An ending placed with the ending tools reaches the mirror's bars at once:
// the bar after the start plays in the first pass only.
TEST_F(ScorePlaybackTest, AnEndingPlacedWithItsToolsReachesTheMirrorsBars)
{
  // The tools ask through the program's dialogs.
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  // Page points on the first two barlines of the staff.
  std::vector<QPoint> barlines;
  {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (int off = r.Next(0); off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindBarl) {
        const Rect16 box = Rect16::Load(r.At(off) + chord::kRectOffset);
        barlines.emplace_back(r.StaffRect().left + (box.left + box.right) / 2, r.StaffRect().top + 20);
      }
  }
  ASSERT_GE(barlines.size(), 2u);
  auto endings = [&] {
    std::vector<int> masks;
    for (int b = 0; const BAR_INFO* bar = mirror->m_barMap.At(b); ++b)
      if (bar->flags & BAR_INFO::kEnding)
        masks.push_back(int(bar->endingMask));
    return masks;
  };
  ASSERT_TRUE(endings().empty());
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);

  // The start asks for its repeat count; one repeat.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CRepeatsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->accept();
  });
  EXPECT_EQ(editor->InsertEnding(16468, barlines[0].x(), barlines[0].y()), 4);
  EXPECT_EQ(editor->InsertEnding(16469, barlines[1].x(), barlines[1].y()), 4);
  EXPECT_EQ(endings(), (std::vector<int>{1}));
  // A new kind for the barline that starts the ending keeps the ending.
  ToolPalette().SetEditMode(CToolPalette::kChangeMode);
  EXPECT_EQ(editor->InsertBarline(16457, barlines[0].x(), barlines[0].y()), 4);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  EXPECT_EQ(endings(), (std::vector<int>{1}));
}

}  // namespace

namespace {

// A jump mark placed with its tool is played at once: the bar it closes
// carries the mark, and removing the mark takes it away again.
TEST_F(ScorePlaybackTest, AJumpMarkPlacedWithItsToolReachesTheMirrorsBars)
{
  // The tools ask through the program's dialogs.
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  QPoint barline;
  {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (int off = r.Next(0); off >= 0 && barline.isNull(); off = r.Next(off))
      if (r.KindAt(off) == kKindBarl) {
        const Rect16 box = Rect16::Load(r.At(off) + chord::kRectOffset);
        barline = {r.StaffRect().left + (box.left + box.right) / 2, r.StaffRect().top - 40};
      }
  }
  ASSERT_FALSE(barline.isNull());
  auto marked = [&] {
    int bars = 0;
    for (int b = 0; const BAR_INFO* bar = mirror->m_barMap.At(b); ++b)
      bars += (bar->flags & 0x70) != 0 ? 1 : 0;
    return bars;
  };
  ASSERT_EQ(marked(), 0);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  EXPECT_EQ(editor->InsertRepeatMark(16466, barline.x(), barline.y()), 1);  // Fine
  EXPECT_EQ(marked(), 1);
  // The mark stands above the staff now: Delete by Group takes it there.
  QPoint placed;
  {
    const StaffRecords r = StaffRecords::OfRow(score, 0);
    for (int off = r.Next(0); off >= 0 && placed.isNull(); off = r.Next(off))
      if (r.KindAt(off) == kKindRepe) {
        const Rect16 box = Rect16::Load(r.At(off) + chord::kRectOffset);
        placed = {r.StaffRect().left + (box.left + box.right) / 2,
                  r.StaffRect().top + (box.top + box.bottom) / 2};
      }
  }
  ASSERT_FALSE(placed.isNull());
  ToolPalette().SetEditMode(CToolPalette::kDeleteByGroupMode);
  EXPECT_EQ(editor->InsertRepeatMark(16466, placed.x(), placed.y()), 2);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  EXPECT_EQ(marked(), 0);
}

}  // namespace

namespace {

// The first record of a kind on row 0's staff: its offset and the page
// point of its middle; offset -1 when there is none.
struct PlacedRecord {
  int offset = -1;
  QPoint middle;
};
PlacedRecord FindOnRow0(ScoreBuffer* score, int kind)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off))
    if (r.KindAt(off) == kind) {
      const Rect16 box = Rect16::Load(r.At(off) + chord::kRectOffset);
      return {off, QPoint(r.StaffRect().left + (box.left + box.right) / 2,
                          r.StaffRect().top + (box.top + box.bottom) / 2)};
    }
  return {};
}

// Sustain-pedal controller events of the mirror.
int SustainEvents(CMidDoc& mirror)
{
  int count = 0;
  CMidiSong& song = mirror.m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      if (const CMidiEvent* e = track->GetEvent(i); e && e->IsController(64))
        ++count;
  }
  return count;
}

std::vector<int> Keys(const std::vector<MirrorNote>& notes)
{
  std::vector<int> keys;
  for (const MirrorNote& note : notes) keys.push_back(note.key);
  return keys;
}

// A mark put in and taken out again with its own tool is heard, then no
// longer heard: the measures it stood in are played again without it.
TEST_F(ScorePlaybackTest, AnOttavaAndAPedalMarkDeletedWithTheirToolsAreNoLongerHeard)
{
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const std::vector<int> before = Keys(MirrorNotes(*mirror));
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  const int left = r.StaffRect().left, top = r.StaffRect().top;

  // An 8va line over the first chord, clicked.
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  const PlacedRecord chord = FindOnRow0(score, kKindVrte);
  ASSERT_GE(chord.offset, 0);
  RECT line{chord.middle.x(), chord.middle.y(), chord.middle.x(), chord.middle.y()};
  ASSERT_NE(editor->InsertLineMark(16546, line), 0);
  const PlacedRecord ottava = FindOnRow0(score, kKindAll8);
  ASSERT_GE(ottava.offset, 0);
  const std::vector<int> raised = Keys(MirrorNotes(*mirror));
  ASSERT_NE(raised, before);
  ToolPalette().SetEditMode(CToolPalette::kDeleteByGroupMode);
  RECT at{ottava.middle.x(), ottava.middle.y(), ottava.middle.x(), ottava.middle.y()};
  ASSERT_NE(editor->InsertLineMark(16546, at), 0);
  ASSERT_LT(FindOnRow0(score, kKindAll8).offset, 0);
  EXPECT_EQ(Keys(MirrorNotes(*mirror)), before);

  // A pedal mark under the first note.
  const int sustainBefore = SustainEvents(*mirror);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_NE(editor->InsertStaffMark(16532, left + 130, top + 150), 0);
  const PlacedRecord pedal = FindOnRow0(score, kKindPedl);
  ASSERT_GE(pedal.offset, 0);
  ASSERT_GT(SustainEvents(*mirror), sustainBefore);
  ToolPalette().SetEditMode(CToolPalette::kDeleteByGroupMode);
  ASSERT_NE(editor->InsertStaffMark(16532, pedal.middle.x(), pedal.middle.y()), 0);
  ASSERT_LT(FindOnRow0(score, kKindPedl).offset, 0);
  EXPECT_EQ(SustainEvents(*mirror), sustainBefore);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
}

// A tie taken out is no longer heard: the mirror lets the first head go at
// its own end and strikes the second one again.
TEST_F(ScorePlaybackTest, ATieTakenOutNoLongerHoldsTheNote)
{
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CEMFView* tied = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "tied.vav");
  ASSERT_NE(tied, nullptr);
  CScoreEditor* editor = tied->Document().Editor();
  ScoreBuffer* score = tied->Document().Score();
  ScopedCurrentScore current(tied->Document().Header());
  CMidDoc* tiedMirror = FindScoreMidDoc(tied->Document().Header(), score);
  ASSERT_NE(tiedMirror, nullptr);
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  // Two heads of one pitch in the first system's upper staff, tied as read.
  ScoreNote first, second;
  for (const ScoreNote& head : NotesOfFirstStaff(score)) {
    const uint8_t ties = StaffRecords::OfRow(score, 0).At(head.note)[chord::kNoteTies];
    if (ties == 0xC0)
      first = head;
    else if (ties == 0x0C)
      second = head;
  }
  ASSERT_GT(first.note, 0);
  ASSERT_GT(second.note, first.note);
  ASSERT_EQ(RemoveTieOfNote(*editor, first.note), 1);
  second.note -= chord::kTieLength;  // the "tieb" before it is gone
  // Whether the mirror's note-on of the head, and its note-off, are tied:
  // {on, off}; {-1, -1} when the head has no note.
  auto tiedAt = [&](int offset) {
    CMidiSong& song = tiedMirror->m_song;
    for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
      const CMidiTrack* track = song.GetTrack(t);
      for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i)) {
        const CMidiEvent* e = track->GetEvent(i);
        MirrorScorePlace place;
        if (e && e->IsNote() && e->IsNoteOn() && FindMirrorEventPlace(*e, place) && place.offset == offset &&
            place.system == 0 && place.staff == 0) {
          const CMidiEvent* off = e->GetNoteOffPartner();
          return std::pair<int, int>{e->IsTied() ? 1 : 0, off && off->IsTied() ? 1 : 0};
        }
      }
    }
    return std::pair<int, int>{-1, -1};
  };
  using Tied = std::pair<int, int>;
  ASSERT_EQ(tiedAt(first.note), Tied(0, 0));
  ASSERT_EQ(tiedAt(second.note), Tied(0, 0));

  // Tied with the tool clicked at the head's centre, the first head holds
  // into the second.
  const CChordContext head(editor, 0, first.note);
  ASSERT_EQ(head.m_nNote, first.note);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_EQ(InsertTie(*editor, kTieTool, head.m_nX, head.m_nY), 4);
  ASSERT_EQ(StaffRecords::OfRow(score, 0).At(first.note)[chord::kNoteTies] & 0xF0, 0xC0);
  ASSERT_EQ(tiedAt(first.note), Tied(0, 1));
  ASSERT_EQ(tiedAt(second.note + chord::kTieLength), Tied(1, 0));

  // Taken out by the tool in Delete by Group at the same point, each head
  // is struck and let go on its own again.
  ToolPalette().SetEditMode(CToolPalette::kDeleteByGroupMode);
  ASSERT_EQ(InsertTie(*editor, kTieTool, head.m_nX, head.m_nY), 4);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_EQ(StaffRecords::OfRow(score, 0).At(first.note)[chord::kNoteTies], 0);
  EXPECT_EQ(tiedAt(first.note), Tied(0, 0));
  EXPECT_EQ(tiedAt(second.note), Tied(0, 0));
}

// A jump mark erased with Delete Any leaves the mirror's bars: the bar it
// closed no longer jumps.
TEST_F(ScorePlaybackTest, AJumpMarkErasedWithDeleteAnyLeavesTheMirrorsBars)
{
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const PlacedRecord barline = FindOnRow0(score, kKindBarl);
  ASSERT_GE(barline.offset, 0);
  auto marked = [&] {
    int bars = 0;
    for (int b = 0; const BAR_INFO* bar = mirror->m_barMap.At(b); ++b)
      bars += (bar->flags & 0x70) != 0 ? 1 : 0;
    return bars;
  };
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_EQ(editor->InsertRepeatMark(16466, barline.middle.x(), StaffRecords::OfRow(score, 0).StaffRect().top - 40),
            1);  // Fine
  ASSERT_EQ(marked(), 1);
  const PlacedRecord fine = FindOnRow0(score, kKindRepe);
  ASSERT_GE(fine.offset, 0);
  EXPECT_NE(EraseAt(*editor, fine.middle.x(), fine.middle.y()), 0);
  ASSERT_LT(FindOnRow0(score, kKindRepe).offset, 0);
  EXPECT_EQ(marked(), 0);
}

}  // namespace

// The tie tool takes the head clicked at its middle, in Delete by Group as
// in Insert mode, heads left of an up stem's line too.
TEST_F(ScorePlaybackTest, TheTieToolFindsEveryHeadClickedAtItsMiddle)
{
  CEMFView* grand = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "heads.vav");
  ASSERT_NE(grand, nullptr);
  CScoreEditor* editor = grand->Document().Editor();
  ScoreBuffer* score = grand->Document().Score();
  ScopedCurrentScore current(grand->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const std::vector<ScoreNote> heads = NotesOfFirstStaff(score);
  ASSERT_GT(heads.size(), 10u);
  for (const uint32_t mode : {CToolPalette::kInsertMode, CToolPalette::kDeleteByGroupMode}) {
    ToolPalette().SetEditMode(mode);
    for (const ScoreNote& note : heads) {
      const CChordContext head(editor, 0, note.note);
      CChordContext found;
      found.CChordContextAt(editor, 0, head.m_nX, head.m_nY);
      EXPECT_EQ(found.m_nNote, note.note) << "mode " << mode << ", head placed "
                                          << int(StaffRecords::OfRow(score, 0).At(note.note)[10]);
    }
  }
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
}

namespace {

// Every record of a kind on row 0's staff, in stream order.
std::vector<PlacedRecord> AllOnRow0(ScoreBuffer* score, int kind)
{
  std::vector<PlacedRecord> found;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off))
    if (r.KindAt(off) == kind) {
      const Rect16 box = Rect16::Load(r.At(off) + chord::kRectOffset);
      found.push_back({off, QPoint(r.StaffRect().left + (box.left + box.right) / 2,
                                   r.StaffRect().top + (box.top + box.bottom) / 2)});
    }
  return found;
}

// Every record of a kind on the first staff of the view's score, and that
// staff's page box.
std::vector<PlacedRecord> OnFirstStaff(CEMFView& view, int kind, Rect16* staff = nullptr)
{
  ScopedCurrentScore current(view.Document().Header());
  ScoreBuffer* score = view.Document().Score();
  if (!GoToPosition(score, 0, 0, 0, 0, 0, 0, false))
    return {};
  if (staff)
    *staff = StaffRecords::OfRow(score, 0).StaffRect();
  return AllOnRow0(score, kind);
}

// The tempo the mirror plays at a tick, in quarters a minute.
int BpmAt(CMidDoc& mirror, int32_t tick)
{
  return int(std::lround(60'000'000.0 / double(mirror.m_song.GetTempoAt(tick))));
}

// The sustain pedal as the mirror plays it: each press (true) and release
// with its tick, once for all the channels it is sent on.
std::vector<std::pair<int32_t, bool>> Sustain(CMidDoc& mirror)
{
  std::set<std::pair<int32_t, bool>> events;
  CMidiSong& song = mirror.m_song;
  for (int t = song.FirstTrack(); t != CMidiSong::kNoTrack; t = song.NextTrack(t)) {
    const CMidiTrack* track = song.GetTrack(t);
    for (uint16_t i = track->Events().TailIndex(); i; i = track->Events().PrevIndex(i))
      if (const auto* e = dynamic_cast<const CMidiChannelEvent*>(track->GetEvent(i)); e && e->IsController(64))
        events.insert({e->EventTime(), e->m_byData2 >= 64});
  }
  return {events.begin(), events.end()};
}

// Answers the Tempo dialog that the next click opens with bpm; shown gets
// the tempo it showed, and stays empty when no dialog came.
void AnswerTempo(int bpm, QString& shown)
{
  shown.clear();
  QTimer::singleShot(0, [bpm, &shown] {
    auto* dialog = qobject_cast<CTempoDlg*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    auto* tempo = static_cast<QLineEdit*>(kv::ControlById(dialog, CTempoDlg::IDC_TEMPO));
    shown = tempo->text();
    tempo->setText(QString::number(bpm));
    dialog->accept();
  });
}

void Route(int command)
{
  kv::AppBase::Instance()->Router().Route(command);
  QApplication::processEvents();
}

constexpr int kInsertModeCommand = 32834, kChangeModeCommand = 32835, kDeleteByGroupCommand = 32836;
constexpr int kTempoTool = 16528, kPedalLineTool = 16534, kPedalMarkTool = 16532;

// The window points where a picture differs from another within a box.
std::vector<QPoint> Changed(const QImage& before, const QImage& after, const QRect& box)
{
  std::vector<QPoint> points;
  for (int y = std::max(box.top(), 0); y <= std::min(box.bottom(), after.height() - 1); ++y)
    for (int x = std::max(box.left(), 0); x <= std::min(box.right(), after.width() - 1); ++x)
      if (before.pixel(x, y) != after.pixel(x, y) && qGray(after.pixel(x, y)) < 128)
        points.emplace_back(x, y);
  return points;
}

// A tempo mark put in, changed and taken out with the tempo tool is heard
// at once, and the mark is taken where it is drawn: a click on its note or
// on its number opens the Tempo dialog in Change mode, and Delete by Group
// takes it there, also above the system's frame; a click in the staff
// below it leaves the notes alone.
TEST_F(ScorePlaybackTest, ATempoMarkPutInChangedAndTakenOutWithItsToolIsHeardAtOnce)
{
  apptest::EditingServices editing;
  view->SetZoomIndex(9);  // 100 %: a page unit a pixel
  view->setFocus();
  const int32_t last = mirror->m_nSongEnd - 1;
  const int before = BpmAt(*mirror, last);
  Rect16 staff;
  const std::vector<PlacedRecord> barlines = OnFirstStaff(*view, kKindBarl, &staff);
  const size_t notes = OnFirstStaff(*view, kKindNote).size();
  const int staffTop = staff.top;
  ASSERT_GE(barlines.size(), 2u);
  ASSERT_NE(before, 60);

  // Put in over the second measure, one space into the staff.
  apptest::ChooseTool(kTempoTool);
  Route(kInsertModeCommand);
  const QPoint page(barlines[0].middle.x() + 150, staffTop + 20);
  const QPoint at = ShowPagePoint(*view, page.x(), page.y());
  const QImage plain = view->viewport()->grab().toImage();
  QString shown;
  AnswerTempo(60, shown);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(BpmAt(*mirror, last), 60);
  EXPECT_EQ(BpmAt(*mirror, 0), before);

  // Where it is drawn: above the staff, around the click.
  const QImage marked = view->viewport()->grab().toImage();
  marked.save(QString("%1/tempo-mark-placed.png").arg(KV_BUILD_DIR));
  const int top = at.y() - 20;  // the staff's top line in the window
  const std::vector<QPoint> ink = Changed(plain, marked, QRect(at.x() - 200, top - 140, 400, 140));
  ASSERT_GT(ink.size(), 30u);
  auto byX = [](const QPoint& a, const QPoint& b) { return a.x() < b.x(); };
  const QPoint note = *std::min_element(ink.begin(), ink.end(), byX) + QPoint(3, 0);
  const QPoint number = *std::max_element(ink.begin(), ink.end(), byX) - QPoint(3, 0);
  const int markBottom = std::max_element(ink.begin(), ink.end(), [](const QPoint& a, const QPoint& b) {
                           return a.y() < b.y();
                         })->y();

  // Changed by a click on the note, then on the number.
  Route(kChangeModeCommand);
  int bpm = 70;
  for (const QPoint& click : {note, number}) {
    AnswerTempo(bpm, shown);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, click);
    QApplication::processEvents();
    EXPECT_EQ(shown, QString::number(bpm == 70 ? 60 : 70)) << click.x() << "," << click.y();
    EXPECT_EQ(BpmAt(*mirror, last), bpm);
    bpm += 10;
  }

  // A Delete by Group click in the staff below the mark takes no note.
  Route(kDeleteByGroupCommand);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(note.x(), markBottom + 30));
  QApplication::processEvents();
  EXPECT_EQ(OnFirstStaff(*view, kKindNote).size(), notes);
  ASSERT_EQ(OnFirstStaff(*view, kKindTemk).size(), 1u);
  // On the mark it goes, and its tempo with it.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, note);
  QApplication::processEvents();
  EXPECT_TRUE(OnFirstStaff(*view, kKindTemk).empty());
  EXPECT_EQ(BpmAt(*mirror, last), before);
  Route(kInsertModeCommand);
}

// A tempo mark put in over a measure number stands above it: the ink of
// the mark and of the number keep apart.
TEST_F(ScorePlaybackTest, ATempoMarkOverAMeasureNumberStandsClearOfIt)
{
  apptest::EditingServices editing;
  view->SetZoomIndex(9);  // 100 %: a page unit a pixel
  view->setFocus();
  uint8_t& numbers = app::Settings().VAVViewSettings[app::vav_view::kMeasureNumbers];
  const uint8_t savedNumbers = numbers;
  Rect16 staff;
  const std::vector<PlacedRecord> barlines = OnFirstStaff(*view, kKindBarl, &staff);
  const int space = (staff.bottom - staff.top) / 4;
  std::optional<QPoint> numbered;
  {
    ScopedCurrentScore current(view->Document().Header());
    const StaffRecords r = StaffRecords::OfRow(view->Document().Score(), 0);
    for (const PlacedRecord& b : barlines)
      if (!numbered && b.middle.x() > staff.left + 10 * space &&
          ConstBarlineRecordView(r.At(b.offset)).MeasureNumber() > 0)
        numbered = b.middle;
  }
  ASSERT_TRUE(numbered);

  // Clicked two spaces right of the barline, the mark's box covers the
  // number's place.
  apptest::ChooseTool(kTempoTool);
  Route(kInsertModeCommand);
  const QPoint at = ShowPagePoint(*view, numbered->x() + 2 * space, staff.top + space);
  const int top = at.y() - space;  // the staff's top line in the window
  const QRect above(at.x() - 8 * space, top - 8 * space, 16 * space, 8 * space);
  const auto grab = [&](uint8_t shown) {
    numbers = shown;
    view->viewport()->update();
    QApplication::processEvents();
    return view->viewport()->grab().toImage();
  };
  const QImage withNumbers = grab(2);
  const QImage plain = grab(0);
  numbers = 2;
  QString shown;
  AnswerTempo(60, shown);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  ASSERT_FALSE(shown.isEmpty());
  ASSERT_EQ(OnFirstStaff(*view, kKindTemk).size(), 1u);
  const QImage marked = grab(0);
  grab(2).save(QString("%1/tempo-mark-over-number.png").arg(KV_BUILD_DIR));
  numbers = savedNumbers;

  const auto bounds = [](const std::vector<QPoint>& ink) {
    QRect box;
    for (const QPoint& p : ink) box |= QRect(p, QSize(1, 1));
    return box;
  };
  const std::vector<QPoint> numberInk = Changed(plain, withNumbers, above);
  const std::vector<QPoint> markInk = Changed(plain, marked, above);
  ASSERT_GT(numberInk.size(), 5u);
  ASSERT_GT(markInk.size(), 30u);
  const QRect number = bounds(numberInk), mark = bounds(markInk);
  EXPECT_FALSE(number.intersects(mark)) << "number " << number.x() << "," << number.y() << " " << number.width()
                                        << "x" << number.height() << ", mark " << mark.x() << "," << mark.y()
                                        << " " << mark.width() << "x" << mark.height();
  EXPECT_LT(mark.bottom(), number.top());
  EXPECT_LT(mark.left(), number.right());
}

// A tempo mark keeps clear of a measure number as the number reads with
// the score's starting measure: one that gains a digit lifts a mark beside
// it, one taken below 1 is not drawn and lets the mark over it down, and
// Undo brings both back. The view's numbering choice plays no part.
TEST_F(ScorePlaybackTest, ATempoMarkKeepsClearOfTheMeasureNumberAsTheStartingMeasureMakesIt)
{
  apptest::EditingServices editing;
  view->SetZoomIndex(9);
  view->setFocus();
  uint8_t& numbers = app::Settings().VAVViewSettings[app::vav_view::kMeasureNumbers];
  const uint8_t savedNumbers = numbers;
  numbers = 0;
  Rect16 staff;
  const std::vector<PlacedRecord> barlines = OnFirstStaff(*view, kKindBarl, &staff);
  const int space = (staff.bottom - staff.top) / 4;
  std::optional<QPoint> numbered;
  int number = 0;
  {
    ScopedCurrentScore current(view->Document().Header());
    const StaffRecords r = StaffRecords::OfRow(view->Document().Score(), 0);
    for (const PlacedRecord& b : barlines) {
      const int n = ConstBarlineRecordView(r.At(b.offset)).MeasureNumber();
      if (!numbered && b.middle.x() > staff.left + 10 * space && n > 0 && n < 10) {
        numbered = b.middle;
        number = n;
      }
    }
  }
  ASSERT_TRUE(numbered);
  const auto startAt = [&](int measure) {
    apptest::WhenModal<CStartingMeasureDlg>([measure](CStartingMeasureDlg* dialog) {
      qobject_cast<QLineEdit*>(kv::ControlById(dialog, CStartingMeasureDlg::IDC_START))
          ->setText(QString::number(measure));
      dialog->accept();
    });
    Route(CEMFDoc::kStartingMeasureCommand);
  };
  // Whether each mark, left to right, stands above the numbers' line (the
  // staff may have moved with the edit).
  const auto lifted = [&] {
    Rect16 now;
    std::vector<PlacedRecord> marks = OnFirstStaff(*view, kKindTemk, &now);
    std::sort(marks.begin(), marks.end(), [](auto& a, auto& b) { return a.middle.x() < b.middle.x(); });
    std::vector<bool> out;
    for (const PlacedRecord& mark : marks) out.push_back(mark.middle.y() < now.top - 3 * space);
    return out;
  };
  const auto put = [&](int pageX) {
    apptest::ChooseTool(kTempoTool);
    Route(kInsertModeCommand);
    const QPoint at = ShowPagePoint(*view, pageX, staff.top + space);
    QString shown;
    AnswerTempo(60, shown);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    ASSERT_FALSE(shown.isEmpty());
  };

  // A mark whose box starts a space and a half right of the barline clears
  // a one-digit number, not a two-digit one.
  put(numbered->x() + 4 * space + 3 * space / 2);
  EXPECT_EQ(lifted(), (std::vector<bool>{false}));
  startAt(11 - number);  // the number reads 10
  EXPECT_EQ(lifted(), (std::vector<bool>{true}));
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(ConstScoreView(view->Document().Score()).MeasureOffset(), 0);
  EXPECT_EQ(lifted(), (std::vector<bool>{false}));

  // A mark over the number stands above it until the number is not shown.
  put(numbered->x() + 2 * space);
  EXPECT_EQ(lifted(), (std::vector<bool>{true, false}));
  startAt(1 - number);  // the number reads 0
  EXPECT_EQ(lifted(), (std::vector<bool>{false, false}));
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(lifted(), (std::vector<bool>{true, false}));

  // A mark the user dragged keeps its place through a starting-measure
  // change and its Undo.
  const auto dragged = [&]() -> RECT {
    ScopedCurrentScore current(view->Document().Header());
    std::vector<PlacedRecord> marks = OnFirstStaff(*view, kKindTemk);
    std::sort(marks.begin(), marks.end(), [](auto& a, auto& b) { return a.middle.x() < b.middle.x(); });
    return RecordRect(StaffRecords::OfRow(view->Document().Score(), 0).At(marks.back().offset));
  };
  {
    ScopedCurrentScore current(view->Document().Header());
    std::vector<PlacedRecord> marks = OnFirstStaff(*view, kKindTemk);
    std::sort(marks.begin(), marks.end(), [](auto& a, auto& b) { return a.middle.x() < b.middle.x(); });
    uint8_t* record = StaffRecords::OfRow(view->Document().Score(), 0).At(marks.back().offset);
    const RECT r = RecordRect(record);
    SetRecordBounds(record, r.left, r.top - 37, r.right, r.bottom - 37);
  }
  const RECT moved = dragged();
  startAt(11 - number);
  EXPECT_EQ(dragged().top, moved.top);
  Run(CEMFView::kUndoCommand);
  EXPECT_EQ(dragged().top, moved.top);
  numbers = savedNumbers;
}

// A pedal line is heard where it stands: put in over the second measure it
// presses at its start and lets go at its end (after the measure's last
// note, before the barline); moved, it sounds at its new place only; one
// click with Delete by Group takes it and its sound away.
TEST_F(ScorePlaybackTest, APedalLineIsHeardWhereItStandsAndGoesWithOneClick)
{
  apptest::EditingServices editing;
  view->SetZoomIndex(9);
  view->setFocus();
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  Rect16 staff;
  const std::vector<PlacedRecord> barlines = OnFirstStaff(*view, kKindBarl, &staff);
  const std::vector<PlacedRecord> chords = OnFirstStaff(*view, kKindVrte);
  ASSERT_GE(barlines.size(), 2u);
  ASSERT_TRUE(Sustain(*mirror).empty());
  const BAR_INFO* second = mirror->m_barMap.At(1);
  ASSERT_NE(second, nullptr);
  const int32_t secondStart = second->start, secondEnd = second->End();

  // Dragged under the staff from just before the measure's first chord to
  // just before its closing barline.
  apptest::ChooseTool(kPedalLineTool);
  Route(kInsertModeCommand);
  const int left = barlines[0].middle.x() + 20, right = barlines[1].middle.x() - 10;
  const int y = staff.bottom + 30;
  const QPoint from = ShowPagePoint(*view, left, y);
  const QPoint to = from + QPoint(right - left, 30);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view->viewport(), (from + to) / 2);
  QTest::mouseMove(view->viewport(), to);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  QApplication::processEvents();
  std::vector<PlacedRecord> lines = OnFirstStaff(*view, kKindPedd);
  ASSERT_EQ(lines.size(), 1u);
  std::vector<std::pair<int32_t, bool>> sustain = Sustain(*mirror);
  ASSERT_EQ(sustain.size(), 2u);
  EXPECT_TRUE(sustain[0].second);
  EXPECT_GE(sustain[0].first, secondStart);
  EXPECT_LT(sustain[0].first, secondEnd);
  EXPECT_FALSE(sustain[1].second);  // let go again
  EXPECT_EQ(sustain[1].first, secondEnd);

  // Moved by Edit Shape over the first measure.
  ASSERT_NE(mirror->m_barMap.At(0), nullptr);
  const int32_t firstEnd = mirror->m_barMap.At(0)->End();
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
    ToolPalette().SetEditMode(0x8000);
    editor->m_nDragOffset = lines[0].offset;
    RECT moved{chords[0].middle.x() - 30, y, barlines[0].middle.x() - 10, y + 30};
    EXPECT_EQ(InsertAtRect(*editor, BuiltSymbolFamilies(), kPedalLineTool, moved), 1);
    editor->m_nDragOffset = CScoreEditor::kNoDrag;
    ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  }
  sustain = Sustain(*mirror);
  ASSERT_EQ(sustain.size(), 2u);
  EXPECT_TRUE(sustain[0].second);
  EXPECT_LT(sustain[0].first, firstEnd);
  EXPECT_FALSE(sustain[1].second);
  EXPECT_EQ(sustain[1].first, firstEnd);

  // One click on its line takes it.
  lines = OnFirstStaff(*view, kKindPedd);
  ASSERT_EQ(lines.size(), 1u);
  Route(kDeleteByGroupCommand);
  const QPoint middle = lines[0].middle;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, ShowPagePoint(*view, middle.x(), middle.y()));
  QApplication::processEvents();
  EXPECT_TRUE(OnFirstStaff(*view, kKindPedd).empty());
  EXPECT_TRUE(Sustain(*mirror).empty());
  Route(kInsertModeCommand);
}

// A change the tool did not play through (a pedal sign moved by Edit Shape
// solves no measure) puts the mirror out of step: it is converted again
// before it is written, and the pedal sounds at its new place. The insert
// keeps the edit cursor's address.
TEST_F(ScorePlaybackTest, AChangeThatSolvedNoMeasureIsHeardAfterTheNextConversion)
{
  ProgramServices services;  // as main installs them
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const std::vector<PlacedRecord> chords = AllOnRow0(score, kKindVrte);
  ASSERT_GE(chords.size(), 3u);
  const Rect16 staff = StaffRecords::OfRow(score, 0).StaffRect();
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  editor->m_dwInsertAddress = 0;
  RECT at{chords[0].middle.x() - 10, staff.bottom + 40, chords[0].middle.x() - 10, staff.bottom + 40};
  ASSERT_NE(InsertAtRect(*editor, BuiltSymbolFamilies(), kPedalMarkTool, at), 0);
  EXPECT_EQ(editor->m_dwInsertAddress, editor->GetPackedAddress(0));
  const PlacedRecord sign = FindOnRow0(score, kKindPedl);
  ASSERT_GE(sign.offset, 0);
  const std::vector<std::pair<int32_t, bool>> placed = Sustain(*mirror);
  ASSERT_FALSE(placed.empty());

  // Dragged past the third chord.
  uint8_t* record = StaffRecords::OfRow(score, 0).At(sign.offset);
  Rect16 box = Rect16::Load(record + chord::kRectOffset);
  const int shift = chords[2].middle.x() - chords[0].middle.x();
  box.Offset(int16_t(shift), 0);
  box.Store(record + chord::kRectOffset);
  ToolPalette().SetEditMode(0x8000);
  editor->m_nDragOffset = sign.offset;
  RECT moved{at.left + shift, at.top, at.left + shift, at.top};
  EXPECT_NE(InsertAtRect(*editor, BuiltSymbolFamilies(), kPedalMarkTool, moved), 0);
  editor->m_nDragOffset = CScoreEditor::kNoDrag;
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  EXPECT_EQ(IsScoreMidiInSync(view->Document().Header(), score), 0);

  ASSERT_EQ(SaveScoreMidiFile(view->Document().Header(), score, scratch / "moved.mid"), 1);
  const std::vector<std::pair<int32_t, bool>> now = Sustain(*mirror);
  ASSERT_EQ(now.size(), placed.size());
  EXPECT_GT(now[0].first, placed[0].first);
}

// The play range and its loop hold through Stop and edits: the next Space
// plays the chosen measures again, however the mirror was made anew.
TEST_F(ScorePlaybackTest, ThePlayRangeAndItsLoopHoldThroughStopAndEdits)
{
  apptest::EditingServices editing;
  view->SetZoomIndex(9);
  view->setFocus();
  PlayRangeShown shown;
  AnswerPlayRange({false, 2, 2, true}, shown);
  Command(CEMFView::kSetPlayRangeCommand)->trigger();
  QApplication::processEvents();
  const BAR_INFO* second = mirror->m_barMap.At(1);
  ASSERT_NE(second, nullptr);
  const int32_t start = second->start, end = second->End();
  ASSERT_EQ(mirror->m_nLoopStart, start);

  QTest::keyClick(view, Qt::Key_Space);
  RunTo(200);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  Route(CEMFView::kStopCommand);
  ASSERT_FALSE(mirror->Transport().IsActivelyPlaying());

  // Edits: a note put in the first measure, taken back, put in again.
  ScoreBuffer* score = view->Document().Score();
  Rect16 staff;
  std::vector<PlacedRecord> barlines = OnFirstStaff(*view, kKindBarl, &staff);
  const int staffTop = staff.top;
  ASSERT_FALSE(barlines.empty());
  apptest::ChooseTool(16403);  // quarter note
  Route(kInsertModeCommand);
  const QPoint note = ShowPagePoint(*view, barlines[0].middle.x() - 40, staffTop + 40);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, note);
  QApplication::processEvents();
  Route(CEMFView::kUndoCommand);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, note);
  QApplication::processEvents();

  // Space again: the loop stands on the second measure as it is now.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror->Transport().IsActivelyPlaying());
  second = mirror->m_barMap.At(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mirror->m_nLoopStart, second->start);
  EXPECT_EQ(mirror->m_nLoopEnd, second->End());
  EXPECT_EQ(GetScoreMidiLoop(view->Document().Header(), score), 1);
  EXPECT_EQ(second->start, start);  // the note went into the first measure
  EXPECT_EQ(second->End(), end);
  // The first note played is one of the second measure.
  const size_t logged = addressing.log.size();
  const double msPerTick = mirror->m_song.GetTempoAt(0) / 1000.0 / mirror->m_song.m_header.m_wDivision;
  RunTo(playback.now + int64_t((second->End() - second->start) * msPerTick) + 50);
  std::vector<uint32_t> offsets;
  for (size_t i = logged; i < addressing.log.size(); ++i)
    if (addressing.log[i].message == CEMFView::kNoteOnMessage || addressing.log[i].message == 0x603)
      offsets.push_back(addressing.log[i].wParam);
  ASSERT_FALSE(offsets.empty());
  barlines = OnFirstStaff(*view, kKindBarl);
  ASSERT_GE(barlines.size(), 2u);
  for (uint32_t offset : offsets) {
    EXPECT_GT(int(offset), barlines[0].offset);
    EXPECT_LT(int(offset), barlines[1].offset);
  }
  mirror->Transport().StopAll();
}

// Selects the stems of the first two measures of the first staff, so a line
// mark clicked in spans both.
void SelectFirstTwoMeasures(ScoreBuffer* score)
{
  StaffRecords r = StaffRecords::OfRow(score, 0);
  int barlines = 0;
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off)) {
    if (r.KindAt(off) == kKindBarl && ++barlines == 2)
      break;
    if (r.KindAt(off) == kKindStem)
      r.At(off)[5] |= 1;
  }
}

// An 8va line over two measures is heard raised in both, as a full
// conversion of the score plays it, and Delete Any on it lowers both again.
TEST_F(ScorePlaybackTest, AnOttavaOverTwoMeasuresIsHeardInBothUntilDeleteAnyTakesIt)
{
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  auto* header = view->Document().Header();
  ScopedCurrentScore current(header);
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const std::vector<int> before = Keys(MirrorNotes(*mirror));
  SelectFirstTwoMeasures(score);
  const Rect16 staff = StaffRecords::OfRow(score, 0).StaffRect();
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  RECT line{staff.left + 5, staff.top - 200, staff.left + 5, staff.top - 200};
  ASSERT_NE(InsertAtRect(*editor, BuiltSymbolFamilies(), 16546, line), 0);
  const std::vector<int> raised = Keys(MirrorNotes(*mirror));
  ConvertScoreToMidi(score, 0, 256);
  EXPECT_EQ(raised, Keys(MirrorNotes(*mirror)));
  EXPECT_NE(raised, before);

  const PlacedRecord ottava = FindOnRow0(score, kKindAll8);
  ASSERT_GE(ottava.offset, 0);
  ToolPalette().SetEditMode(CToolPalette::kDeleteAnyMode);
  RECT at{ottava.middle.x(), ottava.middle.y(), ottava.middle.x(), ottava.middle.y()};
  const int erased = InsertAtRect(*editor, BuiltSymbolFamilies(), 16546, at);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_NE(erased, 0);
  ASSERT_LT(FindOnRow0(score, kKindAll8).offset, 0);
  EXPECT_EQ(Keys(MirrorNotes(*mirror)), before);
  EXPECT_TRUE(IsScoreMidiInSync(header, score));
}

// Delete Any on a pedal line running into the second measure takes its
// press and its release out of the mirror at once.
TEST_F(ScorePlaybackTest, APedalLineOverTwoMeasuresGoesWithDeleteAny)
{
  AppEditorServices services;
  ScopedEditorServices asking{services};
  CScoreEditor* editor = view->Document().Editor();
  ScoreBuffer* score = view->Document().Score();
  ScopedCurrentScore current(view->Document().Header());
  ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 0, 0, 0, false));
  const auto before = Sustain(*mirror);
  const std::vector<PlacedRecord> chords = AllOnRow0(score, kKindVrte);
  ASSERT_FALSE(chords.empty());
  std::vector<int> bars;
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  for (int off = r.Next(0); off >= 0 && off < r.Last(); off = r.Next(off))
    if (r.KindAt(off) == kKindBarl)
      bars.push_back(r.StaffRect().left + Rect16::Load(r.At(off) + chord::kRectOffset).left);
  ASSERT_GE(bars.size(), 2u);
  const Rect16 staff = r.StaffRect();
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  RECT line{chords[0].middle.x() - 20, staff.bottom + 30, bars[1] - 10, staff.bottom + 60};
  ASSERT_NE(InsertAtRect(*editor, BuiltSymbolFamilies(), kPedalLineTool, line), 0);
  ASSERT_NE(Sustain(*mirror), before);

  const PlacedRecord pedal = FindOnRow0(score, kKindPedd);
  ASSERT_GE(pedal.offset, 0);
  ToolPalette().SetEditMode(CToolPalette::kDeleteAnyMode);
  RECT at{pedal.middle.x(), pedal.middle.y(), pedal.middle.x(), pedal.middle.y()};
  const int erased = InsertAtRect(*editor, BuiltSymbolFamilies(), kPedalLineTool, at);
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_NE(erased, 0);
  ASSERT_LT(FindOnRow0(score, kKindPedd).offset, 0);
  EXPECT_EQ(Sustain(*mirror), before);
}

// A tempo mark clicked away with Delete Any no longer sets the tempo.
TEST_F(ScorePlaybackTest, ATempoMarkErasedWithDeleteAnyIsNoLongerHeard)
{
  apptest::EditingServices editing;
  view->SetZoomIndex(9);
  view->setFocus();
  const int32_t last = mirror->m_nSongEnd - 1;
  const int before = BpmAt(*mirror, last);
  Rect16 staff;
  const std::vector<PlacedRecord> barlines = OnFirstStaff(*view, kKindBarl, &staff);
  ASSERT_FALSE(barlines.empty());
  apptest::ChooseTool(kTempoTool);
  Route(kInsertModeCommand);
  const QPoint at = ShowPagePoint(*view, barlines[0].middle.x() + 150, staff.top + 20);
  QString shown;
  AnswerTempo(before == 60 ? 90 : 60, shown);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  QApplication::processEvents();
  ASSERT_NE(BpmAt(*mirror, last), before);
  const std::vector<PlacedRecord> marks = OnFirstStaff(*view, kKindTemk);
  ASSERT_EQ(marks.size(), 1u);
  ToolPalette().SetEditMode(CToolPalette::kDeleteAnyMode);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    ShowPagePoint(*view, marks[0].middle.x(), marks[0].middle.y()));
  QApplication::processEvents();
  ToolPalette().SetEditMode(CToolPalette::kInsertMode);
  ASSERT_TRUE(OnFirstStaff(*view, kKindTemk).empty());
  EXPECT_EQ(BpmAt(*mirror, last), before);
}
}  // namespace
