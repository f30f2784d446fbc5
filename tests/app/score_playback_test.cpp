// Playback from a score window: the mirror's song plays through the timing
// library on a manual clock into a recording port, and the window
// highlights the note group of every note it plays, acknowledges every
// message, follows the music and sounds nothing after Stop.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <map>
#include <set>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/score_view_posting.h"
#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/score_mirror_link.h"
#include "midi/smf_builder.h"
#include "midi/timer_binding.h"
#include "midi_ui/timer_message_pump.h"
#include "platform/core/block_table.h"
#include "platform/midi/timing_library.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/row_splitter.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "support/test_paths.h"
#include "support/vav_writer.h"
#include "tests/app/score_window_fixture.h"

namespace {

using namespace kv::midi;
constexpr int64_t kMs = 1'000'000;
constexpr int kNotes = 6;
constexpr int kFirstKey = 60;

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

// The first head of every group of the first staff of page 0, in order.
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
    if (tag == chord::kNoteTag && stem >= 0) {
      notes.push_back({uint16_t(at), int16_t(stem), 0, uint16_t(group)});
      stem = -1;
    }
    at += size_t(length);
  }
  return notes;
}

// n notes a quarter apart (96 ticks at 120 a minute: 500 ms), each an
// eighth long, keys 60, 61, ...
kvtest::SmfBytes Song(int n)
{
  kvtest::SmfBytes music;
  for (int i = 0; i < n; ++i) {
    const uint8_t key = uint8_t(kFirstKey + i);
    music = kvtest::Concat({music, {uint8_t(i == 0 ? 0 : 48), 0x90, key, 100}, {48, 0x80, key, 0}});
  }
  music = kvtest::Concat({music, {0x00, 0xFF, 0x2F, 0x00}});
  return kvtest::SmfBuilder().Header(0, 1, 96).Track(music).Bytes();
}

// Until mirror events carry their score object, the mirror's highlight
// messages name the event (track and index); this stands in for the link
// ids: it names the score note of the event's key instead, and counts.
class ScoreAddressing : public MidiDocOutput {
 public:
  ScoreAddressing(MidiDocOutput& next, CMidDoc& mirror) : m_next(next), m_mirror(mirror)
  {
    m_previous = MidiSetDocOutput(this);
  }
  ~ScoreAddressing() override { MidiSetDocOutput(m_previous); }

  void SendMessage(uint32_t code, uint32_t value) override { m_next.SendMessage(code, value); }
  void PrimePlayer(CMidDoc& doc) override { m_next.PrimePlayer(doc); }
  void ReleasePlayer(CMidDoc& doc) override { m_next.ReleasePlayer(doc); }
  void PostToView(void* window, uint32_t message, uint32_t wParam, int32_t lParam) override
  {
    ++posted[message];
    if (message >= 0x601 && message <= 0x604) {
      const CMidiTrack* track = m_mirror.m_song.GetTrack(int8_t(uint32_t(lParam) >> 24));
      const CMidiEvent* event = track ? track->GetEvent(uint16_t(wParam)) : nullptr;
      const int index = event ? event->GetKey() - kFirstKey : -1;
      if (index < 0 || index >= int(notes.size()))
        return;
      const ScoreNote& note = notes[size_t(index)];
      wParam = note.note;
      lParam = int32_t(note.address);
    }
    m_next.PostToView(window, message, wParam, lParam);
  }

  std::vector<ScoreNote> notes;
  std::map<uint32_t, int> posted;

 private:
  MidiDocOutput& m_next;
  CMidDoc& m_mirror;
  MidiDocOutput* m_previous = nullptr;
};

class OneMirror : public ScoreMirrorLink {
 public:
  CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer*) override
  {
    return context && context == header ? mirror : nullptr;
  }
  ScoreHeaderBuffer* header = nullptr;
  CMidDoc* mirror = nullptr;
};

class ScorePlaybackTest : public apptest::ScoreWindowFixture {
 protected:
  ScorePlaybackTest() { devices.AddOutput(kBuiltInSynthName, port); }
  ~ScorePlaybackTest() override
  {
    InstallScoreMirrorLink(previousLink);
    g_nPlaybackPaneState = 0;
  }

  void SetUp() override
  {
    ScoreWindowFixture::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::SingleStaff);
    const auto path = scratch / "single.vav";
    ASSERT_TRUE(kvtest::WriteVavFile(path.string(), source.Score()));
    view = Open(path);
    ASSERT_NE(view, nullptr);

