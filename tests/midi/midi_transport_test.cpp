#include "midi/midi_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "midi/midi_doc.h"
#include "midi/midi_item.h"
#include "midi/score_mirror_link.h"
#include "midi/smf_builder.h"
#include "midi/song_doc.h"
#include "midi/timer_binding.h"
#include "platform/core/memory_settings.h"
#include "platform/midi/fluid_synth.h"
#include "platform/midi/timing_library.h"
#include "support/test_paths.h"
#include "support/wav_file.h"

namespace {

using namespace kv::midi;
using kvtest::Concat;
using kvtest::SmfBuilder;
using kvtest::SmfBytes;

constexpr int64_t kMs = 1'000'000;
constexpr uint32_t kWindow = 3;

// 96 ticks per quarter at 120 a minute: a quarter is 500 ms, a 4/4 bar 2 s.
// Track 1: program 5; C at 0, D at 96 (a quarter each); E at 384 (bar 1);
// the song ends at 480.
SmfBytes Song()
{
  const SmfBytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04,
                              0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00};
  const SmfBytes music = Concat({{0x00, 0xC0, 0x05},
                                 {0x00, 0x90, 60, 100},
                                 {0x60, 0x80, 60, 0},
                                 {0x00, 0x90, 62, 100},
                                 {0x60, 0x80, 62, 0},
                                 {0x81, 0x40, 0x90, 64, 100},
                                 {0x60, 0x80, 64, 0},
                                 {0x00, 0xFF, 0x2F, 0x00}});
  return SmfBuilder().Header(1, 2, 96).Track(conductor).Track(music).Bytes();
}

// n eighth notes (48 ticks apart, 24 long) after the same conductor track.
SmfBytes DenseSong(int n)
{
  const SmfBytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00};
  SmfBytes music;
  for (int i = 0; i < n; ++i) {
    const uint8_t key = uint8_t(60 + i % 12);
    music = Concat({music, {uint8_t(i == 0 ? 0 : 24), 0x90, key, 100}, {24, 0x80, key, 0}});
  }
  music = Concat({music, {0x00, 0xFF, 0x2F, 0x00}});
  return SmfBuilder().Header(1, 2, 96).Track(conductor).Track(music).Bytes();
}

struct Note {
  bool on;
  int key;
  int64_t ms;
  bool operator==(const Note&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Note& note)
{
  return out << (note.on ? "on " : "off ") << note.key << " @" << note.ms;
}

// A MIDI document with the song and its transport, and the
// timing library on a manual clock sending to a recording port.
class MidiTransportTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    devices.AddOutput("Recorder", port);
    ASSERT_EQ(doc.m_song.LoadImage(Song()), 1);
    doc.RebuildBarMap();
    ASSERT_GE(doc.m_barMap.GetCount(), 2);
    doc.Transport().SetWindow(kWindow);
  }

  // Runs the clock to ms, handing each posted message to the transport as
  // the user interface would, a millisecond at a time.
  void RunTo(int64_t ms)
  {
    for (int64_t t = clock.Nanoseconds() / kMs; t <= ms; ++t) {
      lib.RunUntil(t * kMs);
      for (const PostedMessage& posted : queue.TakeAll()) {
        ASSERT_EQ(posted.window, kWindow);
        transport.OnTimerMessage(posted.message, posted.wParam, posted.lParam);
      }
    }
  }
  // Note-ons and note-offs sent since the last call.
  std::vector<Note> Notes()
  {
    std::vector<Note> notes;
    for (const auto& entry : port.Entries()) {
      const uint32_t type = entry.message & 0xF0;
      if (type == 0x80 || type == 0x90)
        notes.push_back({type == 0x90 && (entry.message >> 16) != 0, int(entry.message >> 8 & 0x7F),
                         entry.sentNs / kMs});
    }
    port.Clear();
    return notes;
  }

  kv::MemorySettings settings;
  kv::ScopedSettings settingsScope{settings};
  RecordingPort port;
  MidiDevices devices;
  TimerMessageQueue queue;
  ManualTimerClock clock;
  RealTimeTimingLibrary lib{devices, queue, &clock};
  ScopedTimerLibrary binding{lib, devices};
  CMidDoc doc;
  ScopedMidiDoc current{doc};
  MidiTransport& transport = doc.Transport();
};

