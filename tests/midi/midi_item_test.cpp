/*
 * Checks how events are placed in a track, replaced, removed, restored by undo, searched, selected
 * and shown as column text. Most tests build a TestDoc, add a track that already has its end
 * marker, and push temporary controller events through a MidiPlacement. AddToTrack gives back an
 * index, and the event living in the track is fetched by that index, since the temporary is gone
 * by then. The document gathers the side effects the tests compare: hints, undo records, the song
 * end and the edit range.
 */
#include "midi/midi_item.h"

#include <gtest/gtest.h>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi_test_doc.h"

namespace {

using miditest::TestDoc;

CMidiControllerEvent Controller(int32_t time, int value, int number = 7)
{
  CMidiControllerEvent event = CMidiControllerEvent::Init(0, number, value);
  event.m_nTime = time;
  return event;
}

// Flattens a track into pairs that compare in one step. Column 5 holds the controller value; the
// end marker gets -1 so that its position is checked along with the others.
std::vector<std::pair<int32_t, int>> TimesAndValues(const CMidiTrack& track)
{
  std::vector<std::pair<int32_t, int>> out;
  for (CMidiEvent* event : miditest::EventsOf(track))
    out.emplace_back(event->EventTime(), event->IsEndOfTrack() ? -1 : event->GetColumnValue(5));
  return out;
}

// Gives a track its end marker through LinkToTrack. The track is held by reference, so the TestDoc
// has to be declared first and outlive this object.
struct TrackWithEnd {
  explicit TrackWithEnd(TestDoc& doc, int32_t end = 960) : track(doc.AddTrack(0))
  {
    CMidiMetaEvent eot(kMetaEndOfTrack, nullptr, 0);
    eot.m_nTime = end;
    eot.LinkToTrack(track, false, 0);
  }
  CMidiTrack& track;
};

TEST(MidiItem, AddToTrackOrdersEqualTimesBySide)
{
  TestDoc doc;
  TrackWithEnd t(doc);
  MidiPlacement placement;
  placement.track = &t.track;
  // With fromEarliest set, a new event goes ahead of those at the same time, so 2 lands before 1.
  // Cleared, it goes behind them, so 3 stays before 4.
  placement.fromEarliest = true;
  Controller(100, 1).AddToTrack(placement);
  Controller(100, 2).AddToTrack(placement);
  placement.fromEarliest = false;
  Controller(200, 3).AddToTrack(placement);
  Controller(200, 4).AddToTrack(placement);
  Controller(50, 5).AddToTrack(placement);
  EXPECT_EQ(TimesAndValues(t.track), (std::vector<std::pair<int32_t, int>>{
                                         {50, 5}, {100, 2}, {100, 1}, {200, 3}, {200, 4}, {960, -1}}));
  // The marker at 960 was linked directly and did not raise the song end; the latest added event
  // did.
  EXPECT_EQ(doc.m_nSongEnd, 200);
}

TEST(MidiItem, AddingAtTheEndMovesTheEndOfTrack)
{
  TestDoc doc;
  TrackWithEnd t(doc);
  doc.m_nSongEnd = 960;
  MidiPlacement placement;
  placement.track = &t.track;
  // A tie with the end marker puts the event in front of it, and the marker stays at 960. The next
  // event, at 1200, lies past the marker and pushes it to 1200.
  Controller(960, 1).AddToTrack(placement);
  Controller(1200, 2).AddToTrack(placement);
  EXPECT_EQ(TimesAndValues(t.track), (std::vector<std::pair<int32_t, int>>{{960, 1}, {1200, 2}, {1200, -1}}));
  EXPECT_TRUE(t.track.GetLatest()->IsEndOfTrack());
  EXPECT_EQ(doc.m_nSongEnd, 1200);
}

TEST(MidiItem, ReplaceKeepsTheLastMatchAndItsIndex)
{
  TestDoc doc;
  TrackWithEnd t(doc);
  MidiPlacement placement;
  placement.track = &t.track;
  // Walking from the latest event, the third match met is the earliest.
  const uint16_t earliest = Controller(100, 1).AddToTrack(placement);
  Controller(100, 2, 10).AddToTrack(placement);  // another controller number
  Controller(100, 3).AddToTrack(placement);
  Controller(100, 4).AddToTrack(placement);
  placement.replace = true;
  // Switched on only now, so the hints compared below come from the replacement alone.
  placement.notify = true;
  // Values 4 and 3 are met first and removed; value 1, the last match, is overwritten with 99 and
  // keeps its index. The event for controller 10 shares the time but does not match, so it
  // survives.
  EXPECT_EQ(Controller(100, 99).AddToTrack(placement), earliest);
  EXPECT_EQ(TimesAndValues(t.track), (std::vector<std::pair<int32_t, int>>{{100, 99}, {100, 2}, {960, -1}}));
  EXPECT_EQ(t.track.GetEvent(earliest)->m_chTrack, 0);
  EXPECT_EQ(doc.hints, (std::vector<int>{kHintEventRemoved, kHintEventRemoved, kHintEventChanged}));
}

TEST(MidiItem, RemoveFromTrackFreesOrHandsOverToUndo)
{
  TestDoc doc;
  TrackWithEnd t(doc);
  // An event in no track is freed (the sanitizer build checks the leak).
  EXPECT_EQ((new CMidiControllerEvent)->RemoveFromTrack(nullptr, false, nullptr), 0);

  MidiPlacement placement;
  placement.track = &t.track;
  const uint16_t a = Controller(100, 1).AddToTrack(placement);
  const uint16_t b = Controller(200, 2).AddToTrack(placement);
  // Enabled after the two additions, so the removal is the only record.
  doc.m_bUndoEnabled = 1;
  CMidiEvent* event = t.track.GetEvent(a);
  // With undo on, the removed event is handed over instead of freed, which is why the pointer can
  // still be used below.
  EXPECT_EQ(event->RemoveFromTrack(nullptr, true, nullptr), 1);
  ASSERT_EQ(doc.undo.records.size(), 1u);
  const MidiUndoRecordData record = doc.undo.records[0];
  EXPECT_EQ(record.type, kUndoDelete);
  EXPECT_EQ(record.index, a);
  EXPECT_EQ(record.later, b);
  // What remains is the event at 200 and the end marker.
  EXPECT_EQ(t.track.GetEventCount(), 2);
  // Undoing puts it back under its old index, in its place.
  doc.undo.records.clear();
  EXPECT_EQ(event->UndoApplyDelete(record.index, false, record.earlier), 1);
  EXPECT_EQ(t.track.GetEvent(a), event);
  EXPECT_EQ(TimesAndValues(t.track), (std::vector<std::pair<int32_t, int>>{{100, 1}, {200, 2}, {960, -1}}));

  // A modify record keeps a clone that undo copies back.
  CMidiEvent* second = t.track.GetEvent(b);
  // The clone has to be taken before the change: it holds value 2, which UndoApplyModify copies
  // back over 77.
  auto* saved = static_cast<CMidiEvent*>(second->UndoRecordModify(nullptr));
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(second->SetColumnValue(5, 77), kHintEventChanged);
  second->UndoApplyModify(*saved, false, second->GetEarlierIndex());
  EXPECT_EQ(second->GetColumnValue(5), 2);
}

TEST(MidiItem, UndoHooksDoNothingWhileUndoIsOff)
{
  TestDoc doc;
  CMidiControllerEvent event;
  EXPECT_EQ(event.UndoRecordModify(nullptr), nullptr);
  EXPECT_EQ(MidiUndoAddGroupBegin(nullptr, 1), 0);
  doc.m_bUndoEnabled = 1;
  miditest::RecordingUndo other;
  // A recorder passed in takes the records itself, so the document's own list stays empty even
  // though undo is on there.
  EXPECT_EQ(event.UndoRecordInsert(&other), &event);
  EXPECT_EQ(MidiUndoAddGroupEnd(&other, 7), 2);
  EXPECT_EQ(other.records[1].value, 7u);
  EXPECT_TRUE(doc.undo.records.empty());
}

TEST(MidiItem, OwnersDetachAndSearches)
{
  TestDoc doc;
  CMidiControllerEvent owner = Controller(100, 0);
  owner.m_nLinkId = 20;
  CMidiControllerEvent owned = Controller(10, 0);
  owned.m_pOwner = &owner;
  owned.m_nLinkId = 3;
  // Time and link id of an owned event are relative to its owner: 100 + 10 gives 110, and 20 + 3
  // gives 23.
  EXPECT_EQ(owned.GetAbsoluteTime(), 110);
  EXPECT_EQ(owned.GetAbsLinkId(), 23);
  // Detaching writes the absolute time into the event, so it keeps its place without an owner.
  // Setting the owner again below turns 110 back into 10.
  owned.Detach();
  EXPECT_EQ(owned.m_pOwner, nullptr);
  EXPECT_EQ(owned.m_nTime, 110);
  EXPECT_EQ(owned.m_nLinkId, 0);
  owned.SetOwner(&owner, false, true);
  EXPECT_EQ(owned.m_nTime, 10);
  EXPECT_EQ(owned.GetAbsoluteTime(), 110);

  TrackWithEnd t(doc);
  MidiPlacement placement;
  placement.track = &t.track;
  const uint16_t first = Controller(100, 1).AddToTrack(placement);
  Controller(150, 5, 10).AddToTrack(placement);
  const uint16_t second = Controller(200, 2).AddToTrack(placement);
  // Supplies what to match, here controller 7; its own time of 0 plays no part, as the search
  // carries the time.
  const CMidiControllerEvent probe = Controller(0, 0);
  MidiSearch search;
  search.track = &t.track;
  // A time of -1 sets no limit, so the latest match is found.
  search.time = -1;
  EXPECT_EQ(probe.FindInTrack(search), second);
  // The event at 150 is nearer but has another controller number, so the search goes on to the one
  // at 100.
  search.time = 180;
  EXPECT_EQ(probe.FindInTrack(search), first);
  search.exact = true;
  // Zero means nothing was found: no match sits at exactly 180.
  EXPECT_EQ(probe.FindInTrack(search), 0);
  search.time = 200;
  EXPECT_EQ(probe.FindInTrack(search), second);
  // The search object keeps its settings between calls, so exact must be cleared before looking
  // from 120, where no event lies.
  search.exact = false;
  search.forward = false;
  // Backward, the nearest match at or after the time.
  search.time = 120;
  EXPECT_EQ(probe.FindInTrack(search), second);
  search.time = 100;
  EXPECT_EQ(probe.FindInTrack(search), first);
}

TEST(MidiItem, SelectionSetsTheEditRange)
{
  TestDoc doc;
  TrackWithEnd t(doc);
  doc.m_bSnap = 1;
  doc.m_nSnapGrid = 96;
  MidiPlacement placement;
  placement.track = &t.track;
  placement.select = true;
  const uint16_t index = Controller(1600, 1).AddToTrack(placement);
  CMidiEvent* event = t.track.GetEvent(index);
  EXPECT_TRUE(event->IsSelected());
  // The event is 64 ticks into its bar and moves up to the next grid step of 96: 1536 + 96 = 1632.
  EXPECT_EQ(doc.m_nRangeStart, 1632);  // snapped from the bar start 1536
  EXPECT_EQ(event->Select(false, true, nullptr), 1);
  EXPECT_FALSE(event->IsSelected());
  EXPECT_EQ(doc.hints.back(), kHintSelection);
}

TEST(MidiItem, FreedEventsLeaveTheSelection)
{
  TestDoc doc;
  {
    // This track ends with the inner scope while the document lives on. Its selected event must
    // leave the selection by then, or DropSelection would reach a destroyed object.
    CMidiTrack track(5);
    CMidiControllerEvent event = Controller(10, 1);
    track.GetEvent(event.LinkToTrack(track, false, 0))->Select(true, false, nullptr);
    EXPECT_EQ(doc.SelectionCount(), 1);
  }
  EXPECT_EQ(doc.SelectionCount(), 0);
  doc.DropSelection();
}

TEST(MidiItem, BaseColumns)
{
  TestDoc doc;
  CMidiControllerEvent event = Controller(3500, 0);
  EXPECT_EQ(CMidiEvent(0xB0).GetColumnText(0), "B0");
  EXPECT_EQ(event.GetColumnText(0), "@ Volume");
  // A bar is 1536 ticks and a beat 384, both counted from 1: 3500 is two full bars plus 428, which
  // is one beat plus 44.
  EXPECT_EQ(event.GetColumnText(2), "3:2:044");
  EXPECT_EQ(event.GetColumnTitle(0), "Status");
  EXPECT_EQ(event.GetColumnTitle(9), "P6");
  EXPECT_EQ(event.GetColumnTitle(10), "");
  // Setters return a hint for what changed, or 0 when nothing did; the tick part needs no zero
  // padding on input.
  EXPECT_EQ(event.SetColumnText(2, "1:1:10"), kHintEventTime);
  EXPECT_EQ(event.EventTime(), 10);
  EXPECT_EQ(event.SetColumnText(2, "nonsense"), 0);
  // 0x7F lacks the high bit that marks a MIDI status byte.
  EXPECT_EQ(event.SetColumnValue(0, 0x7F), 0);
  EXPECT_EQ(event.SetColumnValue(0, 0xB0), 0);
  EXPECT_EQ(event.GetColumnText(7), "");
}

}  // namespace
