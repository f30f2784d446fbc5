#include "midi/midi_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "midi/channel_events.h"
#include "midi/name_sets.h"
#include "midi/note_events.h"
#include "midi/song_doc.h"
#include "tests/midi/song_dump.h"

namespace {

class MidiTrackTest : public ::testing::Test {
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

TEST_F(MidiTrackTest, NamesWithNumberTrackNameAndInstrument)
{
  EXPECT_EQ(Track().GetName(3, CMidiTrack::kNameNumber | CMidiTrack::kNameWord), "Track  3");
  EXPECT_EQ(Track().GetName(3, CMidiTrack::kNameNumber), " 3");
  EXPECT_EQ(Track().GetName(3, CMidiTrack::kNameTrackName), "");
  Track().SetName("Piano");
  Track().SetName("Violin");  // replaces the first
  EXPECT_EQ(Track().GetName(12, CMidiTrack::kNameNumber | CMidiTrack::kNameWord | CMidiTrack::kNameTrackName), "Track 12 : Violin");
  EXPECT_EQ(Track().GetName(0, CMidiTrack::kNameTrackName), "Violin");
  auto lines = kvtest::DumpTrack(Track());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](auto& l) { return l.find(" FF 03 ") != std::string::npos; }),
            1);

  CMidiMetaEvent instrument(kMetaInstrument, reinterpret_cast<const uint8_t*>("Strings"), 7);
  instrument.LinkToTrack(Track(), true, 0);
  EXPECT_EQ(Track().GetName(1, CMidiTrack::kNameTrackName | CMidiTrack::kNameInstrument), "Violin / Strings");
  EXPECT_EQ(Track().GetName(1, CMidiTrack::kNameNumber | CMidiTrack::kNameInstrument), " 1 : Strings");

  // The name change is one undo step.
  ASSERT_EQ(doc.m_song.m_undo.UndoGroup(nullptr), 1);
  EXPECT_EQ(Track().GetName(0, CMidiTrack::kNameTrackName), "Piano");
}

// A program event in a track names its program in the name set of its
// channel's bank (here the numeric set), not in the General MIDI set.
TEST(MidiTrackNames, AProgramEventNamesItsProgramInItsChannelsNameSet)
{
  struct NumericBankDoc : MidiSongDoc {
    BANKINFO GetKeyBank(uint16_t) const override
    {
      BANKINFO bank;
      bank.instrumentSet = 4;
      bank.drumChannels = 0;
      return bank;
    }
  } doc;
  ScopedMidiDoc scope{doc};
  ASSERT_EQ(doc.m_song.InsertTrack(true, 0, false, false), 0);
  CMidiTrack& track = *doc.m_song.GetTrack(0);
  const uint16_t index = track.SetProgramAt(2, 0, 4);
  ASSERT_NE(index, 0);
  const std::string numeric = MidiCurrentNameSets().GetInstrumentName(4, 4);
  ASSERT_NE(numeric, MidiCurrentNameSets().GetInstrumentName(4, 0));
  EXPECT_EQ(track.GetEvent(index)->GetP2Text(), numeric.substr(0, 39));
  EXPECT_EQ(track.GetInstrumentName(2, -1), numeric);
  // Outside a track the General MIDI name stays.
  CMidiProgramEvent loose;
  loose.m_byData1 = 4;
  EXPECT_EQ(loose.GetP2Text(), MidiCurrentNameSets().GetInstrumentName(4, 0).substr(0, 39));
}

TEST_F(MidiTrackTest, ProgramsControllersAndKeysInForce)
{
  ASSERT_NE(Track().SetProgramAt(2, 100, 40), 0);
  ASSERT_NE(Track().SetProgramAt(2, 300, 41), 0);
  ASSERT_NE(Track().SetControllerAt(2, 200, 7, 90), 0);
  uint16_t index = 0;
  EXPECT_EQ(Track().FindProgramEvent(2, 99, &index), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Track().FindProgramEvent(2, 299, &index), 40);
  EXPECT_NE(index, 0);
  EXPECT_EQ(Track().FindProgramEvent(2, 300), 41);
  EXPECT_EQ(Track().FindProgramEvent(3, 300), 0);
  EXPECT_EQ(Track().GetControllerAt(7, 2, 250), 90);
  EXPECT_EQ(Track().GetControllerAt(10, 2, 250), 0);

  // A controller at the very same time takes the new value.
  const uint16_t first = Track().SetControllerAt(2, 200, 7, 91);
  EXPECT_EQ(Track().GetControllerAt(7, 2, 250, &index), 91);
  EXPECT_EQ(index, first);
  int count = 0;
  for (auto& line : kvtest::DumpTrack(Track())) count += line.rfind("200 B0", 0) == 0;
  EXPECT_EQ(count, 1);

  // Past the song end the song grows.
  Track().SetControllerAt(0, 5000, 10, 64);
  EXPECT_EQ(doc.m_nSongEnd, 5000);

  int sharps = 9;
  bool minor = true;
  Track().GetKeySignature(0, sharps, minor);
  EXPECT_EQ(sharps, 0);  // the C major of a new track
  Track().SetKeySignature(-3, true, 400);
  Track().GetKeySignature(399, sharps, minor);
  EXPECT_EQ(sharps, 0);
  Track().GetKeySignature(400, sharps, minor);
  EXPECT_EQ(sharps, -3);
  EXPECT_TRUE(minor);
  EXPECT_EQ(Track().GetEndTime(), 5000);
}