TEST_F(MidiTransportTest, PlayRunsTheSongOnScheduleAndStopsAtItsEnd)
{
  transport.OnPlay(nullptr);
  ASSERT_TRUE(transport.IsActivelyPlaying());
  // 192 ticks a second: 5 ms a tick; a 4/4 bar of 384 ticks is 2000 ms,
  // a beat 500 ms, a MIDI clock 500 / 24 = 20 ms.
  const TimerData data = lib.LastTimerData();
  EXPECT_EQ(data.tickPeriod, 5u);
  EXPECT_EQ(data.barPeriod, 2000u);
  EXPECT_EQ(data.beatPeriod, 500u);
  EXPECT_EQ(data.clockPeriod, 20u);
  EXPECT_EQ(data.startTime, 0);
  EXPECT_EQ(data.window, kWindow);
  EXPECT_EQ(data.outputMask, 1u);
  // The channel set-up went out first.
  EXPECT_EQ(doc.Channel(0).byProgram, 5);
  const auto setup = port.Messages();
  ASSERT_FALSE(setup.empty());
  EXPECT_EQ(setup[0], 0xB0u | 123u << 8);

  RunTo(3000);
  const std::vector<Note> expected = {{true, 60, 0},     {false, 60, 500},  {true, 62, 500},
                                      {false, 62, 1000}, {true, 64, 2000}, {false, 64, 2500}};
  EXPECT_EQ(Notes(), expected);
  EXPECT_FALSE(transport.IsPlaying());
  EXPECT_EQ(doc.m_nPosition, INT_MAX);
  EXPECT_EQ(doc.m_wTempo, 192);
  EXPECT_TRUE(lib.IsBufEmpty(data.buffer));  // freed
}

TEST_F(MidiTransportTest, PlayInsideABarStartsTheClockAtTheBarAndSoundsFromThePosition)
{
  doc.m_nPosition = 96;
  transport.OnPlay(nullptr);
  EXPECT_EQ(lib.LastTimerData().startTime, 0);
  RunTo(700);
  const std::vector<Note> expected = {{true, 62, 0}, {false, 62, 500}};
  EXPECT_EQ(Notes(), expected);
}

TEST_F(MidiTransportTest, PlayPauseResumeStopAndRewind)
{
  // Stop while idle primes the player at the first bar, paused.
  transport.OnStop();
  EXPECT_TRUE(transport.IsPaused());
  EXPECT_EQ(transport.CanPlay(), 1);
  RunTo(1000);
  EXPECT_TRUE(Notes().empty());

  // Play while paused resumes.
  transport.OnPlay(nullptr);
  EXPECT_TRUE(transport.IsActivelyPlaying());
  RunTo(1700);
  EXPECT_EQ(Notes().size(), 3u);  // C on and off, D on
  // OnPlayPause while playing does nothing; Play while playing pauses.
  transport.OnPlayPause(nullptr, 0);
  EXPECT_TRUE(transport.IsActivelyPlaying());
  transport.OnPlay(nullptr);
  EXPECT_TRUE(transport.IsPaused());
  const std::vector<Note> silenced = {{false, 62, 1700}};
  EXPECT_EQ(Notes(), silenced);
  RunTo(5000);
  EXPECT_TRUE(Notes().empty());
  // Resumed, the song goes on where it stopped: D's own note-off is not
  // sent again, E comes 1300 ms after the resume.
  transport.OnPlayPause(nullptr, 0);
  RunTo(7000);
  const std::vector<Note> rest = {{true, 64, 6300}, {false, 64, 6800}};
  EXPECT_EQ(Notes(), rest);
  EXPECT_FALSE(transport.IsPlaying());

  // Rewind primes at the first bar; Stop while paused stops.
  transport.RestartPlayback();
  EXPECT_TRUE(transport.IsPaused());
  transport.OnStop();
  EXPECT_FALSE(transport.IsPlaying());
  EXPECT_EQ(transport.IsBusy(), 0);
}

TEST_F(MidiTransportTest, WithLoopOnTheSongStartsAgainAtTheLoopStart)
{
  EXPECT_EQ(transport.ToggleLoop(), 1);
  doc.m_nLoopStart = 384;
  transport.OnPlay(nullptr);
  EXPECT_EQ(lib.LastTimerData().startTime, 384);
  RunTo(1200);
  const auto notes = Notes();
  // E on at 0 and off at 500, then again from the loop start.
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(notes[0], (Note{true, 64, 0}));
  EXPECT_EQ(notes[1], (Note{false, 64, 500}));
  EXPECT_EQ(notes[2].key, 64);
  EXPECT_TRUE(notes[2].on);
  EXPECT_LE(notes[2].ms, 502);
  EXPECT_TRUE(transport.IsActivelyPlaying());
  transport.StopPlayback();
  EXPECT_FALSE(transport.IsPlaying());
}

