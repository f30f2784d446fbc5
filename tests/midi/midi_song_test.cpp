/*
 * Checks how a song keeps its tracks, undo records, selection and tempo changes. The fixture makes
 * one document current for each test, and the tests work on the song inside it. The undo tests
 * share a pattern: build a track, commit so that the undo list is empty, change something, then
 * undo and compare text dumps, track counts or event values with the earlier state.
 */
#include "midi/midi_song.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi/play_cursor.h"
#include "midi/song_doc.h"
#include "tests/midi/song_dump.h"

namespace {

class MidiSongTest : public ::testing::Test {
 protected:
  void SetUp() override { doc.m_bUndoEnabled = 1; }

  // Builds the event on the stack, adds it, and looks up the track's own event by the returned
  // index, because the local one dies on return. Index zero means nothing was added and gives
  // null.
  CMidiControllerEvent* AddController(int slot, int32_t time, int value, int channel = 0, int number = 7)
  {
    CMidiControllerEvent event;
    event.m_byEntry = uint8_t(channel);
    event.m_byData1 = uint8_t(number);
    event.m_byData2 = uint8_t(value);
    event.m_nTime = time;
    MidiPlacement placement;
    placement.track = Song().GetTrack(slot);
    uint16_t index = event.AddToTrack(placement);
    return index ? static_cast<CMidiControllerEvent*>(Song().GetTrack(slot)->GetEvent(index)) : nullptr;
  }

  CMidiSong& Song() { return doc.m_song; }
  CMidiUndoList& Undo() { return Song().m_undo; }

  MidiSongDoc doc;
  // Declared after the document, so it binds to a finished document and is released before that
  // document is destroyed.
  ScopedMidiDoc scope{doc};
};

TEST_F(MidiSongTest, SlotsAndDisplayNumbers)
{
  ASSERT_EQ(Song().InsertTrack(false, 0, false, false), 0);
  // Slot 1 stays empty. CountTracks, GetTrackAt and the display number go by occupied slots, so
  // slot 2 is the second track, at position 1.
  ASSERT_EQ(Song().InsertTrack(false, 2, false, false), 2);
  EXPECT_EQ(Song().CountTracks(), 2);
  EXPECT_EQ(Song().GetTrackAt(1), Song().GetTrack(2));
  EXPECT_EQ(Song().LastTrack(), 2);
  EXPECT_EQ(Song().NextTrack(0), 2);
  EXPECT_EQ(Song().GetDisplayNumber(2), 1);
  // An occupied slot is returned at once.
  EXPECT_EQ(Song().InsertTrack(false, 2, false, false), 2);
  EXPECT_EQ(Song().CountTracks(), 2);

  ASSERT_EQ(Song().InsertTrack(false, 1, false, false), 1);
  EXPECT_EQ(Song().GetDisplayNumber(0), 0);
  EXPECT_EQ(Song().GetDisplayNumber(2), 2);

  ASSERT_EQ(Song().DeleteTrack(2, false, false), 2);
  EXPECT_EQ(Song().NextTrack(1), CMidiSong::kNoTrack);
  EXPECT_EQ(Song().SlotCount(), 2);
  EXPECT_EQ(Song().DeleteTrack(5, false, false), CMidiSong::kNoTrack);
  // Appending fills the next slot; number 127 stays "no track".
  for (int i = 0; i < 200; ++i) Song().InsertTrack(false, CMidiSong::kNoTrack, false, false);
  // Slots 0 and 1 were taken already, so 125 of the 200 calls add a track, up to slot 126, and the
  // other 75 add nothing.
  EXPECT_EQ(Song().CountTracks(), 127);
  EXPECT_EQ(Song().InsertTrack(false, CMidiSong::kNoTrack, false, false), CMidiSong::kNoTrack);
}

TEST_F(MidiSongTest, ExtraTracksHaveNegativeNumbers)
{
  EXPECT_EQ(Song().CreateExtraTrack(true, 2), 2);
  CMidiTrack* extra = Song().GetTrack(-2);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->m_chNumber, -2);
  EXPECT_EQ(Song().GetTrack(-1), nullptr);
  EXPECT_EQ(kvtest::DumpTrack(*extra), (std::vector<std::string>{"0 FF 59 [ 00 00 ]", "0 FF 2F [ ]"}));
  EXPECT_EQ(Song().DeleteExtraTrack(2), 2);
  EXPECT_EQ(Song().ExtraTrackCount(), 0);
  EXPECT_EQ(Song().DeleteExtraTrack(2), CMidiSong::kNoTrack);
}

