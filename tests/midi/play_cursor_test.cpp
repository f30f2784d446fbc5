/*
 * Checks the order in which a merge cursor walks the events of several tracks: straight through,
 * backward, and through the repeats, endings and jumps of the bar map. The shared song has a
 * controller at the start of bars 0 to 3 whose value is the bar number, so Play can return the
 * path taken as a string of digits. Bar records are changed first and Play is called afterwards,
 * with a new cursor for each run. The seek of a single track's cursor is checked on a song of its
 * own.
 */
#include "midi/play_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi/note_events.h"
#include "midi/song_doc.h"

namespace {

// A song of bars of 384 ticks; track 1 holds a controller (value = bar
// number) at the start of each bar, track 2 holds events on other ticks.
class PlayCursorTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    doc.m_nSongEnd = 4 * 384;
    for (int slot = 0; slot < 3; ++slot) ASSERT_EQ(Song().InsertTrack(false, slot, false, false), slot);
    for (int bar = 0; bar < 4; ++bar) AddController(1, bar * 384, 0, bar);
    // Five records for four bars of events: bar 4 starts at 1536, which is also the song end.
    for (int bar = 0; bar < 5; ++bar) {
      BAR_INFO record;
      record.start = bar * 384;
      record.length = 384;
      record.beats = 4;
      doc.m_barMap.SetAt(record);
    }
  }

  void AddController(int slot, int32_t time, int channel, int value)
  {
    CMidiControllerEvent event;
    event.m_byEntry = uint8_t(channel);
    event.m_byData1 = 7;
    event.m_byData2 = uint8_t(value);
    event.m_nTime = time;
    MidiPlacement placement;
    placement.track = Song().GetTrack(slot);
    placement.fromEarliest = false;
    ASSERT_NE(event.AddToTrack(placement), 0);
  }

  CMidiSong& Song() { return doc.m_song; }
  BAR_INFO& Bar(int index) { return *doc.m_barMap.At(index); }

  // Values of the events returned, "-" for a step that returned none.
  std::string Play(bool followRepeats, uint32_t mask = kAllChannels, int32_t loopEnd = 0x7FFFFFFF)
  {
    CMergeCursor cursor(Song(), &doc.m_barMap, 0, 126, mask, 0, 0, loopEnd, 0, 0, followRepeats);
    std::string out;
    // A step has to come before the first CurrentForward. The guard of 200 steps keeps a repeat
    // that never ends from hanging the run.
    for (int guard = 0; guard < 200 && cursor.StepForward(); ++guard) {
      CMidiEvent* event = cursor.CurrentForward();
      auto* controller = dynamic_cast<CMidiControllerEvent*>(event);
      out += controller ? std::to_string(controller->m_byData2) : "-";
    }
    return out;
  }

  MidiSongDoc doc;
  // Declared after doc, so it is made after it and destroyed before it.
  ScopedMidiDoc scope{doc};
};

TEST_F(PlayCursorTest, StraightThroughMergesTracksInTimeOrderTiesToTheLowerTrack)
{
  AddController(2, 384, 1, 7);  // same time as bar 1 on track 1
  AddController(2, 100, 2, 8);
  // Ticks 0, 100, 384, 384, 768 and 1152 give 0, 8, 1, 7, 2 and 3; at 384 track 1 comes before
  // track 2.
  EXPECT_EQ(Play(false), "081723");
  // Channel mask: channel 0 only.
  EXPECT_EQ(Play(false, 1), "0123");
}

TEST_F(PlayCursorTest, RepeatsPlayTheirPassCount)
{
  struct {
    int count;
    const char* expected;
  } cases[] = {{2, "0101-23"}, {3, "0101-01-23"}};
  for (auto c : cases) {
    // The count is the total of passes, not of extra ones: with 2, bars 0 and 1 play twice, then 2
    // and 3 follow.
    Bar(0).flags = BAR_INFO::kRepeatStart;
    Bar(0).repeatCount = uint8_t(c.count);
    Bar(1).flags = BAR_INFO::kRepeatEnd;
    std::string played = Play(true);
    // A step without an event shows as a dash. Dashes are removed on both sides, so their number
    // and place are not compared.
    played.erase(std::remove(played.begin(), played.end(), '-'), played.end());
    std::string expected = c.expected;
    expected.erase(std::remove(expected.begin(), expected.end(), '-'), expected.end());
    EXPECT_EQ(played, expected) << c.count;
  }
}