TEST_F(MidiTransportTest, RepeatsPlayAgainOnSchedule)
{
  doc.m_barMap.At(0)->flags = BAR_INFO::kRepeatStart;
  doc.m_barMap.At(0)->repeatCount = 2;
  doc.m_barMap.At(1)->flags = BAR_INFO::kRepeatEnd;
  transport.OnPlay(nullptr);
  RunTo(7000);
  std::vector<Note> ons;
  for (const Note& note : Notes())
    if (note.on)
      ons.push_back(note);
  const std::vector<Note> expected = {{true, 60, 0},    {true, 62, 500},  {true, 64, 2000},
                                      {true, 60, 4000}, {true, 62, 4500}, {true, 64, 6000}};
  EXPECT_EQ(ons, expected);
}

TEST_F(MidiTransportTest, JumpToStaysWithinTheLoopAndKeepsAPausedPlayerPaused)
{
  doc.m_nLoopStart = 96;
  transport.RestartPlayback();  // primed at the loop start
  ASSERT_TRUE(transport.IsPaused());
  transport.m_Player.JumpTo(50);  // before the loop start: nothing
  EXPECT_EQ(lib.CurrentTick(), 96);
  transport.m_Player.JumpTo(384);
  EXPECT_TRUE(transport.IsPaused());
  EXPECT_EQ(lib.CurrentTick(), 384);
  transport.OnPlay(nullptr);
  RunTo(100);
  const std::vector<Note> expected = {{true, 64, 0}};
  EXPECT_EQ(Notes(), expected);
}

TEST_F(MidiTransportTest, AFullBufferTakesNothingMoreAndStillHasSomethingToPlay)
{
  transport.OnStop();  // primed
  const uint32_t buffer = transport.m_Player.m_hBuffer;
  TimerBufferRecord filler;
  filler.time = 1;
  filler.messageForward = filler.messageBackward = kNopMessage;
  while (!lib.IsBufFull(buffer)) lib.PutEvent(buffer, &filler);
  TimerBufferRecord before;
  ASSERT_EQ(lib.GetLastPutEvent(buffer, &before), 1);
  EXPECT_EQ(transport.m_Player.FillBuffer(), 1);
  TimerBufferRecord after;
  ASSERT_EQ(lib.GetLastPutEvent(buffer, &after), 1);
  EXPECT_EQ(after.time, before.time);
  EXPECT_EQ(after.idForward, before.idForward);
}

// The score view of a mirror: it keeps the highlight messages posted to it
// and acknowledges them only when told to. Every event stands for a score
// note (its index as the record offset).
class ScoreView : public MidiDocOutput, public ScoreMirrorLink {
 public:
  ScoreView() : m_previous(MidiSetDocOutput(this)), m_previousLink(InstallScoreMirrorLink(this)) {}
  ~ScoreView() override
  {
    InstallScoreMirrorLink(m_previousLink);
    MidiSetDocOutput(m_previous);
  }
  CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer*, ScoreBuffer*) override { return nullptr; }
  bool FindEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address) override
  {
    recordOffset = event.m_wIndex;
    address = 0;
    return true;
  }
  void SendMessage(uint32_t code, uint32_t value) override { TimerLib()->MidiMessage(code, value); }
  void PostToView(void* window, uint32_t message, uint32_t /*wParam*/, int32_t /*lParam*/) override
  {
    EXPECT_EQ(window, this);
    posted.push_back(message);
  }
  std::vector<uint32_t> posted;

 private:
  MidiDocOutput* m_previous;
  ScoreMirrorLink* m_previousLink;
};