TEST_F(MidiSongTest, DeletingATrackIsUndoneWithAllItsEventsAndRedoneAgain)
{
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  ASSERT_EQ(Song().InsertTrack(true, 1, false, false), 1);
  AddController(1, 96, 10);
  AddController(1, 192, 20);
  // Commit clears the records left by the setup, so the group undone below is the deletion alone.
  Undo().Commit();
  const auto before = kvtest::DumpTrack(*Song().GetTrack(1));

  ASSERT_EQ(Song().DeleteTrack(1, true, true), 1);
  EXPECT_EQ(Song().CountTracks(), 1);
  ASSERT_EQ(Undo().UndoGroup(&Song().m_redo), 1);
  ASSERT_NE(Song().GetTrack(1), nullptr);
  EXPECT_EQ(kvtest::DumpTrack(*Song().GetTrack(1)), before);
  EXPECT_TRUE(Undo().IsEmpty());

  // The redo list deletes it again.
  ASSERT_EQ(Song().m_redo.UndoGroup(nullptr), 1);
  EXPECT_EQ(Song().GetTrack(1), nullptr);
}

TEST_F(MidiSongTest, InsertingATrackIsUndone)
{
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  Undo().Commit();
  ASSERT_EQ(Song().InsertTrack(true, CMidiSong::kNoTrack, true, true), 1);
  ASSERT_EQ(Undo().UndoGroup(nullptr), 1);
  EXPECT_EQ(Song().CountTracks(), 1);
  EXPECT_TRUE(Undo().IsEmpty());
}

TEST_F(MidiSongTest, UndoGroupRestoresModificationsInReverseOrder)
{
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  CMidiControllerEvent* event = AddController(0, 96, 1);
  ASSERT_NE(event, nullptr);
  Undo().Commit();

  // A group is recorded end first and begin last, because undo walks from the newest record back
  // and so meets the begin before the end.
  MidiUndoAddGroupEnd(nullptr, 0);
  // The record has to be made before the change, since it keeps the old value: this one holds 1
  // and the next holds 2.
  event->UndoRecordModify(nullptr);
  event->m_byData2 = 2;
  event->UndoRecordModify(nullptr);
  event->m_byData2 = 3;
  MidiUndoAddGroupBegin(nullptr, 0);
  EXPECT_EQ(Undo().GetCount(), 4);

  // Newest first, the value goes from 3 to 2 to 1. In the opposite order it would end at 2.
  ASSERT_EQ(Undo().UndoGroup(&Song().m_redo), 1);
  EXPECT_EQ(event->m_byData2, 1);
  EXPECT_TRUE(Undo().IsEmpty());
  EXPECT_EQ(Undo().LastChanges().modified.size(), 2u);
  // Redo gives the newest value back.
  ASSERT_EQ(Song().m_redo.UndoGroup(nullptr), 1);
  EXPECT_EQ(event->m_byData2, 3);
}

TEST_F(MidiSongTest, NestedGroupsAreOneStepAndEmptyGroupsVanish)
{
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  CMidiControllerEvent* event = AddController(0, 96, 1);
  Undo().Commit();

  // An empty group leaves nothing behind.
  MidiUndoAddGroupEnd(nullptr, 0);
  MidiUndoAddGroupBegin(nullptr, 0);
  EXPECT_TRUE(Undo().IsEmpty());
  EXPECT_EQ(Undo().UndoGroup(nullptr), 0);

  // A single record outside any group is one step.
  event->UndoRecordModify(nullptr);
  event->m_byData2 = 5;

  // Two nested groups inside an outer one.
  MidiUndoAddGroupEnd(nullptr, 0);
  // This opens the first inner group. The begin after the change to 6 closes only that one; the
  // outer group stays open until the last begin.
  MidiUndoAddGroupEnd(nullptr, 0);
  event->UndoRecordModify(nullptr);
  event->m_byData2 = 6;
  MidiUndoAddGroupBegin(nullptr, 0);
  MidiUndoAddGroupEnd(nullptr, 0);
  event->UndoRecordModify(nullptr);
  event->m_byData2 = 7;
  MidiUndoAddGroupBegin(nullptr, 0);
  MidiUndoAddGroupBegin(nullptr, 0);

  ASSERT_EQ(Undo().UndoGroup(nullptr), 1);
  EXPECT_EQ(event->m_byData2, 5);
  EXPECT_EQ(Undo().GetCount(), 1);
  ASSERT_EQ(Undo().UndoGroup(nullptr), 1);
  EXPECT_EQ(event->m_byData2, 1);
  EXPECT_TRUE(Undo().IsEmpty());
}