TEST_F(PlayCursorTest, FirstAndSecondEndings)
{
  Bar(0).flags = BAR_INFO::kRepeatStart;
  Bar(0).repeatCount = 2;
  Bar(1).flags = BAR_INFO::kEnding | BAR_INFO::kRepeatEnd;
  // Mask 1 stands for the first pass and mask 2 for the second, so the play is 0 1, then 0 2 with
  // bar 1 passed over, then 3.
  Bar(1).endingMask = 1;
  Bar(2).flags = BAR_INFO::kEnding | BAR_INFO::kEndingEnd;
  Bar(2).endingMask = 2;
  std::string played = Play(true);
  played.erase(std::remove(played.begin(), played.end(), '-'), played.end());
  EXPECT_EQ(played, "01023");
}

TEST_F(PlayCursorTest, JumpToTheBeginningIsTakenOnceAndItsStopMarkEndsThePlay)
{
  // A jump back to the beginning when entering bar 3; bar 2 carries the mark
  // that ends the play after the jump.
  Bar(3).jumpTarget = BAR_INFO::kTargetBeginning;
  Bar(3).stopMask = BAR_INFO::kMark1;
  // The mark has no effect on the way to the jump. Entering bar 3 jumps before its event plays,
  // and the mark then stops the play before the event of bar 2: 0 1 2, then 0 1.
  Bar(2).flags = BAR_INFO::kMark1;
  std::string played = Play(true);
  played.erase(std::remove(played.begin(), played.end(), '-'), played.end());
  EXPECT_EQ(played, "01201");

  // Without a stop mark the jump is taken once and the song plays to its end.
  Bar(3).stopMask = 0;
  played = Play(true);
  played.erase(std::remove(played.begin(), played.end(), '-'), played.end());
  EXPECT_EQ(played, "0120123");
}

TEST_F(PlayCursorTest, SteppingBackwardNeverChoosesAnEventAtTickZero)
{
  CMergeCursor cursor(Song(), nullptr, 0, 126, kAllChannels, 1000, 0, 0x7FFFFFFF, 0, 0, false);
  std::string out;
  while (CMidiEvent* event = cursor.CurrentBackward()) {
    out += std::to_string(static_cast<CMidiControllerEvent*>(event)->m_byData2);
    if (!cursor.StepBackward())
      break;
  }
  EXPECT_EQ(out, "21");  // bars 2 and 1; bar 0's event lies at tick 0
}

TEST_F(PlayCursorTest, RepeatStackRefusesASixteenthOpenRepeat)
{
  for (int i = 0; i < 5; ++i) Bar(i).repeatCount = 2;
  CMergeCursor cursor(Song(), &doc.m_barMap, 0, 126, kAllChannels, 0, 0, 0x7FFFFFFF, 0, 0, true);
  int pushed = 0;
  // The pushes go round the five bars, so one bar can be open several times. The limit is on the
  // depth, and 15 of the 20 pushes are accepted.
  for (int i = 0; i < 20; ++i) pushed += cursor.PushRepeat(i % 5);
  EXPECT_EQ(pushed, 15);
  EXPECT_EQ(cursor.m_depth, 15);
  EXPECT_EQ(cursor.AllRepeatsDone(), 0);
}

TEST_F(PlayCursorTest, LoopEndLetsNotesEndButNotStartOnIt)
{
  CMidiNoteEvent on;
  on.m_byStatus = 0x90;
  on.m_byData1 = 60;
  on.m_byData2 = 100;
  on.m_byFlags = CMidiNoteEvent::kOn;
  on.m_nTime = 384;
  CMidiNoteEvent off = on;
  off.m_byStatus = 0x80;
  off.m_byFlags = 0;
  off.m_nTime = 768;
  for (CMidiNoteEvent* note : {&on, &off}) note->LinkToTrack(*Song().GetTrack(2), false, 0);
  CMergeCursor cursor(Song(), nullptr, 2, 2, kAllChannels, 0, 0, 384, 0, 0, false);
  ASSERT_EQ(cursor.StepForward(), 1);
  EXPECT_TRUE(cursor.m_atLoopEnd);
  EXPECT_EQ(cursor.CurrentForward(), nullptr);  // a note-on at the loop end
  EXPECT_EQ(cursor.StepForward(), 0);
}