TEST_F(MidiTransportTest, AMirrorsHighlightsStopAtFortyPendingAndResumeWhenTheViewCatchesUp)
{
  ScoreView view;
  doc.m_song.Clear();
  ASSERT_EQ(doc.m_song.LoadImage(DenseSong(40)), 1);
  doc.RebuildBarMap();
  int score = 0;
  doc.m_pScore = &score;
  doc.m_hHighlightWnd = &view;

  // 250 ms a note: by 5.9 s, 24 notes were taken, and the view handled none.
  transport.OnPlay(nullptr);
  RunTo(5900);
  ASSERT_EQ(view.posted.size(), 41u);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(view.posted[i], i % 2 ? 0x602u : 0x601u) << i;
  EXPECT_EQ(view.posted[40], 0x605u);
  // The catch-up is pending like the highlights: the view acknowledges it.
  EXPECT_EQ(doc.m_nPendingUpdates, 41);

  // Catching up to 20 pending lets the rest through while the view keeps
  // up; the end clears.
  for (int i = 0; i < 20; ++i) doc.DecPendingUpdates();
  EXPECT_EQ(doc.m_bPostUpdates, 0);
  doc.DecPendingUpdates();
  EXPECT_EQ(doc.m_bPostUpdates, 1);
  view.posted.clear();
  for (int64_t ms = 5910; ms <= 11000; ms += 10) {
    RunTo(ms);
    while (doc.m_nPendingUpdates > 0) doc.DecPendingUpdates();
  }
  EXPECT_FALSE(transport.IsPlaying());
  // 16 notes were left; each sends a note-on and a note-off highlight.
  ASSERT_EQ(view.posted.size(), 33u);
  EXPECT_EQ(std::count(view.posted.begin(), view.posted.end(), 0x601u), 16);
  EXPECT_EQ(std::count(view.posted.begin(), view.posted.end(), 0x602u), 16);
  EXPECT_EQ(view.posted.back(), 0x605u);
  doc.m_pScore = nullptr;
  doc.m_hHighlightWnd = nullptr;
}

TEST_F(MidiTransportTest, TimingLibraryReportsUpdateTheDocument)
{
  // Tempo: 500000 microseconds at time base 384 gives 192 ticks a second;
  // with the time base following, 192 ticks a second give 384.
  doc.m_wCurTimeBase = 384;
  transport.OnTimerMessage(kMsgTempoPlayed, kTempoPlayed, 500000);
  EXPECT_EQ(doc.m_wCurTempo, 192);
  doc.m_bTimeBaseFollowsTempo = 1;
  doc.m_wCurTimeBase = 0;
  transport.OnTimerMessage(kMsgTempoPlayed, kTempoPlayed, 500000);
  EXPECT_EQ(doc.m_wCurTimeBase, 384);
  transport.OnTimerMessage(kMsgTempoPlayed, kTimeSignaturePlayed, 3 << 16 | 3 << 8);
  EXPECT_EQ(doc.m_nCurNumerator, 3);
  EXPECT_EQ(doc.m_nCurDenomPower, 3);
  doc.m_wCurTempo = 77;
  transport.OnTimerMessage(kMsgTempoPlayed, 0x300, 500000);
  EXPECT_EQ(doc.m_wCurTempo, 77);

  // A program for key 0x023 after 0x510 announced key 0x011 lands in 0x011;
  // the next report without an announcement uses its own key.
  transport.OnTimerMessage(kMsgPendingChannel, 0x011, 0);
  transport.OnTimerMessage(kMsgProgramPlayed, 0x023 << 8 | 5, 1234);
  EXPECT_EQ(doc.Channel(0x011).byProgram, 5);
  EXPECT_EQ(doc.Channel(0x023).byProgram, 255);
  EXPECT_EQ(doc.m_nPosition, 1234);
  transport.OnTimerMessage(kMsgVolumePlayed, 0x023 << 8 | 90, 1300);
  EXPECT_EQ(doc.Channel(0x023).byVolume, 90);
  transport.OnTimerMessage(kMsgPanPlayed, 0x023 << 8 | 20, 1400);
  EXPECT_EQ(doc.Channel(0x023).byPan, 20);

  // Position reports count only while playing; a negative one is 0.
  transport.OnTimerMessage(WM_PERIOD, 0, 500);
  EXPECT_EQ(doc.m_nPosition, 1400);
  doc.m_nPosition = INT_MAX;
  transport.OnStop();  // primed at the first bar
  ASSERT_TRUE(transport.IsPaused());
  transport.OnTimerMessage(WM_PERIOD, 0, -20);
  EXPECT_EQ(doc.m_nPosition, 0);
  transport.OnTimerMessage(WM_PERIOD, 0, 700);
  EXPECT_EQ(doc.m_nPosition, 700);
}

