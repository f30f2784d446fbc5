/*
 * Checks how note-ons and note-offs on a track are paired, how tied pieces act as one note, and
 * how adding, editing, selecting and removing reach both halves of a pair. Notes come from raw
 * track bytes built out of Ev lists, from single halves linked with LinkToTrack, or from
 * AddToTrack. NotesOf reduces a track to sorted on and off times for comparison. The TestDoc
 * supplies options, grid step and selection count, so a setting has to be made before the call it
 * should affect.
 */
#include "midi/note_events.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "midi_test_doc.h"

namespace {

using Bytes = std::vector<uint8_t>;
using miditest::TestDoc;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

struct Ev {
  int32_t time;
  bool on;
  int key;
  int channel = 0;
};

// Track data for events in time order (note-offs as 0x80 with velocity 0x40).
Bytes TrackBytes(const std::vector<Ev>& events)
{
  Bytes bytes;
  int32_t last = 0;
  for (const Ev& e : events) {
    MidiOutStream out;
    // The delta runs from the event before. Events must not go back in time, or the unsigned cast
    // would turn a negative difference into a huge delta.
    MidiWriteVarLen(out, static_cast<uint32_t>(e.time - last));
    bytes.insert(bytes.end(), out.Bytes().begin(), out.Bytes().end());
    bytes.push_back(static_cast<uint8_t>((e.on ? 0x90 : 0x80) | e.channel));
    bytes.push_back(static_cast<uint8_t>(e.key));
    bytes.push_back(0x40);
    last = e.time;
  }
  return bytes;
}

// The notes of a track as (on time, off time), sorted; a lone half gives -1.
Pairs NotesOf(const CMidiTrack& track)
{
  Pairs notes;
  for (CMidiEvent* event : miditest::EventsOf(track)) {
    // A pair is counted once, from its note-on; a note-off that has a partner adds nothing.
    if (event->IsNoteOn())
      notes.emplace_back(event->EventTime(), event->GetPartner() ? event->GetPartner()->EventTime() : -1);
    else if (event->GetPartner() == nullptr)
      notes.emplace_back(-1, event->EventTime());
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

// A note-off closes the latest open note-on of its key and channel: ons at 0 and 100 with offs at
// 200 and 300 pair as 100-200 and 0-300. With option 0 the inner pair is dropped, and so is a
// note-off without a partner; with option 1 both stay.
TEST(NoteEvents, PairingAndOverlapsOnOneKey)
{
  const struct {
    const char* name;
    std::vector<Ev> events;
    Pairs cleaned;  // mirror option 0
    Pairs kept;     // mirror option set
  } cases[] = {
      {"two notes in a row",
       {{0, true, 60}, {100, false, 60}, {100, true, 60}, {200, false, 60}},
       {{0, 100}, {100, 200}},
       {{0, 100}, {100, 200}}},
      {"nested on one key",
       {{0, true, 60}, {100, true, 60}, {200, false, 60}, {300, false, 60}},
       {{0, 300}},
       {{0, 300}, {100, 200}}},
      {"three deep",
       {{0, true, 60}, {10, true, 60}, {20, true, 60}, {30, false, 60}, {40, false, 60}, {50, false, 60}},
       {{0, 50}},
       {{0, 50}, {10, 40}, {20, 30}}},
      {"lone note-off", {{0, false, 60}, {10, true, 62}, {20, false, 62}}, {{10, 20}}, {{-1, 0}, {10, 20}}},
      {"other key and channel",
       {{0, true, 60},
        {0, true, 60, 1},
        {10, true, 61},
        {20, false, 60, 1},
        {30, false, 61},
        {40, false, 60}},
       {{0, 20}, {0, 40}, {10, 30}},
       {{0, 20}, {0, 40}, {10, 30}}},
  };
  for (const auto& c : cases) {
    for (int option : {0, 1}) {
      TestDoc doc;
      doc.m_nMirrorOptions = option;
      CMidiTrack& track = doc.AddTrack(0);
      miditest::ReadTrackData(TrackBytes(c.events), track);
      EXPECT_EQ(NotesOf(track), option == 0 ? c.cleaned : c.kept) << c.name << " option " << option;
      // Pairs point at each other.
      for (CMidiEvent* event : miditest::EventsOf(track)) {
        if (CMidiEvent* partner = event->GetPartner()) {
          EXPECT_EQ(partner->GetPartner(), event);
        }
      }
      // Freed notes release their channel entry.
      int ons = 0;
      // A pair holds one use of the entry, not two. For "three deep" that is 1 with option 0 and 3
      // with option 1; a note on channel 1 belongs to another entry.
      for (CMidiEvent* event : miditest::EventsOf(track))
        ons += event->IsNoteOn() && event->GetChannel() == 0 ? 1 : 0;
      EXPECT_EQ(track.GetEntryUsers(0), ons) << c.name;
    }
  }
}

TEST(NoteEvents, VelocityZeroIsAnOffEvent)
{
  const Bytes bytes = {0x90, 0x3C, 0x00};
  MidiInStream in(bytes);
  CMidiNoteEvent note;
  ASSERT_EQ(note.Read(in, MidiReadStatus(in), 0), 1);
  EXPECT_EQ(note.m_byStatus, 0x90);
  EXPECT_TRUE(note.IsNoteOff());

  CMidiNoteEvent fromMessage;
  // The status is in the lowest byte: 0x00003C92 is status 0x92, key 0x3C, velocity 0. Unlike
  // Read, which keeps 0x90, this rewrites the status to 0x80 and keeps channel 2 apart from it.
  EXPECT_EQ(fromMessage.SetFromMessage(0x00003C92), 1);
  EXPECT_EQ(fromMessage.m_byStatus, 0x80);
  EXPECT_TRUE(fromMessage.IsNoteOff());
  EXPECT_EQ(fromMessage.GetChannel(), 2);
  CMidiNoteEvent on;
  EXPECT_EQ(on.SetFromMessage(0x00403C90), 1);
  EXPECT_TRUE(on.IsNoteOn());
  EXPECT_EQ(on.SetFromMessage(0x00403C80), 0);
}

TEST(NoteEvents, SetVelocityBoostedAndFixed)
{
  const struct {
    bool boosted;
    bool fixed;
    int value;
    // Boosting lifts 100 to 123 and 103 to the MIDI maximum of 127, but leaves 0 at 0. A fixed
    // velocity gives 110 and wins when both flags are set.
    int stored;
  } cases[] = {{false, false, 100, 100}, {true, false, 100, 123}, {true, false, 103, 127},
               {true, false, 0, 0},      {false, true, 5, 110},   {true, true, 127, 110}};
  for (const auto& c : cases) {
    CMidiNoteEvent note;
    note.SetBoosted(c.boosted);
    note.SetFixedVelocity(c.fixed);
    note.SetVelocity(c.value);
    EXPECT_EQ(note.GetVelocity(), c.stored) << c.value;
  }
}

// A note of two tied pieces, 0-480 and 480-960, on key 60.
struct TiedChain {
  explicit TiedChain(TestDoc& doc) : track(doc.AddTrack(0))
  {
    const struct {
      int32_t time;
      bool on;
      // On a note-off, tied means that the note goes on in the next piece; on a note-on, that it
      // continues the piece before. So the two halves at 480 are tied and the outer ones are not.
      bool tied;
    } halves[] = {{0, true, false}, {480, false, true}, {480, true, true}, {960, false, false}};
    for (const auto& h : halves) {
      CMidiNoteEvent half = CMidiNoteEvent::Init(h.on);
      half.m_nTime = h.time;
      half.SetTied(h.tied);
      events.push_back(AsNoteEvent(track.GetEvent(half.LinkToTrack(track, false, 0))));
    }
  }
  CMidiTrack& track;
  std::vector<CMidiNoteEvent*> events;
};

TEST(NoteEvents, TiedChainPlaysWritesAndMeasuresAsOneNote)
{
  TestDoc doc;
  TiedChain chain(doc);
  auto& e = chain.events;
  ASSERT_EQ(NotesOf(chain.track), (Pairs{{0, 480}, {480, 960}}));
  // The halves at 480 are not written, so the second delta is 0x87 0x40: 7 * 128 + 64 = 960 ticks.
  EXPECT_EQ(miditest::WriteTrackData(chain.track),
            (Bytes{0x00, 0x90, 0x3C, 0x78, 0x87, 0x40, 0x80, 0x3C, 0x78}));
  EXPECT_EQ(e[2]->GetAbsoluteTime(), 0);
  EXPECT_EQ(e[2]->GetTiedLength(), 960);
  EXPECT_EQ(e[0]->GetTiedLength(), 960);
  EXPECT_EQ(e[0]->GetLength(), 480);
  // FindTied moves between halves of one kind. With 0 it follows the half's own tie: a tied off
  // leads to the next off, a tied on back to the on before, and the untied e[0] gives null. With 1
  // it goes the other way.
  EXPECT_EQ(e[1]->FindTied(0, 0, 127), e[3]);
  EXPECT_EQ(e[2]->FindTied(0, 0, 127), e[0]);
  EXPECT_EQ(e[0]->FindTied(1, 0, 127), e[2]);
  EXPECT_EQ(e[3]->FindTied(1, 0, 127), e[1]);
  EXPECT_EQ(e[0]->FindTied(0, 0, 127), nullptr);
  EXPECT_FALSE(e[1]->IsPlayable());
  EXPECT_TRUE(e[3]->IsPlayable());
  EXPECT_EQ((e[2]->GetPlayMessage(0) >> 8) & 0xFF, 0u);
  EXPECT_EQ((e[0]->GetPlayMessage(0) >> 8) & 0xFF, 60u);
  // Playing backwards turns on into off.
  EXPECT_EQ(e[0]->GetPlayMessage(-1), e[1]->GetPlayMessage(0));
  EXPECT_EQ(e[0]->GetDurationText(), "0:2:192");

  // Selecting one piece selects the whole chain.
  EXPECT_EQ(e[3]->Select(true, true, nullptr), 1);
  for (CMidiNoteEvent* half : e) EXPECT_TRUE(half->IsSelected());
  EXPECT_EQ(doc.SelectionCount(), 4);
  doc.DropSelection();
  EXPECT_EQ(doc.SelectionCount(), 0);
}

TEST(NoteEvents, ZeroLengthTiedPiecesDoNotLoop)
{
  TestDoc doc;
  CMidiTrack& track = doc.AddTrack(0);
  doc.m_nMirrorOptions = 1;
  // All four halves are tied and lie at tick 0, so neither an untied half nor a later time marks
  // the end of the chain. A walk along the ties must still stop.
  for (bool on : {true, false, true, false}) {
    CMidiNoteEvent half = CMidiNoteEvent::Init(on);
    half.SetTied(true);
    half.LinkToTrack(track, false, 0);
  }
  for (CMidiEvent* event : miditest::EventsOf(track)) {
    EXPECT_EQ(event->GetAbsoluteTime(), 0);
    EXPECT_EQ(event->GetTiedLength(), 0);
  }
  auto* first = AsNoteEvent(miditest::EventsOf(track)[0]);
  first->Select(true, false, nullptr);
  first->Untie();
  // Untying ends without making pieces; the track stays walkable.
  const auto left = miditest::EventsOf(track);
  EXPECT_LE(left.size(), 4u);
  for (CMidiEvent* event : left) EXPECT_EQ(event->GetAbsoluteTime(), 0);
}

TEST(NoteEvents, UntieJoinsTheChainIntoOnePair)
{
  TestDoc doc;
  TiedChain chain(doc);
  CMidiNoteEvent* first = chain.events[0];
  CMidiNoteEvent* last = chain.events[3];
  // Untie returns the last note-off and takes the two halves at 480 out of the track, so
  // chain.events[1] and [2] must not be used afterwards.
  EXPECT_EQ(first->Untie(), last);
  EXPECT_EQ(NotesOf(chain.track), (Pairs{{0, 960}}));
  EXPECT_EQ(first->GetPartner(), last);
  EXPECT_EQ(last->GetPartner(), first);
  EXPECT_EQ(chain.track.GetEventCount(), 2);
  CMidiNoteEvent lone;
  EXPECT_EQ(lone.Untie(), nullptr);
}

TEST(NoteEvents, AddToTrackMakesBothHalves)
{
  TestDoc doc;
  CMidiTrack& track = doc.AddTrack(0);
  CMidiNoteEvent note = CMidiNoteEvent::Init(true);
  note.m_nTime = 100;
  MidiPlacement placement;
  placement.track = &track;
  const uint16_t index = note.AddToTrack(placement);
  ASSERT_NE(index, 0);
  EXPECT_EQ(NotesOf(track), (Pairs{{100, 101}}));  // length 0, grid 0: 1 tick

  doc.m_nGridStep = 96;
  CMidiNoteEvent off = CMidiNoteEvent::Init(false);
  off.m_nTime = 50;
  off.SetKey(64);
  placement.select = true;
  placement.notify = true;
  ASSERT_NE(off.AddToTrack(placement), 0);
  // The note-on goes one grid step before the off, but not below tick 0: 50 - 96 would be -46, so
  // it lands on 0.
  EXPECT_EQ(NotesOf(track), (Pairs{{0, 50}, {100, 101}}));
  EXPECT_EQ(doc.SelectionCount(), 2);
  EXPECT_EQ(doc.hints.back(), kHintEventInserted);
  EXPECT_EQ(track.GetEntryUsers(0), 2);

  // Lengths and removal act on both halves.
  CMidiNoteEvent* on = AsNoteEvent(track.GetEvent(index));
  on->SetLength(200);
  EXPECT_EQ(NotesOf(track), (Pairs{{0, 50}, {100, 300}}));
  EXPECT_EQ(doc.m_nSongEnd, 300);
  EXPECT_EQ(on->RemoveFromTrack(nullptr, true, nullptr), 0);
  EXPECT_EQ(NotesOf(track), (Pairs{{0, 50}}));
  EXPECT_EQ(track.GetEntryUsers(0), 1);
}

TEST(NoteEvents, ColumnsEditTimeLengthKeyAndVelocity)
{
  TestDoc doc;
  CMidiTrack& track = doc.AddTrack(0);
  CMidiNoteEvent note = CMidiNoteEvent::Init(true);
  MidiPlacement placement;
  placement.track = &track;
  placement.length = 384;
  CMidiNoteEvent* on = AsNoteEvent(track.GetEvent(note.AddToTrack(placement)));
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->GetColumnText(3), "0:1:000");
  EXPECT_EQ(on->GetColumnText(4), "C-5");
  EXPECT_EQ(on->GetColumnText(5), "120");
  EXPECT_EQ(on->GetColumnTitle(5), "Velocity");
  EXPECT_EQ(on->SetColumnText(3, "0:2"), kHintEventTime);
  EXPECT_EQ(on->GetTiedLength(), 768);
  // Positions count bars and beats from 1, so 1:2 is tick 384. The note-off moves along, keeping
  // the length of 768, and lands on 1152.
  EXPECT_EQ(on->SetColumnText(2, "1:2"), kHintEventTime);
  EXPECT_EQ(NotesOf(track), (Pairs{{384, 1152}}));
  EXPECT_EQ(on->SetColumnText(5, "64"), kHintEventChanged);
  EXPECT_EQ(on->GetVelocity(), 64);
  // Refused with 0, since a note-on with velocity 0 would count as a note-off.
  EXPECT_EQ(on->SetColumnText(5, "0"), 0);
  EXPECT_EQ(on->SetColumnValue(4, 62), kHintEventChanged);
  EXPECT_EQ(on->GetP1Text(), "D-5");
}

TEST(NoteEvents, SelectionExtentStartsAtNoNoteOffAndEndsAtNoNoteOn)
{
  TestDoc doc;
  doc.m_nMirrorOptions = 1;  // note-offs without a partner are kept
  CMidiTrack& track = doc.AddTrack(0);
  // Lone halves: off 100, on 200, off 300, on 400.
  struct Half {
    int32_t time;
    bool on;
  } halves[] = {{100, false}, {200, true}, {300, false}, {400, true}};
  for (const Half& h : halves) {
    CMidiNoteEvent half = CMidiNoteEvent::Init(h.on);
    half.m_nTime = h.time;
    half.SetKey(60 + h.time / 100);
    half.LinkToTrack(track, false, 0);
  }
  // Naming the base class turns off virtual dispatch, so this selects through the base Select and
  // not the note's own, which reaches along a chain.
  for (CMidiEvent* event : miditest::EventsOf(track)) event->CMidiEvent::Select(true, false, nullptr);
  ASSERT_EQ(track.GetEventCount(), 4);
  ASSERT_EQ(doc.SelectionCount(), 4);
  int32_t first = -1;
  int32_t last = -1;
  ASSERT_TRUE(doc.GetSelectionExtent(first, last));
  // Note-offs don't count for the start, nor note-ons for the end: with 100 to 400 selected, the
  // extent is 200 to 300.
  EXPECT_EQ(first, 200);
  EXPECT_EQ(last, 300);
  doc.DropSelection();
  EXPECT_FALSE(doc.GetSelectionExtent(first, last));
}

}  // namespace