    addressing.notes = NotesOfFirstStaff(view->Document().Score());
    ASSERT_GE(addressing.notes.size(), size_t(kNotes));
    addressing.notes.resize(kNotes);
    ASSERT_EQ(mirror.m_song.LoadImage(Song(kNotes)), 1);
    mirror.RebuildBarMap();
    mirror.m_pScore = view->Document().Score();
    link.header = view->Document().Header();
    link.mirror = &mirror;
  }

  void LinkMirror() { previousLink = InstallScoreMirrorLink(&link); }

  // Runs the clock to ms, a millisecond at a time, with the user
  // interface's event loop taking every message as it comes.
  void RunTo(int64_t ms)
  {
    for (int64_t t = now; t <= ms; ++t) {
      lib.RunUntil(t * kMs);
      pump.Drain();
      QApplication::processEvents();
    }
    now = ms + 1;
  }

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

  // Each note highlight posted raises the mirror's pending count and each
  // acknowledgement lowers it; the catch-up messages are acknowledged too
  // although the mirror does not count them. So with every message
  // acknowledged the count is minus the catch-ups.
  int Unacknowledged() { return mirror.m_nPendingUpdates + addressing.posted[CEMFView::kCatchUpMessage]; }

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
  MidiDevices devices;
  ManualTimerClock clock;
  RealTimeTimingLibrary lib{devices, TimerMessages(), &clock};
  ScopedTimerLibrary binding{lib, devices};
  TimerMessagePump pump;
  ScoreViewPosting posting;
  CMidDoc mirror;
  ScoreAddressing addressing{posting, mirror};
  OneMirror link;
  ScoreMirrorLink* previousLink = InstallScoreMirrorLink(nullptr);
  CEMFView* view = nullptr;
  int64_t now = 0;
};

TEST_F(ScorePlaybackTest, PlaybackCommandsNeedAMirror)
{
  for (int id : {CEMFView::kPlayPauseCommand, CEMFView::kStopCommand, CEMFView::kRewindCommand}) {
    QAction* action = Command(id);
    ASSERT_NE(action, nullptr) << id;
    EXPECT_FALSE(action->isEnabled()) << id;
  }
  // The space bar does nothing either.
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_FALSE(mirror.Transport().IsPlaying());

  LinkMirror();
  EXPECT_TRUE(Command(CEMFView::kPlayPauseCommand)->isEnabled());
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Play");
  EXPECT_TRUE(Command(CEMFView::kRewindCommand)->isEnabled());
  EXPECT_FALSE(Command(CEMFView::kStopCommand)->isEnabled());
  Command(CEMFView::kPlayPauseCommand)->trigger();
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Pause");
  EXPECT_TRUE(Command(CEMFView::kStopCommand)->isEnabled());
  Command(CEMFView::kStopCommand)->trigger();
  EXPECT_EQ(Command(CEMFView::kPlayPauseCommand)->text(), "Play");
}

TEST_F(ScorePlaybackTest, HighlightsFollowThePlayedNotesAndStopLeavesNothingSounding)
{
  LinkMirror();
  QApplication::processEvents();
  EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);
  QTest::keyClick(view, Qt::Key_Space);
  ASSERT_TRUE(mirror.Transport().IsActivelyPlaying());
  EXPECT_EQ(mirror.m_hHighlightWnd, static_cast<QObject*>(view));
  EXPECT_EQ(g_nPlaybackPaneState, 1);

  // Note i sounds from 500 i ms for 250 ms: while it sounds its group alone
  // is highlighted, between notes none is.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    RunTo(500 * i + 100);
    EXPECT_EQ(QueuedStems(), std::vector<int16_t>{addressing.notes[size_t(i)].stem});
    EXPECT_EQ(Unacknowledged(), 0);
    if (i == 1) {
      const QImage picture = view->viewport()->grab().toImage();
      picture.save(QString("%1/score-playback.png").arg(KV_BUILD_DIR));
      EXPECT_GT(Magenta(picture), 20);
    }
    RunTo(500 * i + 400);
    EXPECT_TRUE(QueuedStems().empty());
    EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);
  }
  EXPECT_EQ(addressing.posted[CEMFView::kNoteOnMessage], 3);
  EXPECT_EQ(addressing.posted[CEMFView::kNoteOffMessage], 3);

  // Stop while the fourth note sounds: it is silenced, its highlight goes
  // and the edit cursor stands on its staff.
  RunTo(1600);
  ASSERT_EQ(Sounding(), std::set<int>{kFirstKey + 3});
  EXPECT_EQ(QueuedStems().size(), 1u);
  Command(CEMFView::kStopCommand)->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(Sounding().empty());
  EXPECT_TRUE(QueuedStems().empty());
  EXPECT_EQ(addressing.posted[CEMFView::kCatchUpMessage], 1);
  EXPECT_EQ(Unacknowledged(), 0);
  EXPECT_EQ(GetPackedCursorAddress(view->Document().Score(), 0), addressing.notes[3].address);
  EXPECT_EQ(Magenta(view->viewport()->grab().toImage()), 0);

  // Played on to the end: every note highlighted once, every message
  // acknowledged, nothing left sounding or highlighted.
  QTest::keyClick(view, Qt::Key_Space);
  RunTo(3500);
  EXPECT_FALSE(mirror.Transport().IsActivelyPlaying());
  EXPECT_EQ(addressing.posted[CEMFView::kNoteOnMessage], kNotes);
  EXPECT_EQ(Unacknowledged(), 0);
  EXPECT_TRUE(Sounding().empty());
  EXPECT_TRUE(QueuedStems().empty());
}

