#include "midi/track_ops.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "midi/channel_events.h"
#include "midi/name_sets.h"
#include "midi/note_events.h"
#include "midi/song_doc.h"
#include "tests/midi/song_dump.h"

namespace {

class TrackOpsTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    doc.m_bUndoEnabled = 1;
    doc.m_nSongEnd = 1000;
    ASSERT_EQ(doc.m_song.InsertTrack(true, 0, false, false), 0);
    doc.m_song.m_undo.Commit();
  }
  CMidiTrack& Track() { return *doc.m_song.GetTrack(0); }

  MidiSongDoc doc;
  ScopedMidiDoc scope{doc};
};

TEST_F(TrackOpsTest, NamesWithNumberTrackNameAndInstrument)
{
  using namespace track_ops;
  EXPECT_EQ(GetName(Track(), 3, kNameNumber | kNameWord), "Track  3");
  EXPECT_EQ(GetName(Track(), 3, kNameNumber), " 3");
  EXPECT_EQ(GetName(Track(), 3, kNameTrackName), "");
  SetName(Track(), "Piano");
  SetName(Track(), "Violin");  // replaces the first
  EXPECT_EQ(GetName(Track(), 12, kNameNumber | kNameWord | kNameTrackName), "Track 12 : Violin");
  EXPECT_EQ(GetName(Track(), 0, kNameTrackName), "Violin");
  auto lines = kvtest::DumpTrack(Track());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](auto& l) { return l.find(" FF 03 ") != std::string::npos; }),
            1);

  CMidiMetaEvent instrument(kMetaInstrument, reinterpret_cast<const uint8_t*>("Strings"), 7);
  instrument.LinkToTrack(Track(), true, 0);
  EXPECT_EQ(GetName(Track(), 1, kNameTrackName | kNameInstrument), "Violin / Strings");
  EXPECT_EQ(GetName(Track(), 1, kNameNumber | kNameInstrument), " 1 : Strings");

  // The name change is one undo step.
  ASSERT_EQ(doc.m_song.m_undo.UndoGroup(nullptr), 1);
  EXPECT_EQ(GetName(Track(), 0, kNameTrackName), "Piano");
}