TEST_F(MidiSongTest, UndoOfInsertedAndRemovedEvents)
{
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  CMidiTrack& track = *Song().GetTrack(0);
  AddController(0, 96, 1);
  Undo().Commit();
  const auto before = kvtest::DumpTrack(track);

  MidiUndoAddGroupEnd(nullptr, 0);
  AddController(0, 48, 9);
  // The tail is the earliest event, here the key signature at 0, so its neighbour is the next in
  // time: the new controller at 48, ahead of the one at 96.
  CMidiEvent* first = track.GetEvent(track.Events().PrevIndex(track.Events().TailIndex()));
  ASSERT_NE(first, nullptr);
  MidiUndoAddGroupBegin(nullptr, 0);
  ASSERT_EQ(Undo().UndoGroup(nullptr), 1);
  EXPECT_EQ(kvtest::DumpTrack(track), before);

  // Removing an event keeps it in the undo list; undo puts it back.
  CMidiEvent* removed = track.GetEvent(track.Events().PrevIndex(track.Events().TailIndex()));
  ASSERT_NE(removed, nullptr);
  MidiUndoAddGroupEnd(nullptr, 0);
  EXPECT_EQ(removed->RemoveFromTrack(&track, false, nullptr), 1);
  MidiUndoAddGroupBegin(nullptr, 0);
  EXPECT_NE(kvtest::DumpTrack(track), before);
  ASSERT_EQ(Undo().UndoGroup(nullptr), 1);
  EXPECT_EQ(kvtest::DumpTrack(track), before);
}

TEST_F(MidiSongTest, ProgramAndControllerInForceForAKey)
{
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  ASSERT_EQ(Song().InsertTrack(true, 1, false, false), 1);
  for (int slot : {0, 1}) {
    // A note makes the channel entry used.
    CMidiTrack& track = *Song().GetTrack(slot);
    track.AddEntryUser(3, true);
  }
  auto program = [&](int slot, int32_t time, int value) {
    CMidiProgramEvent event;
    event.m_byEntry = 3;
    event.m_byData1 = uint8_t(value);
    event.m_nTime = time;
    MidiPlacement placement;
    placement.track = Song().GetTrack(slot);
    event.AddToTrack(placement);
  };
  program(0, 100, 5);
  program(1, 200, 6);
  program(1, 400, 7);
  // The search spans the tracks and takes the latest program at or before the time. At 300 that is
  // 6, set at 200 in track 1; 7 comes later.
  auto* found = Song().FindProgram(3, 300);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(dynamic_cast<CMidiChannelEvent*>(found)->m_byData1, 6);
  EXPECT_EQ(Song().FindProgram(3, 50), nullptr);
  EXPECT_EQ(Song().FindProgram(4, 300), nullptr);
  // The arguments are slot 0, time 10, value 99, channel 3 and controller 7; the value comes
  // before the channel.
  AddController(0, 10, 99, 3, 7);
  auto* volume = Song().FindController(3, 7, 300);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(dynamic_cast<CMidiChannelEvent*>(volume)->m_byData2, 99);
  EXPECT_EQ(Song().FindController(3, 10, 300), nullptr);
}