TEST(TrackCursor, SeekKeepsPreviousBeforeAndNextAtOrAfterTheTick)
{
  MidiSongDoc doc;
  ScopedMidiDoc scope(doc);
  ASSERT_EQ(doc.m_song.InsertTrack(false, 0, false, false), 0);
  CMidiTrack& track = *doc.m_song.GetTrack(0);
  for (int32_t time : {0, 100, 100, 300}) {
    CMidiControllerEvent event;
    event.m_nTime = time;
    event.m_byData2 = uint8_t(time / 10);
    MidiPlacement placement;
    placement.track = &track;
    event.AddToTrack(placement);
  }
  CTrackCursor cursor(track, 0);
  struct {
    int32_t tick;
    int32_t prev;
    bool hasPrev;
    int32_t next;
  } cases[] = {{150, 100, true, 300}, {100, 0, true, 100},
               {300, 100, true, 300}, {301, 300, true, CTrackCursor::kNoTime},
               {1, 0, true, 100},     {0, 0, false, 0}};
  for (auto c : cases) {
    cursor.Seek(c.tick, kAllChannels);
    EXPECT_EQ(cursor.HasPrevious(), c.hasPrev) << c.tick;
    // For a seek to 100 both events at 100 lie ahead and 0 is the previous time. The previous time
    // is compared only when there is a previous event.
    if (c.hasPrev) {
      EXPECT_EQ(cursor.m_prevTime, c.prev) << c.tick;
    }
    EXPECT_EQ(cursor.m_nextTime, c.next) << c.tick;
  }
  // Stepping backward from the end walks every event.
  cursor.Seek(1000, kAllChannels);
  int steps = 0;
  // The four steps include both events at 100 and the one at tick 0, which the merge cursor does
  // not choose when going backward.
  while (cursor.HasPrevious() && steps < 10) {
    cursor.StepBackward();
    ++steps;
  }
  EXPECT_EQ(steps, 4);
}

}  // namespace

namespace {

TEST_F(PlayCursorTest, AnInnerRepeatPlaysOnEachPassOfTheOuterOne)
{
  Bar(0).flags = BAR_INFO::kRepeatStart;
  Bar(0).repeatCount = 2;
  // Bar 1 opens and closes the inner repeat by itself. Its passes have to be counted anew on the
  // second outer pass, or the play would be 01120123.
  Bar(1).flags = BAR_INFO::kRepeatStart | BAR_INFO::kRepeatEnd;
  Bar(1).repeatCount = 2;
  Bar(2).flags = BAR_INFO::kRepeatEnd;
  std::string played = Play(true);
  played.erase(std::remove(played.begin(), played.end(), '-'), played.end());
  EXPECT_EQ(played, "011201123");  // A B B C, A B B C, D
}

}  // namespace

namespace {

TEST_F(PlayCursorTest, AnyBarDataEndsThePlayWithoutLeavingTheMap)
{
  // Random repeat, ending and jump data: every play must end.
  uint32_t seed = 7;
  // The fixed seed gives the same data on every run. The low 8 bits are dropped because the low
  // bits of such a generator repeat after few steps.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const uint16_t targets[] = {0,
                              1,
                              2,
                              3,
                              4,
                              9,
                              BAR_INFO::kTargetMark1,
                              BAR_INFO::kTargetMark2,
                              BAR_INFO::kTargetMark3,
                              BAR_INFO::kTargetBeginning,
                              BAR_INFO::kNoJump};
  for (int round = 0; round < 2000; ++round) {
    for (int i = 0; i < 5; ++i) {
      BAR_INFO& bar = Bar(i);
      bar.flags = uint8_t(next() & 0x7F);
      bar.repeatCount = uint8_t(next() % 5);
      bar.endingMask = next() & 0xF;
      // A jump is drawn for about one bar in three, from 11 targets. Among them are bar 9, which
      // lies outside the five-bar map, and kNoJump itself.
      bar.jumpTarget = (next() % 3) ? BAR_INFO::kNoJump : targets[next() % std::size(targets)];
      bar.jumpCondition = uint16_t(next() % 3);
      bar.stopMask = uint16_t(next() & 0x70);
    }
    CMergeCursor cursor(Song(), &doc.m_barMap, 0, 126, kAllChannels, 0, 0, 0x7FFFFFFF, 0, 0, true);
    int steps = 0;
    while (cursor.StepForward() && steps < 100000) {
      ++steps;
      // The bar may stand one place outside the map on either side: -1 before it and the bar count
      // after it.
      ASSERT_GE(cursor.m_currentBar, -1);
      ASSERT_LE(cursor.m_currentBar, doc.m_barMap.GetCount());
    }
    ASSERT_LT(steps, 100000) << round;
  }
}

}  // namespace
