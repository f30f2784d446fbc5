// Events read from a file are kept compact in their track's nodes until
// someone asks for one; the object made then is the event.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/note_events.h"
#include "midi/play_cursor.h"
#include "midi/song_doc.h"
#include "support/recording_questions.h"
#include "tests/midi/smf_builder.h"
#include "tests/midi/song_dump.h"

namespace {

using kvtest::SmfBuilder;
using kvtest::SmfBytes;

// Conductor: tempo, a volume controller, 3/4, end. Music: a note struck
// again over itself with one note-off (the first closes at the second
// strike with a note-off of its own), a program change, a pitch wheel.
SmfBytes StruckAgainFile()
{
  const SmfBytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xB0, 0x07, 0x64, 0x00,
                              0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00};
  const SmfBytes music = {0x00, 0x91, 0x3C, 0x40, 0x60, 0x3C, 0x41, 0x60, 0x81, 0x3C, 0x40,
                          0x00, 0xC1, 0x05, 0x10, 0xE1, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  return SmfBuilder().Header(1, 2, 96).Track(conductor).Track(music).Bytes();
}

class CompactEventsTest : public ::testing::Test {
 protected:
  int Load(const SmfBytes& bytes)
  {
    scope.reset();
    doc = std::make_unique<MidiSongDoc>();
    scope = std::make_unique<ScopedMidiDoc>(*doc);
    return doc->m_song.LoadImage(bytes);
  }
  SmfBytes Save(int mode)
  {
    SmfBytes out;
    EXPECT_TRUE(doc->m_song.SaveImage(out, mode));
    return out;
  }
  CMidiTrack& Track(int slot) { return *doc->m_song.GetTrack(slot); }

  // The node indices of a track, earliest first, read without making
  // objects.
  static std::vector<uint16_t> Indices(const CMidiTrack& track)
  {
    std::vector<uint16_t> indices;
    for (uint16_t at = track.Events().TailIndex(); at != 0; at = track.Events().PrevIndex(at))
      indices.push_back(at);
    return indices;
  }

  void TearDown() override
  {
    scope.reset();
    doc.reset();
  }

  kvtest::QuestionsRecorder questions;
  std::unique_ptr<MidiSongDoc> doc;
  std::unique_ptr<ScopedMidiDoc> scope;
};

TEST_F(CompactEventsTest, ReadEventsStayCompactUntilAskedForAndTheObjectMadeThenIsTheEvent)
{
  ASSERT_EQ(Load(StruckAgainFile()), 1);
  EXPECT_TRUE(questions.shown.empty());
  // The bar map found the 3/4 without making the conductor's controller an
  // object; the used entries are read from the compact entries too.
  EXPECT_EQ(doc->m_barMap.GetCount(), 2);  // bars of 288 ticks over 192 ticks and one more
  EXPECT_EQ(Track(1).GetUsedEntries(), 1u << 1);
  EXPECT_EQ(Track(0).GetUsedEntries(), 1u << 0);
  const std::vector<uint16_t> head = Indices(Track(0));
  ASSERT_EQ(head.size(), 4u);
  EXPECT_TRUE(Track(0).IsCompact(head[1]));
  EXPECT_FALSE(Track(0).IsCompact(head[0]));  // meta events are objects

  // Earliest first: on 0, closing off 96, strike 96, off 192, program 192,
  // wheel 208, end.
  const std::vector<uint16_t> at = Indices(Track(1));
  ASSERT_EQ(at.size(), 7u);
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(Track(1).IsCompact(at[i])) << i;
  EXPECT_FALSE(Track(1).IsCompact(at[6]));

  // Asking for the strike makes it and its note-off objects, linked.
  CMidiEvent* strike = Track(1).GetEvent(at[2]);
  ASSERT_NE(strike, nullptr);
  ASSERT_TRUE(strike->IsNote());
  EXPECT_FALSE(Track(1).IsCompact(at[2]));
  EXPECT_FALSE(Track(1).IsCompact(at[3]));
  EXPECT_TRUE(Track(1).IsCompact(at[0]));
  EXPECT_TRUE(Track(1).IsCompact(at[1]));
  EXPECT_EQ(strike->m_wIndex, at[2]);
  EXPECT_EQ(strike->m_chTrack, 1);
  EXPECT_EQ(strike->GetAbsoluteTime(), 96);
  EXPECT_EQ(strike->GetChannel(), 1);
  EXPECT_EQ(strike->GetKey(), 0x3C);
  EXPECT_EQ(strike->GetVelocity(), 0x41);
  EXPECT_EQ(strike->GetBaseVelocity(), 120);
  EXPECT_TRUE(strike->IsNoteOn());
  CMidiEvent* off = strike->GetPartner();
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off, Track(1).GetEvent(at[3]));
  EXPECT_EQ(off->GetPartner(), strike);
  EXPECT_EQ(off->GetAbsoluteTime(), 192);
  EXPECT_TRUE(off->IsNoteOff());
  EXPECT_EQ(strike->GetLength(), 96);