TEST_F(ScorePlaybackTest, RewindStopsAndTheNextPlayStartsFromTheFirstNote)
{
  LinkMirror();
  QTest::keyClick(view, Qt::Key_Space);
  RunTo(1100);
  ASSERT_EQ(QueuedStems(), std::vector<int16_t>{addressing.notes[2].stem});
  QTest::keyClick(view, Qt::Key_Comma);
  QApplication::processEvents();
  EXPECT_FALSE(mirror.Transport().IsPlaying());
  EXPECT_TRUE(Sounding().empty());
  EXPECT_TRUE(QueuedStems().empty());
  EXPECT_EQ(Unacknowledged(), 0);

  // The play toggle a MIDI window hands to the score view.
  kv::PostWindowMessage(view, CEMFView::kCommandMessage, CEMFView::kSpaceCommand);
  QApplication::processEvents();
  EXPECT_TRUE(mirror.Transport().IsActivelyPlaying());
  RunTo(now + 100);
  EXPECT_EQ(QueuedStems(), std::vector<int16_t>{addressing.notes[0].stem});
  mirror.Transport().StopAll();
}

TEST_F(ScorePlaybackTest, HighlightsOfAnotherPartOrOfNoNoteChangeNothingButAreAcknowledged)
{
  LinkMirror();
  CEMFDoc& doc = view->Document();
  view->TogglePlayback(0);
  const ScoreNote& first = addressing.notes[0];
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
    const int before = mirror.m_nPendingUpdates;
    kv::PostWindowMessage(view, CEMFView::kNoteOnMessage, c.offset, intptr_t(c.address));
    QApplication::processEvents();
    EXPECT_TRUE(doc.PlayQueue().IsEmpty()) << c.what;
    EXPECT_EQ(mirror.m_nPendingUpdates, before - 1) << c.what;
  }
  mirror.Transport().StopAll();
}

TEST_F(ScorePlaybackTest, ThePageScanPaneMakesRoomWhilePlayingAndComesBackAfter)
{
  LinkMirror();
  // A window split into a page-scan pane and a second view of the score.
  kv::RowSplitter splitter([this](int row) -> QWidget* {
    return row == 0 ? static_cast<QWidget*>(new QLabel("scan")) : new CEMFView(view->Document());
  });
  splitter.resize(600, 500);
  splitter.show();
  ASSERT_TRUE(splitter.SplitRow(150));
  auto* lower = qobject_cast<CEMFView*>(splitter.Pane(1));
  ASSERT_NE(lower, nullptr);

  lower->TogglePlayback(1);
  EXPECT_EQ(splitter.RowCount(), 1);
  EXPECT_EQ(g_nPlaybackPaneState, 2);
  RunTo(500);
  EXPECT_EQ(splitter.RowCount(), 1);
  // The song ends; the catch-up brings the pane back at half the height.
  RunTo(3500);
  QApplication::processEvents();
  EXPECT_FALSE(mirror.Transport().IsActivelyPlaying());
  EXPECT_EQ(splitter.RowCount(), 2);
  EXPECT_EQ(g_nPlaybackPaneState, 0);
  EXPECT_EQ(Unacknowledged(), 0);
}

TEST_F(ScorePlaybackTest, TheViewScrollsToThePlayingNote)
{
  LinkMirror();
  view->SetZoomIndex(11);  // 400 %
  QApplication::processEvents();
  const QSize extent = view->DocumentExtent();
  view->ScrollToDocPoint(extent.width(), extent.height());
  view->TogglePlayback(0);
  // The first note enters a new system: the view goes to the page's left
  // edge and puts the system a staff height below the top.
  kv::PostWindowMessage(view, CEMFView::kNoteOnMessage, addressing.notes[0].note, addressing.notes[0].address);
  QApplication::processEvents();
  const QRect page = view->PageRect(0);
  EXPECT_EQ(view->ScrollOrigin().x(), page.left());
  EXPECT_LT(view->ScrollOrigin().y(), page.top() + page.height() / 2);
  const QPoint afterFirst = view->ScrollOrigin();

  // A later note of the same system beyond the right edge: the view
  // scrolls sideways only, to the note's stem.
  int index = -1;
  for (int i = 1; i < kNotes; ++i) {
    kv::PostWindowMessage(view, CEMFView::kNoteOnMessage, addressing.notes[size_t(i)].note,
                          addressing.notes[size_t(i)].address);
    QApplication::processEvents();
    if (view->ScrollOrigin().x() != afterFirst.x()) {
      index = i;
      break;
    }
  }
  ASSERT_GT(index, 0) << "no note lay beyond the right edge";
  EXPECT_EQ(view->ScrollOrigin().y(), afterFirst.y());
  EXPECT_GT(view->ScrollOrigin().x(), afterFirst.x());
  mirror.Transport().StopAll();
}

}  // namespace