TEST_F(MidiTrackTest, BadNotePairsAreFoundWhileMirroring)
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
  EXPECT_EQ(track.HasBadNotePairs(), 0);
  add(100, true);
  add(110, true);  // a second note-on of the same key before the first ends
  add(200, false);
  add(210, false);
  EXPECT_EQ(track.HasBadNotePairs(), 1);
  EXPECT_EQ(fresh.m_song.HasBadNotePairs(), 1);
  fresh.m_nMirrorOptions = 0;
  EXPECT_EQ(track.HasBadNotePairs(), 0);
}

}  // namespace

namespace {

TEST_F(MidiTrackTest, RepositionKeepsTimeOrderAndDragsTheEndOfTrack)
{
  doc.m_bUndoEnabled = 0;
  for (int32_t time : {100, 200, 300}) Track().SetControllerAt(0, time, 7, time / 10);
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

TEST_F(MidiTrackTest, InstrumentTextReadsChannelPrefixNameAndProgram)
{
  std::string text;
  EXPECT_EQ(Track().GetInstrumentText(2, text), 0);
  EXPECT_EQ(text, "");

  ASSERT_EQ(Track().SetInstrumentText(2, "Lead", 80), 1);
  std::vector<std::string> lines = kvtest::DumpTrack(Track());
  auto at = std::find(lines.begin(), lines.end(), "0 FF 20 [ 02 ]");
  ASSERT_NE(at, lines.end());
  ASSERT_LE(at + 2, lines.end() - 1);
  EXPECT_EQ(*(at + 1), "0 FF 04 [ 4C 65 61 64 ]");
  EXPECT_EQ(*(at + 2), "0 C0 02 50");
  EXPECT_EQ(Track().GetInstrumentText(2, text), 80);
  EXPECT_EQ(text, "Lead");

  // A second text replaces the name and adds no second prefix; it is one
  // undo step.
  const size_t count = lines.size();
  ASSERT_EQ(Track().SetInstrumentText(2, "Solo", 81), 1);
  EXPECT_EQ(kvtest::DumpTrack(Track()).size(), count);
  EXPECT_EQ(Track().GetInstrumentText(2, text), 81);
  EXPECT_EQ(text, "Solo");
  ASSERT_EQ(doc.m_song.m_undo.UndoGroup(nullptr), 1);
  EXPECT_EQ(Track().GetInstrumentText(2, text), 80);
  EXPECT_EQ(text, "Lead");

  // Without a name event the name set names the program.
  ASSERT_EQ(Track().SetInstrumentText(5, "", 10), 1);
  EXPECT_EQ(Track().GetInstrumentText(5, text), 10);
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

TEST(TrackOverlaps, ANoteAddedToATrackStaysWholeAndOverlappingNotesGiveWay)
{
  struct {
    int32_t start, end;  // the existing note; the new one is 100-200
    const char* expected;
  } cases[] = {
      {0, 150, "0-100 100-200 "},          // ends inside: shortened
      {0, 300, "0-100 100-200 200-300 "},  // covers it: split in two
      {150, 300, "100-200 200-300 "},      // starts inside: starts later
      {120, 180, "100-200 "},              // inside: removed
      {300, 400, "100-200 300-400 "},      // apart: unchanged
  };
  for (auto c : cases) {
    MidiSongDoc doc;
    ScopedMidiDoc scope(doc);
    doc.m_nSongEnd = 1000;
    ASSERT_EQ(doc.m_song.InsertTrack(true, 0, false, false), 0);
    CMidiTrack& track = *doc.m_song.GetTrack(0);
    auto add = [&](int32_t start, int32_t end) {
      CMidiNoteEvent note = CMidiNoteEvent::Init(true);
      note.m_nTime = start;
      MidiPlacement placement;
      placement.track = &track;
      placement.length = end - start;
      return note.AddToTrack(placement);
    };
    ASSERT_NE(add(c.start, c.end), 0);
    const uint16_t added = add(100, 200);
    ASSERT_NE(added, 0) << c.start << "-" << c.end;
    EXPECT_EQ(track.GetEvent(added)->GetAbsoluteTime(), 100);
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
  EXPECT_EQ(track.FixNoteOverlaps(on), 22);
  EXPECT_EQ(NotesOf(track), "");
  doc.m_nMirrorOptions = 1;
  EXPECT_EQ(track.FixNoteOverlaps(on), 0);
}

}  // namespace

namespace {

TEST_F(MidiTrackTest, CloneAndCopyFromCopyEveryEventWithItsPairs)
{
  Track().SetName("Lead");
  Track().SetControllerAt(1, 50, 7, 90);
  Track().SetChannelKey(1, 0x21);
  CMidiNoteEvent note = CMidiNoteEvent::Init(true);
  note.m_nTime = 100;
  MidiPlacement placement;
  placement.track = &Track();
  placement.length = 60;
  ASSERT_NE(note.AddToTrack(placement), 0);

  std::unique_ptr<CMidiObject> object = Track().Clone();
  ASSERT_NE(object, nullptr);
  auto& copy = static_cast<CMidiTrack&>(*object);
  EXPECT_EQ(kvtest::DumpTrack(copy), kvtest::DumpTrack(Track()));
  EXPECT_EQ(copy.GetChannelKey(1), 0x21);
  EXPECT_EQ(NotesOf(copy), "100-160 ");
  // The copy's pairs are its own events.
  for (uint16_t position = copy.Events().TailIndex(); position;) {
    auto* event = static_cast<CMidiEvent*>(copy.Events().GetNext(position, 1));
    if (event->GetPartner()) {
      EXPECT_EQ(copy.GetEvent(event->GetPartner()->m_wIndex), event->GetPartner());
    }
  }

  // Copying something that is no track empties the track.
  CMidiTrack other(5);
  ASSERT_EQ(other.CopyFrom(Track()), 1);
  CMidiEvent notATrack;
  EXPECT_EQ(Track().CopyFrom(notATrack), 0);
  EXPECT_EQ(Track().GetEventCount(), 0);
  EXPECT_EQ(NotesOf(other), "100-160 ");
  EXPECT_EQ(other.GetName(0, CMidiTrack::kNameTrackName), "Lead");
}

}  // namespace

namespace {

// A song document that keeps the strip notices it is given.
struct StripNoticeDoc : MidiSongDoc {
  void UpdateConsoles(int code, int value) override
  {
    if (code == kConsoleEntryUsed || code == kConsoleEntryFreed)
      notices.emplace_back(code, value);
  }
  std::vector<std::pair<int, int>> notices;
};

}  // namespace

// Controllers and programs use their channel entry as notes do: the first
// user of an entry adds its strip and the last one going takes it away. A
// value replaced in place, or undone, keeps the entry in use throughout.
TEST(MidiTrackUsers, ControllersAndProgramsUseTheirChannelEntry)
{
  StripNoticeDoc doc;
  ScopedMidiDoc scope{doc};
  doc.m_bUndoEnabled = 1;
  doc.m_nSongEnd = 1000;
  ASSERT_EQ(doc.m_song.InsertTrack(true, 0, false, false), 0);
  doc.m_song.m_undo.Commit();
  CMidiTrack& track = *doc.m_song.GetTrack(0);
  const int strip = track.GetNumber() << 16 | 4;
  using Notices = std::vector<std::pair<int, int>>;

  const uint16_t volume = track.SetControllerAt(4, 0, 7, 90);
  ASSERT_NE(volume, 0);
  EXPECT_EQ(doc.notices, (Notices{{kConsoleEntryUsed, strip}}));
  EXPECT_EQ(track.CountEntryUsers(4, false), 1);
  doc.m_song.m_undo.Commit();
  ASSERT_EQ(track.SetControllerAt(4, 0, 7, 60), volume);
  ASSERT_EQ(doc.m_song.m_undo.UndoGroup(nullptr), 1);
  EXPECT_EQ(track.GetControllerAt(7, 4, 0), 90);
  EXPECT_EQ(doc.notices, (Notices{{kConsoleEntryUsed, strip}}));

  const uint16_t program = track.SetProgramAt(4, 0, 12);
  ASSERT_NE(program, 0);
  CMidiNoteEvent note = CMidiNoteEvent::Init(true);
  note.SetChannel(4);
  MidiPlacement placement;
  placement.track = &track;
  placement.length = 96;
  const uint16_t on = note.AddToTrack(placement);
  ASSERT_NE(on, 0);
  ASSERT_NE(track.SetControllerAt(9, 0, 10, 30), 0);
  struct Count {
    int entry;
    bool withNotes;
    int users;
  };
  for (const Count& c : {Count{4, false, 2}, Count{4, true, 3}, Count{9, true, 1}, Count{16, false, 3},
                         Count{16, true, 4}, Count{5, true, 0}})
    EXPECT_EQ(track.CountEntryUsers(c.entry, c.withNotes), c.users) << c.entry << c.withNotes;

  // The entry stays in use while a controller is left on it.
  for (uint16_t index : {on, program})
    track.GetEvent(index)->RemoveFromTrack(&track, false, nullptr);
  EXPECT_EQ(doc.notices, (Notices{{kConsoleEntryUsed, strip}, {kConsoleEntryUsed, track.GetNumber() << 16 | 9}}));
  track.GetEvent(volume)->RemoveFromTrack(&track, false, nullptr);
  EXPECT_EQ(doc.notices.back(), (std::pair<int, int>{kConsoleEntryFreed, strip}));
  EXPECT_EQ(track.CountEntryUsers(4, true), 0);
}