TEST_F(MidiTransportTest, RecordModeWithoutRecordingCannotPlay)
{
  transport.m_bRecordMode = 1;
  EXPECT_EQ(transport.CanPlay(), 0);
  transport.TogglePlay(0);
  EXPECT_FALSE(transport.IsPlaying());
  // Stop leaves the record mode and leaves playback alone.
  transport.OnStop();
  EXPECT_EQ(transport.m_bRecordMode, 0);
  EXPECT_FALSE(transport.IsPlaying());
}

TEST(MidiPlayerProfile, TheOutputMaskComesFromOutDevsAndTheMapperStandsAlone)
{
  const struct {
    int stored;
    bool present;
    uint32_t mask;
  } cases[] = {{6, true, 6}, {7, true, 1}, {0, true, 1}, {1, true, 1}, {0, false, 1}, {0x40, true, 0x40}};
  for (const auto& c : cases) {
    kv::MemorySettings settings;
    kv::ScopedSettings scope(settings);
    if (c.present)
      settings.WriteInt("Midi Devs", "OutDevs", c.stored);
    EXPECT_EQ(PlayerOutputMaskFromProfile(), c.mask) << c.stored;
  }
}

}  // namespace

namespace {

TEST_F(MidiTransportTest, ThePlayedSongRendersThroughTheSynthesizerToAWavFileOfItsLength)
{
  if (!std::filesystem::is_regular_file(kDefaultSoundFont))
    GTEST_SKIP() << "no General MIDI sound font";
  transport.OnPlay(nullptr);
  RunTo(3000);
  ASSERT_FALSE(transport.IsPlaying());
  // What the recording port heard, at the moments it heard it.
  std::vector<TimedMessage> played;
  for (const auto& entry : port.Entries()) played.push_back({double(entry.sentNs) / 1e9, entry.message});
  ASSERT_EQ(played.back().seconds, 2.5);

  std::string error;
  std::string status;
  auto synth = FluidSynthPort::Create({kDefaultSoundFont, false, 44100}, &error, &status);
  ASSERT_TRUE(synth) << error;
  kvtest::ScratchDir scratch;
  ASSERT_TRUE(synth->RenderToWavFile(played, 0.5, scratch / "song.wav", &error)) << error;
  const kvtest::WavSamples wav = kvtest::ReadWav(scratch / "song.wav");
  ASSERT_EQ(wav.channels, 2);
  EXPECT_NEAR(wav.Seconds(), 3.0, 0.01);
  EXPECT_GT(wav.Peak(0.0, 1.0), 300) << "C and D are silent";
  EXPECT_GT(wav.Peak(2.0, 2.5), 300) << "E is silent";
}

}  // namespace

namespace {

// A document whose highlight lets the next message through while it runs,
// as a handler that shows a window would.
class ReentrantDoc : public CMidDoc {
 public:
  void HighlightTakenEvent(CMidiEvent& event, uint32_t /*wParam*/) override
  {
    ++highlights;
    // The same event reported again, in the middle of this handler.
    if (transport && highlights == 1)
      transport->OnTimerMessage(WM_TAKENEVENT, 0, int32_t(uint32_t(event.m_chTrack) << 24 | event.m_wIndex));
  }
  MidiTransport* transport = nullptr;
  int highlights = 0;
};

TEST_F(MidiTransportTest, AMessageArrivingDuringAHandlerIsHandledAfterItNotDropped)
{
  ReentrantDoc reentrant;
  ScopedMidiDoc nestedCurrent(reentrant);
  ASSERT_EQ(reentrant.m_song.LoadImage(Song()), 1);
  reentrant.RebuildBarMap();
  MidiTransport& nested = reentrant.Transport();
  nested.SetWindow(kWindow);
  reentrant.transport = &nested;
  nested.OnPlay(nullptr);
  for (int64_t t = 0; t <= 3000; ++t) {
    lib.RunUntil(t * kMs);
    for (const PostedMessage& posted : queue.TakeAll())
      nested.OnTimerMessage(posted.message, posted.wParam, posted.lParam);
  }
  // Every note event was highlighted, the nested report too, and the song
  // ran to its end.
  EXPECT_EQ(reentrant.highlights, 7);
  EXPECT_FALSE(nested.IsPlaying());
}

}  // namespace