  // The first note pairs with the closing note-off the reader added.
  CMidiEvent* first = Track(1).GetEvent(at[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GetPartner(), nullptr);
  EXPECT_EQ(first->GetPartner()->m_wIndex, at[1]);
  EXPECT_EQ(first->GetPartner()->GetVelocity(), 0x40);
  EXPECT_EQ(Track(1).GetEvent(at[4])->IsProgramChange(), 1);

  // The object is the event from now on: an edit is what is saved.
  static_cast<CMidiNoteEvent*>(strike)->m_byData2 = 0x22;
  ASSERT_EQ(Load(Save(kSaveFormat1)), 1);
  const auto dump = kvtest::DumpSong(doc->m_song);
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_EQ(dump[1],
            (std::vector<std::string>{"0 90 01 3C 40", "96 80 01 3C 40", "96 90 01 3C 22", "192 80 01 3C 40",
                                      "192 C0 01 05", "208 E0 01 00 40", "208 FF 2F [ ]"}));
}

TEST_F(CompactEventsTest, ACopiedTrackKeepsItsCompactEntriesAndEveryPair)
{
  ASSERT_EQ(Load(StruckAgainFile()), 1);
  const std::vector<uint16_t> at = Indices(Track(1));
  ASSERT_EQ(at.size(), 7u);
  ASSERT_NE(Track(1).GetEvent(at[2]), nullptr);  // one pair made objects, one left compact
  std::unique_ptr<CMidiObject> copy = Track(1).Clone();
  ASSERT_NE(copy, nullptr);
  const auto& copied = static_cast<const CMidiTrack&>(*copy);
  ASSERT_EQ(Indices(copied), at);
  for (uint16_t index : at) EXPECT_EQ(copied.IsCompact(index), Track(1).IsCompact(index)) << index;
  EXPECT_TRUE(Track(1).IsCompact(at[0]));  // copying made no objects of the source's compact entries
  EXPECT_TRUE(copied.IsCompact(at[0]));
  auto describe = [](const CMidiTrack& track, uint16_t index) {
    const CMidiEvent* event = track.GetEvent(index);
    const CMidiEvent* partner = event->GetPartner();
    return std::to_string(event->m_wIndex) + " " + kvtest::DescribeEvent(*event) + " partner " +
           std::to_string(partner ? int(partner->m_wIndex) : 0) + " back " +
           std::to_string(partner && partner->GetPartner() == event);
  };
  for (uint16_t index : at) EXPECT_EQ(describe(copied, index), describe(Track(1), index));
}

// A track cursor reads times, channels and note halves of compact entries
// where they lie: stepping and seeking make no objects.
TEST_F(CompactEventsTest, ATrackCursorStepsOverCompactEntriesWithoutMakingObjects)
{
  // Channel 0: a note 0..96; channel 2: a controller at 48 and a note
  // 48..144 (a note-on of velocity 0 ends it).
  const SmfBytes music = {0x00, 0x90, 0x3C, 0x40, 0x30, 0xB2, 0x07, 0x64, 0x00, 0x92, 0x40, 0x50,
                          0x30, 0x80, 0x3C, 0x40, 0x30, 0x92, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  ASSERT_EQ(Load(SmfBuilder().Header(0, 1, 96).Track(music).Bytes()), 1);
  const CMidiTrack& track = Track(0);
  // (time, kind: bit 0 note-on, bit 1 note-off) of each step.
  auto walk = [&](uint32_t mask) {
    std::vector<std::pair<int32_t, int>> steps;
    CTrackCursor cursor(track, 0);
    while (cursor.StepForward(mask)) steps.emplace_back(cursor.m_nextTime, cursor.m_nextKind);
    return steps;
  };
  using Steps = std::vector<std::pair<int32_t, int>>;
  EXPECT_EQ(walk(1u << 2), (Steps{{48, 0}, {48, 1}, {144, 2}}));
  EXPECT_EQ(walk(1u << 0 | 1u << 16), (Steps{{0, 1}, {96, 2}, {144, 0}}));
  CTrackCursor cursor(track, 0);
  EXPECT_EQ(cursor.Seek(100, kAllChannels), 1);
  EXPECT_EQ(cursor.m_prevTime, 96);
  EXPECT_EQ(cursor.m_nextTime, 144);
  for (uint16_t index : Indices(track)) {
    if (index != track.Events().HeadIndex()) {
      EXPECT_TRUE(track.IsCompact(index)) << index;
    }
  }
}

// A song's bytes come out the same whichever of its events were made
// objects: the writer's compact and object paths agree, and closures,
// overlaps, running status and every channel message kind survive both.
TEST_F(CompactEventsTest, SavedBytesDoNotDependOnWhichEventsWereMadeObjects)
{
  SmfBytes data;
  uint32_t seed = 7;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  static const uint8_t kinds[] = {0x90, 0x90, 0x90, 0x80, 0x80, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
  for (int i = 0; i < 3000; ++i) {
    const uint8_t kind = kinds[next(10)];
    const uint8_t status = uint8_t(kind | next(3));
    data.push_back(uint8_t(next(3) == 0 ? next(40) : 0));  // many events at one time
    data.push_back(status);
    data.push_back(uint8_t(kind == 0x90 || kind == 0x80 ? 60 + next(4) : next(128)));
    if ((kind & 0xE0) != 0xC0)
      data.push_back(uint8_t(kind == 0x90 && next(4) == 0 ? 0 : next(128)));
  }
  data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
  const SmfBytes file = SmfBuilder().Header(1, 1, 96).Track(data).Bytes();

  ASSERT_EQ(Load(file), 1);
  const SmfBytes compact = Save(kSaveFormat1);
  const SmfBytes merged = Save(kSaveFormat0);
  const std::vector<uint16_t> at = Indices(Track(0));
  ASSERT_GT(at.size(), 2000u);  // stray note-offs are left out, closures added
  for (size_t i = 0; i < at.size(); i += 3) ASSERT_NE(Track(0).GetEvent(at[i]), nullptr);
  EXPECT_EQ(Save(kSaveFormat1), compact);
  EXPECT_EQ(Save(kSaveFormat0), merged);
  EXPECT_FALSE(kvtest::DumpLoadedSong(doc->m_song).empty());  // makes every event an object
  for (uint16_t index : at) EXPECT_FALSE(Track(0).IsCompact(index));
  EXPECT_EQ(Save(kSaveFormat1), compact);

  ASSERT_EQ(Load(compact), 1);
  EXPECT_EQ(Save(kSaveFormat1), compact);
  EXPECT_TRUE(questions.shown.empty());
}

}  // namespace