TEST_F(MidiSongTest, SelectionRangeSelectsTheEventsOfTheSelectedTracksInIt)
{
  doc.m_bUndoEnabled = 0;
  ASSERT_EQ(Song().InsertTrack(true, 0, false, false), 0);
  ASSERT_EQ(Song().InsertTrack(true, 1, false, false), 1);
  for (int32_t time : {50, 100, 300, 500, 600}) AddController(0, time, time / 10);
  AddController(1, 200, 1);
  doc.DropSelection();

  Song().SetSelectionRange(500, 100, kAllChannels);
  EXPECT_EQ(doc.m_nRangeStart, 100);
  EXPECT_EQ(doc.m_nRangeEnd, 500);
  // No track was selected: all are, and their events from 100 up to (not
  // at) 500: 100 and 300 of track 0, 200 of track 1.
  EXPECT_EQ(Song().GetTrackFlags(0) & CMidiSong::kTrackSelected, CMidiSong::kTrackSelected);
  EXPECT_EQ(doc.SelectionCount(), 3);

  doc.DropSelection();
  // DropSelection lets go of the events but leaves the track flags, so track 0 is still selected.
  // With one track selected the range does not fall back to all tracks, and the event at 200 in
  // track 1 stays out.
  Song().SetSelected(1, false);
  Song().SetSelectionRange(0, 250, kAllChannels);
  EXPECT_EQ(doc.SelectionCount(), 3);  // track 0 only: its key signature at 0, 50 and 100

  Song().ClearSelection();
  EXPECT_EQ(doc.m_nRangeStart, 0);
  EXPECT_EQ(doc.m_nRangeEnd, 0);
  EXPECT_EQ(doc.SelectionCount(), 0);
  EXPECT_EQ(Song().GetTrackFlags(0) & CMidiSong::kTrackSelected, 0);
}

TEST_F(MidiSongTest, ConductorEventsAndTheBarMapBuiltFromThem)
{
  ASSERT_EQ(Song().NewSong(), 1);
  EXPECT_EQ(Song().CountTracks(), 2);
  EXPECT_EQ(Song().m_header.m_wFormat, 1);
  EXPECT_TRUE(Undo().IsEmpty());
  EXPECT_EQ(Song().GetTempoAt(0), 500000u);

  // The denominator is given as a power of two, so 6 and 3 mean 6/8. The two zeros are filled in:
  // the stored event holds 48 and 8.
  Song().SetTimeSignature(6, 3, 0, 0, 768);
  const CMidiTrack& conductor = *Song().GetTrack(0);
  auto lines = kvtest::DumpTrack(conductor);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "768 FF 58 [ 06 03 30 08 ]"), lines.end());
  int n = 0, p = 0, c = 0, t = 0;
  Song().GetTimeSignatureAt(&n, &p, &c, &t, 800);
  EXPECT_EQ((std::vector<int>{n, p, c, t}), (std::vector<int>{6, 3, 48, 8}));
  Song().GetTimeSignatureAt(&n, &p, nullptr, nullptr, 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(p, 2);

  // A tempo event has three data bytes, so 0xFFFFFF is the largest tempo. One more is refused with
  // 0xFFFF.
  EXPECT_EQ(Song().SetTempo(0x1000000, 0), 0xFFFF);
  ASSERT_NE(Song().SetTempo(1000000, 1536), 0xFFFF);
  EXPECT_EQ(Song().GetTempoAt(1535), 500000u);
  EXPECT_EQ(Song().GetTempoAt(1536), 1000000u);

  Song().LocateTempo(0, 500000, 0, 0);
  // Half a second per quarter note of 96 ticks gives 192 ticks a second. The slower tempo from
  // 1536 halves that.
  EXPECT_EQ(Song().m_curTickRate, 192u);
  Song().LocateTempo(2000, 0, 0, 0);
  EXPECT_EQ(Song().m_curTickRate, 96u);
  EXPECT_EQ(Song().m_curNumerator, 6);

  // Bars: two of 4/4 (384), then 6/8 (288) from 768; slower from 1536.
  doc.m_nSongEnd = 2000;
  // Each bar takes the tempo in force at its start, so the bar from 1344 to 1632 keeps 192
  // although the tempo changes inside it. The map also runs one bar past the one that contains the
  // song end.
  ASSERT_EQ(Song().BuildBarMap(doc.m_barMap), 1);
  struct {
    int32_t start;
    uint32_t length;
    uint32_t rate;
  } expected[] = {{0, 384, 192},    {384, 384, 192}, {768, 288, 192}, {1056, 288, 192},
                  {1344, 288, 192}, {1632, 288, 96}, {1920, 288, 96}, {2208, 288, 96}};
  ASSERT_EQ(doc.m_barMap.GetCount(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(doc.m_barMap.GetBarStart(i), expected[i].start) << i;
    EXPECT_EQ(doc.m_barMap.GetBarLength(i), expected[i].length) << i;
    EXPECT_EQ(doc.m_barMap.GetBar(i).tickRate, expected[i].rate) << i;
  }
}

}  // namespace