TEST_F(TrackOpsTest, ProgramsControllersAndKeysInForce)
{
  using namespace track_ops;
  ASSERT_NE(SetProgramAt(Track(), 2, 100, 40), 0);
  ASSERT_NE(SetProgramAt(Track(), 2, 300, 41), 0);
  ASSERT_NE(SetControllerAt(Track(), 2, 200, 7, 90), 0);
  uint16_t index = 0;
  EXPECT_EQ(FindProgramEvent(Track(), 2, 99, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(FindProgramEvent(Track(), 2, 299, &index), 40);
  EXPECT_NE(index, 0);
  EXPECT_EQ(FindProgramEvent(Track(), 2, 300), 41);
  EXPECT_EQ(FindProgramEvent(Track(), 3, 300), 0);
  EXPECT_EQ(GetControllerAt(Track(), 7, 2, 250), 90);
  EXPECT_EQ(GetControllerAt(Track(), 10, 2, 250), 0);

  // A controller at the very same time takes the new value.
  const uint16_t first = SetControllerAt(Track(), 2, 200, 7, 91);
  EXPECT_EQ(GetControllerAt(Track(), 7, 2, 250, &index), 91);
  EXPECT_EQ(index, first);
  int count = 0;
  for (auto& line : kvtest::DumpTrack(Track())) count += line.rfind("200 B0", 0) == 0;
  EXPECT_EQ(count, 1);

  // Past the song end the song grows.
  SetControllerAt(Track(), 0, 5000, 10, 64);
  EXPECT_EQ(doc.m_nSongEnd, 5000);

  int sharps = 9;
  bool minor = true;
  GetKeySignature(Track(), 0, sharps, minor);
  EXPECT_EQ(sharps, 0);  // the C major of a new track
  SetKeySignature(Track(), -3, true, 400);
  GetKeySignature(Track(), 399, sharps, minor);
  EXPECT_EQ(sharps, 0);
  GetKeySignature(Track(), 400, sharps, minor);
  EXPECT_EQ(sharps, -3);
  EXPECT_TRUE(minor);
  EXPECT_EQ(GetEndTime(Track()), 5000);
}

TEST_F(TrackOpsTest, BadNotePairsAreFoundWhileMirroring)
{
  MidiSongDoc fresh;
  ScopedMidiDoc inner(fresh);
  ASSERT_EQ(fresh.m_song.InsertTrack(false, 0, false, false), 0);
  CMidiTrack& track = *fresh.m_song.GetTrack(0);
  auto add = [&](int32_t time, bool on) {
    CMidiNoteEvent event;
    event.m_byStatus = on ? 0x90 : 0x80;
    event.m_byData1 = 60;
    event.m_byData2 = on ? 100 : 64;
    event.m_byFlags = on ? CMidiNoteEvent::kOn : 0;
    event.m_nTime = time;
    event.LinkToTrack(track, false, 0);
  };
  add(0, true);
  add(96, false);
  fresh.m_nMirrorOptions = 1;
  EXPECT_EQ(track_ops::HasBadNotePairs(track), 0);
  add(100, true);
  add(110, true);  // a second note-on of the same key before the first ends
  add(200, false);
  add(210, false);
  EXPECT_EQ(track_ops::HasBadNotePairs(track), 1);
  EXPECT_EQ(fresh.m_song.HasBadNotePairs(), 1);
  fresh.m_nMirrorOptions = 0;
  EXPECT_EQ(track_ops::HasBadNotePairs(track), 0);
}

}  // namespace

namespace {

TEST_F(TrackOpsTest, RepositionKeepsTimeOrderAndDragsTheEndOfTrack)
{
  doc.m_bUndoEnabled = 0;
  for (int32_t time : {100, 200, 300}) track_ops::SetControllerAt(Track(), 0, time, 7, time / 10);
  auto times = [&] {
    std::vector<std::string> lines = kvtest::DumpTrack(Track());
    std::string out;
    for (auto& l : lines)
      out += l.substr(0, l.find(' ')) + (l.find("FF 2F") != std::string::npos ? "e " : " ");
    return out;
  };
  ASSERT_EQ(times(), "0 100 200 300 300e ");
  // The key signature at 0 moves after the controller at 200.
  CMidiEvent* first = Track().GetEarliest();
  first->m_nTime = 250;
  EXPECT_EQ(Track().Reposition(*first), 1);
  EXPECT_EQ(times(), "100 200 250 300 300e ");
  // Beyond the end of track: the end of track follows to the new time.
  first->m_nTime = 900;
  EXPECT_EQ(Track().Reposition(*first), 1);
  EXPECT_EQ(times(), "100 200 300 900 900e ");
  EXPECT_EQ(Track().GetLatest()->IsEndOfTrack(), 1);
  // A negative time becomes 0 and the event the earliest.
  first->m_nTime = -5;
  EXPECT_EQ(Track().Reposition(*first), 1);
  EXPECT_EQ(times(), "0 100 200 300 900e ");
  EXPECT_EQ(Track().Reposition(*first), 0);
}

}  // namespace

namespace {

TEST_F(TrackOpsTest, InstrumentTextReadsChannelPrefixNameAndProgram)
{
  std::string text;
  EXPECT_EQ(track_ops::GetInstrumentText(Track(), 2, text), 0);
  EXPECT_EQ(text, "");

  ASSERT_EQ(track_ops::SetInstrumentText(Track(), 2, "Lead", 80), 1);
  std::vector<std::string> lines = kvtest::DumpTrack(Track());
  auto at = std::find(lines.begin(), lines.end(), "0 FF 20 [ 02 ]");
  ASSERT_NE(at, lines.end());
  ASSERT_LE(at + 2, lines.end() - 1);
  EXPECT_EQ(*(at + 1), "0 FF 04 [ 4C 65 61 64 ]");
  EXPECT_EQ(*(at + 2), "0 C0 02 50");
  EXPECT_EQ(track_ops::GetInstrumentText(Track(), 2, text), 80);
  EXPECT_EQ(text, "Lead");

  // A second text replaces the name and adds no second prefix; it is one
  // undo step.
  const size_t count = lines.size();
  ASSERT_EQ(track_ops::SetInstrumentText(Track(), 2, "Solo", 81), 1);
  EXPECT_EQ(kvtest::DumpTrack(Track()).size(), count);
  EXPECT_EQ(track_ops::GetInstrumentText(Track(), 2, text), 81);
  EXPECT_EQ(text, "Solo");
  ASSERT_EQ(doc.m_song.m_undo.UndoGroup(nullptr), 1);
  EXPECT_EQ(track_ops::GetInstrumentText(Track(), 2, text), 80);
  EXPECT_EQ(text, "Lead");

  // Without a name event the name set names the program.
  ASSERT_EQ(track_ops::SetInstrumentText(Track(), 5, "", 10), 1);
  EXPECT_EQ(track_ops::GetInstrumentText(Track(), 5, text), 10);
  EXPECT_EQ(text, MidiCurrentNameSets().GetInstrumentName(10, Track().GetNameSet(5)));
}

}  // namespace

namespace {

// Notes of key 60 as "on-off" pairs in time order, read from the track.
std::string NotesOf(const CMidiTrack& track)
{
  std::string out;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    auto* note = AsNoteEvent(event);
    if (!note || !note->IsNoteOn() || !note->m_pPartner)
      continue;
    out += std::to_string(note->GetAbsTime() + note->m_nTime) + "-" +
           std::to_string(note->m_pPartner->GetAbsTime() + note->m_pPartner->m_nTime) + " ";
  }
  return out;
}

TEST(TrackOverlaps, ANewNoteStaysWholeAndOverlappingNotesGiveWay)
{
  struct {
    int32_t start, end;  // the existing note; the new one is 100-200
    const char* expected;
    int result;
  } cases[] = {
      {0, 150, "0-100 100-200 ", 19},          // ends inside: shortened
      {0, 300, "0-100 100-200 200-300 ", 19},  // covers it: split in two
      {150, 300, "100-200 200-300 ", 19},      // starts inside: starts later
      {120, 180, "100-200 ", 19},              // inside: removed
      {300, 400, "100-200 300-400 ", 0},       // apart: unchanged
  };
  for (auto c : cases) {
    MidiSongDoc doc;
    ScopedMidiDoc scope(doc);
    doc.m_nSongEnd = 1000;
    ASSERT_EQ(doc.m_song.InsertTrack(true, 0, false, false), 0);
    CMidiTrack& track = *doc.m_song.GetTrack(0);
    // Halves linked in time order pair up; mirroring keeps the linking from
    // cleaning the overlap up itself.
    doc.m_nMirrorOptions = 1;
    auto link = [&](int32_t time, bool on) {
      CMidiNoteEvent half = CMidiNoteEvent::Init(on);
      half.m_nTime = time;
      uint16_t index = half.LinkToTrack(track, false, 0);
      track.Reposition(*track.GetEvent(index));
      return AsNoteEvent(track.GetEvent(index));
    };
    // The pairs are set by hand: linking pairs an off half with the latest
    // open on half, which is not what an overlap needs.
    CMidiNoteEvent* existingOn = link(c.start, true);
    CMidiNoteEvent* existingOff = link(c.end, false);
    CMidiNoteEvent* newOnHalf = link(100, true);
    CMidiNoteEvent* newOffHalf = link(200, false);
    existingOn->m_pPartner = existingOff;
    existingOff->m_pPartner = existingOn;
    newOnHalf->m_pPartner = newOffHalf;
    newOffHalf->m_pPartner = newOnHalf;
    const uint16_t newOn = newOnHalf->m_wIndex;
    doc.m_nMirrorOptions = 0;
    ASSERT_NE(newOn, 0);
    EXPECT_EQ(track_ops::FixNoteOverlaps(track, newOn), c.result) << c.start << "-" << c.end;
    EXPECT_EQ(NotesOf(track), c.expected) << c.start << "-" << c.end;
  }
}

TEST(TrackOverlaps, ANoteOfNoLengthIsRemoved)
{
  MidiSongDoc doc;
  ScopedMidiDoc scope(doc);
  ASSERT_EQ(doc.m_song.InsertTrack(true, 0, false, false), 0);
  CMidiTrack& track = *doc.m_song.GetTrack(0);
  uint16_t on = 0;
  for (bool isOn : {true, false}) {
    CMidiNoteEvent half = CMidiNoteEvent::Init(isOn);
    half.m_nTime = 50;
    uint16_t index = half.LinkToTrack(track, false, 0);
    if (isOn)
      on = index;
  }
  EXPECT_EQ(track_ops::FixNoteOverlaps(track, on), 22);
  EXPECT_EQ(NotesOf(track), "");
  doc.m_nMirrorOptions = 1;
  EXPECT_EQ(track_ops::FixNoteOverlaps(track, on), 0);
}

}  // namespace
