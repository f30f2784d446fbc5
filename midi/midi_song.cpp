/*
 * Keeps a song's tracks in numbered slots and carries out the edits that work on whole tracks:
 * inserting, deleting, selecting, searching and undoing. m_tracks and m_info run in parallel, so
 * code that grows or shrinks one must do the same to the other. The edit range, the song end and
 * the undo switch live in the current document, and the methods here read and update them there.
 * An undoable edit adds its group end record first and its group begin last, so the group opens
 * correctly when the records are read from the newest back.
 */
#include "midi/midi_song.h"

#include <algorithm>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_item.h"
#include "midi/play_cursor.h"

namespace {

// Links an end-of-track event (and before it a C major key signature) at
// tick 0 into an empty track; the end-of-track index.
uint16_t AddStartEvents(CMidiTrack& track)
{
  const uint8_t cMajor[2] = {0, 0};
  CMidiMetaEvent key(kMetaKeySignature, cMajor, 2);
  key.LinkToTrack(track, false, 0);
  CMidiMetaEvent end(kMetaEndOfTrack, nullptr, 0);
  return end.LinkToTrack(track, false, 0);
}

}  // namespace

// A source of another type, or the object itself, leaves the header unchanged; the result is 0 in
// each case.
int CMidiFileHeader::CopyFrom(const CMidiObject& source)
{
  if (auto* header = dynamic_cast<const CMidiFileHeader*>(&source); header && header != this)
    *this = *header;
  return 0;
}

CMidiSong::CMidiSong() = default;

CMidiSong::~CMidiSong()
{
  // Undo records may own events of these tracks' kinds; they go first.
  m_undo.Commit();
  m_redo.Commit();
}

void CMidiSong::Clear()
{
  MidiDocContext& doc = MidiCurrentDoc();
  doc.DropSelection();
  m_undo.Commit();
  m_redo.Commit();
  // The consoles are told while the slots still hold their tracks; after the clear below there
  // would be no slot left to report.
  for (size_t slot = 0; slot < m_tracks.size(); ++slot)
    if (m_tracks[slot] && !doc.m_bViewsSuspended)
      doc.UpdateConsoles(24, int(slot));
  m_tracks.clear();
  m_info.clear();
  m_extraTracks.clear();
  m_header = CMidiFileHeader{};
  m_header.m_wDivision = 0;
  m_usedChannels = 0;
  m_time = tempo_map::TimeState{};
  m_curTimeBase = m_time.timeBase;
  m_curTickRate = m_time.tickRate;
  m_curNumerator = 4;
  m_curPower = 2;
  doc.m_wTimeBase = doc.m_wCurTimeBase = uint16_t(m_time.timeBase);
  doc.m_wTempo = doc.m_wCurTempo = uint16_t(m_time.tickRate);
  doc.m_nSnapGrid = 24;
  doc.m_nRangeStart = doc.m_nRangeEnd = 0;
  // Position and loop bounds become unset, while the edit range above becomes the empty range
  // 0..0.
  doc.m_nPosition = doc.m_nLoopStart = doc.m_nLoopEnd = 0x7FFFFFFF;
  doc.m_nSongEnd = 0;
  m_nCurrentTrack = kNoTrack;
  WriteDivision();
}

// InsertTrack appends here, so the song has to be empty beforehand for the two tracks to become
// slots 0 and 1. If either insertion is refused, the rest of the set-up is skipped.
int CMidiSong::NewSong()
{
  MidiDocContext& doc = MidiCurrentDoc();
  doc.m_nSongEnd = 10000;
  if (InsertTrack(true, kNoTrack, false, false) == kNoTrack ||
      InsertTrack(true, kNoTrack, false, false) == kNoTrack)
    return 0;
  MidiResetRecordState();
  m_header.m_wFormat = 1;
  SetSmpteOffset(0, 0, 0, 0, 0);
  SetTempo(tempo_map::kDefaultTempo, 0);
  SetTimeSignature(4, 2, 0, 0, 0);
  // Drops whatever the set-up calls recorded, so a new song starts with nothing to undo.
  m_undo.Commit();
  m_redo.Commit();
  return 1;
}

int CMidiSong::CountTracks() const
{
  int count = 0;
  for (const auto& track : m_tracks) count += track != nullptr;
  return count;
}

int CMidiSong::FirstTrack() const
{
  return NextTrack(-1);
}

// Pass -1 to start. With slots 0 and 2 filled, NextTrack(0) gives 2 and NextTrack(2) gives
// kNoTrack, which cannot be mistaken for a slot because InsertTrack refuses 127 and above.
int CMidiSong::NextTrack(int after) const
{
  for (int slot = std::max(after + 1, 0); slot < int(m_tracks.size()); ++slot)
    if (m_tracks[size_t(slot)])
      return slot;
  return kNoTrack;
}

int CMidiSong::LastTrack() const
{
  for (int slot = int(m_tracks.size()) - 1; slot >= 0; --slot)
    if (m_tracks[size_t(slot)])
      return slot;
  return kNoTrack;
}

// n drops only at filled slots, since the null test comes first: with slots 0 and 2 filled, n = 1
// gives the track of slot 2. A negative n never reaches 0 and yields null.
CMidiTrack* CMidiSong::GetTrackAt(int n) const
{
  for (const auto& track : m_tracks)
    if (track && n-- == 0)
      return track.get();
  return nullptr;
}

CMidiTrack* CMidiSong::GetTrack(int number) const
{
  if (number >= 0 && number < int(m_tracks.size()))
    return m_tracks[size_t(number)].get();
  // Extra track -1 sits at index 0 and -2 at index 1.
  if (number < 0 && -number - 1 < int(m_extraTracks.size()))
    return m_extraTracks[size_t(-number - 1)].get();
  return nullptr;
}

int32_t CMidiSong::GetEndTime() const
{
  int32_t end = 0;
  for (const auto& track : m_tracks) {
    if (!track)
      continue;
    const CMidiEvent* latest = track->GetLatest();
    if (latest)
      end = std::max(end, latest->GetAbsoluteTime());
  }
  return end;
}

int32_t CMidiSong::GetDisplayNumber(int slot) const
{
  return slot >= 0 && slot < int(m_info.size()) ? m_info[size_t(slot)].displayNumber : 0;
}

uint16_t CMidiSong::GetTrackFlags(int number) const
{
  return number >= 0 && number < int(m_info.size()) ? m_info[size_t(number)].flags : 0;
}

// Returns the previous state as 1 or 0, so a caller can restore it; an empty or unknown slot also
// gives 0.
int CMidiSong::SetSelected(int slot, bool on)
{
  if (slot < 0 || slot >= int(m_info.size()) || !m_tracks[size_t(slot)])
    return 0;
  uint16_t& flags = m_info[size_t(slot)].flags;
  int previous = (flags & kTrackSelected) ? 1 : 0;
  flags = on ? uint16_t(flags | kTrackSelected) : uint16_t(flags & ~kTrackSelected);
  return previous;
}

// Display numbers run without gaps over the filled slots: slots 0, 2 and 3 show as 0, 1 and 2. The
// info of an empty slot is left as it is.
void CMidiSong::Renumber()
{
  int32_t display = 0;
  for (size_t slot = 0; slot < m_tracks.size(); ++slot)
    if (m_tracks[slot])
      m_info[slot].displayNumber = display++;
}

int CMidiSong::InsertTrack(bool withEndOfTrack, int slot, bool notify, bool undoable)
{
  MidiDocContext& doc = MidiCurrentDoc();
  undoable = undoable && doc.m_bUndoEnabled;
  // An occupied slot counts as success and nothing is changed, not even the selection.
  if (slot != kNoTrack && GetTrack(slot))
    return slot;
  if (slot == kNoTrack)
    slot = int(m_tracks.size());
  // Appending to a song of 127 slots makes slot 127, which is refused here before anything has
  // been touched.
  if (slot < 0 || slot >= kMaxTracks)
    return kNoTrack;
  doc.DropSelection();
  if (undoable)
    MidiUndoAddGroupEnd(nullptr, 0);
  if (slot >= int(m_tracks.size())) {
    m_tracks.resize(size_t(slot) + 1);
    m_info.resize(size_t(slot) + 1);
  }
  m_tracks[size_t(slot)] = std::make_unique<CMidiTrack>(slot);
  m_info[size_t(slot)] = TrackInfo{};
  if (slot == 0 && m_header.m_wFormat != 0)
    m_info[0].flags |= kTrackConductor;
  // The track's record goes in before the record of its end event, so undoing takes the event out
  // first and then deletes the track.
  if (undoable) {
    CMidiTrackMapRecord record(this, true, slot);
    record.UndoRecordObject(nullptr);
  }
  if (withEndOfTrack) {
    uint16_t end = AddStartEvents(*m_tracks[size_t(slot)]);
    if (undoable && end)
      m_tracks[size_t(slot)]->GetEvent(end)->UndoRecordInsert(nullptr);
    doc.PlaceNewTrack(*m_tracks[size_t(slot)]);
  }
  ++m_header.m_wTrackCount;
  Renumber();
  if (notify) {
    MidiHintRecord hint;
    hint.hint = 25;
    hint.track = slot;
    doc.NotifyViews(hint);
  }
  if (undoable)
    MidiUndoAddGroupBegin(nullptr, 0);
  return slot;
}

// A negative slot goes to the extra tracks and returns the positive number: -3 gives 3 on success.
// For a regular slot the result is the slot itself, or kNoTrack when it holds no track.
int CMidiSong::DeleteTrack(int slot, bool notify, bool undoable)
{
  if (slot < 0)
    return DeleteExtraTrack(-slot);
  if (slot >= int(m_tracks.size()) || !m_tracks[size_t(slot)])
    return kNoTrack;
  MidiDocContext& doc = MidiCurrentDoc();
  undoable = undoable && doc.m_bUndoEnabled;
  if (undoable)
    MidiUndoAddGroupEnd(nullptr, 0);
  doc.DropSelection();
  // Views and consoles hear of the deletion while the track still exists.
  if (notify) {
    MidiHintRecord hint;
    hint.hint = 24;
    hint.track = slot;
    doc.NotifyViews(hint);
    if (!doc.m_bViewsSuspended)
      doc.UpdateConsoles(24, slot);
  }
  CMidiTrack& track = *m_tracks[size_t(slot)];
  // The events leave one at a time, latest first, before the track is freed.
  if (undoable) {
    while (CMidiEvent* latest = track.GetLatest()) latest->RemoveFromTrack(&track, false, nullptr);
  }
  m_tracks[size_t(slot)].reset();
  // The guard keeps the unsigned 16-bit count from wrapping from 0 to 65535.
  if (m_header.m_wTrackCount)
    --m_header.m_wTrackCount;
  // Only trailing empty slots are dropped, so the remaining tracks keep their slot numbers. With
  // slot 1 already empty, deleting slot 2 of 0..2 leaves just slot 0; deleting slot 1 of three
  // filled ones leaves a gap.
  while (!m_tracks.empty() && !m_tracks.back()) {
    m_tracks.pop_back();
    m_info.pop_back();
  }
  Renumber();
  if (undoable) {
    // Added after the event removals, so that undoing brings the track back before the events that
    // belong in it.
    CMidiTrackMapRecord record(this, false, slot);
    record.UndoRecordObject(nullptr);
    MidiUndoAddGroupBegin(nullptr, 0);
  }
  doc.m_nSongEnd = std::max(GetEndTime(), 0);
  return slot;
}

// k = 0 stands for regular slot 0, and 1..128 for extra tracks -1..-128. Numbers skipped on the
// way stay null, and a track that already exists is kept as it is.
int CMidiSong::CreateExtraTrack(bool withEndOfTrack, int k)
{
  if (k == 0)
    return InsertTrack(withEndOfTrack, 0, false, false) == kNoTrack ? kNoTrack : 0;
  if (k < 0 || k > 128)
    return kNoTrack;
  if (int(m_extraTracks.size()) < k)
    m_extraTracks.resize(size_t(k));
  auto& slot = m_extraTracks[size_t(k - 1)];
  if (!slot) {
    slot = std::make_unique<CMidiTrack>(-k);
    if (withEndOfTrack)
      AddStartEvents(*slot);
  }
  return k;
}

int CMidiSong::DeleteExtraTrack(int k)
{
  if (k == 0)
    return DeleteTrack(0, false, false) == kNoTrack ? kNoTrack : 0;
  if (k < 0 || k > int(m_extraTracks.size()) || !m_extraTracks[size_t(k - 1)])
    return kNoTrack;
  m_extraTracks[size_t(k - 1)].reset();
  while (!m_extraTracks.empty() && !m_extraTracks.back()) m_extraTracks.pop_back();
  return k;
}

int CMidiSong::HasBadNotePairs() const
{
  for (const auto& track : m_tracks)
    if (track)
      if (int result = track->HasBadNotePairs())
        return result;
  return 0;
}

// Works in two passes: the first only compares and collects, the second writes. The undo group can
// therefore be opened after it is known that something differs.
bool CMidiSong::WriteChannelSetup()
{
  const MidiDocContext& doc = MidiCurrentDoc();
  struct Change {
    CMidiTrack* track;
    int entry;
    int controller;  // -1: program
    int value;
  };
  std::vector<Change> changes;
  for (const auto& track : m_tracks) {
    if (!track)
      continue;
    for (int entry = 0; entry < 16; ++entry) {
      if (track->CountEntryUsers(entry, true) == 0)
        continue;
      const MidiChannelSetup setup = doc.GetChannelSetup(track->GetChannelKey(entry));
      uint16_t index = 0;
      const int program = track->FindProgramEvent(entry, 0, &index);
      // Index 0 means that no event sets the value at tick 0, so the value must be written even if
      // the returned number happens to match. A console value of 128 or more is not written.
      if ((setup.locks & 1) && setup.program < 128 && (index == 0 || program != setup.program))
        changes.push_back({track.get(), entry, -1, setup.program});
      // Lock bit 2 guards controller 7 (volume) and bit 4 controller 10 (pan); bit 1 above is the
      // program. Locks of 5 thus check program and pan and leave the volume alone.
      const struct {
        uint8_t lock;
        int controller;
        uint8_t value;
      } controllers[] = {{2, 7, setup.volume}, {4, 10, setup.pan}};
      for (const auto& c : controllers) {
        const int value = track->GetControllerAt(c.controller, entry, 0, &index);
        if ((setup.locks & c.lock) && c.value < 128 && (index == 0 || value != c.value))
          changes.push_back({track.get(), entry, c.controller, c.value});
      }
    }
  }
  // A song that already holds every value gets no undo group.
  if (changes.empty())
    return false;
  MidiUndoAddGroupEnd(nullptr, 0);
  for (const Change& c : changes) {
    if (c.controller < 0)
      c.track->SetProgramAt(c.entry, 0, c.value);
    else
      c.track->SetControllerAt(c.entry, 0, c.controller, c.value);
  }
  MidiUndoAddGroupBegin(nullptr, 0);
  return true;
}

// Asks each channel entry with the wanted key for its own match and keeps the latest one; null
// when no entry has any.
CMidiEvent* CMidiSong::FindLatest(const CMidiEvent& probe, uint16_t key, int32_t tick) const
{
  CMidiEvent* best = nullptr;
  int32_t bestTime = INT32_MIN;
  for (const auto& track : m_tracks) {
    if (!track)
      continue;
    // An entry counts when it carries any event: a track of program and
    // controller changes without notes sets up the channel for the others.
    const uint32_t used = track->GetUsedEntries();
    for (int entry = 0; entry < 16; ++entry) {
      if (!(used & (1u << entry)) || track->GetChannelKey(entry) != key)
        continue;
      // The probe is const and SetChannel changes the searching event, so each entry searches with
      // its own copy.
      auto search = std::unique_ptr<CMidiEvent>(static_cast<CMidiEvent*>(probe.Clone().release()));
      if (!search)
        continue;
      search->SetChannel(entry);
      MidiSearch where;
      where.track = track.get();
      where.forward = true;
      where.time = tick;
      uint16_t index = search->FindInTrack(where);
      CMidiEvent* found = index ? track->GetEvent(index) : nullptr;
      // With >= a tie goes to the later track: of two matches at tick 0 in slots 1 and 3, slot 3
      // wins.
      if (found && found->GetAbsoluteTime() >= bestTime) {
        best = found;
        bestTime = found->GetAbsoluteTime();
      }
    }
  }
  return best;
}

CMidiEvent* CMidiSong::FindController(uint16_t key, int controller, int32_t tick) const
{
  // The first data byte of a controller event is its controller number, which is what tells this
  // search from one for another controller.
  CMidiControllerEvent probe;
  probe.m_byData1 = uint8_t(controller);
  return FindLatest(probe, key, tick);
}

CMidiEvent* CMidiSong::FindProgram(uint16_t key, int32_t tick) const
{
  CMidiProgramEvent probe;
  return FindLatest(probe, key, tick);
}

void CMidiSong::SetSelectionRange(int32_t start, int32_t end, uint32_t channelMask)
{
  MidiDocContext& doc = MidiCurrentDoc();
  if (start == 0x7FFFFFFF)
    start = doc.m_nRangeStart;
  if (end == 0x7FFFFFFF)
    end = doc.m_nRangeEnd;
  // Swapped after the unset bounds are filled in, since a kept bound may lie on the other side of
  // the new one.
  if (start > end)
    std::swap(start, end);
  const int32_t oldStart = doc.m_nRangeStart;
  const int32_t oldEnd = doc.m_nRangeEnd;

  // The selected tracks are noted before the flags change, so that tracks deselected below are
  // still redrawn.
  std::vector<int> wasSelected;
  bool any = false;
  for (size_t slot = 0; slot < m_tracks.size(); ++slot) {
    if (!m_tracks[slot])
      continue;
    if (m_info[slot].flags & kTrackSelected) {
      wasSelected.push_back(int(slot));
      any = true;
    }
  }
  // A non-empty range with some track already selected leaves the flags alone.
  for (size_t slot = 0; slot < m_tracks.size(); ++slot)
    if (m_tracks[slot] && (start >= end || !any))
      SetSelected(int(slot), start < end);

  // The range must be stored before the next call, which reads it from the document.
  doc.m_nRangeStart = start;
  doc.m_nRangeEnd = end;
  SelectEventsInRange(channelMask);

  // Views redraw the old and new ranges (their union when they overlap).
  const bool overlap = start <= oldEnd && oldStart <= end;
  // Ranges that merely touch count as overlapping: 0..100 followed by 100..200 gives one hint for
  // 0..200, while 0..100 followed by 300..400 gives two. Empty ranges send none.
  for (size_t slot = 0; slot < m_tracks.size(); ++slot) {
    bool involved = (m_tracks[slot] && (m_info[slot].flags & kTrackSelected)) ||
                    std::find(wasSelected.begin(), wasSelected.end(), int(slot)) != wasSelected.end();
    if (!involved)
      continue;
    auto notify = [&](int32_t from, int32_t to) {
      if (from >= to)
        return;
      MidiHintRecord hint;
      hint.hint = 28;
      hint.track = int(slot);
      hint.oldEnd = from;
      hint.newEnd = to;
      doc.NotifyViews(hint);
    };
    if (overlap) {
      notify(std::min(start, oldStart), std::max(end, oldEnd));
    } else {
      notify(oldStart, oldEnd);
      notify(start, end);
    }
  }
}

void CMidiSong::SelectEventsInRange(uint32_t channelMask)
{
  MidiDocContext& doc = MidiCurrentDoc();
  const int32_t start = doc.m_nRangeStart;
  const int32_t end = doc.m_nRangeEnd;
  if (start >= end)
    return;
  CMergeCursor cursor(*this, nullptr, 0, 0x7FFF, channelMask, start, start, end, kTrackSelected,
                      kTrackSelected, false);
  // Events are collected first and selected after the walk, so Select never runs while the cursor
  // is still stepping through the tracks.
  std::vector<CMidiEvent*> chosen;
  // From a start above 0 the constructor has chosen the first candidate.
  bool more = start != 0 ? cursor.ForwardTime() != CTrackCursor::kNoTime : cursor.StepForward();
  for (; more; more = cursor.StepForward()) {
    CMidiEvent* event = cursor.CurrentForward();
    if (!event || event->IsEndOfTrack())
      continue;
    // A note is judged once, at its note-off. In the range 100..200 a note from 120 to 180 is
    // taken and one from 90 to 150 is not. A note-off without a partner gets -1, which falls
    // before a range that starts at 0 or later.
    if (event->IsNote()) {
      if (!event->IsNoteOff())
        continue;
      const CMidiEvent* on = event->GetPartner();
      const int32_t onTime = on ? on->GetAbsoluteTime() : -1;
      if (onTime < start || onTime > end)
        continue;
    }
    chosen.push_back(event);
  }
  for (CMidiEvent* event : chosen) event->Select(true, false, nullptr);
}

// An empty range at the old start deselects the tracks; the start stays and the end moves onto it.
void CMidiSong::ClearSelection()
{
  MidiDocContext& doc = MidiCurrentDoc();
  SetSelectionRange(doc.m_nRangeStart, doc.m_nRangeStart, kAllChannels);
  doc.DropSelection();
}

int CMidiTrackMapRecord::CopyFrom(const CMidiObject& source)
{
  if (auto* record = dynamic_cast<const CMidiTrackMapRecord*>(&source); record && record != this)
    *this = *record;
  return 0;
}

// Does the opposite of what was recorded and then flips m_bInserted, so the same record can next
// reverse its own effect. The calls are not undoable, which keeps them from adding records, and a
// track comes back without start events.
int CMidiTrackMapRecord::UndoApplyObject(CMidiUndoList* /*redo*/)
{
  if (!m_pSong)
    return 0;
  int result;
  if (m_bInserted)
    result = m_pSong->DeleteTrack(m_wSlot, true, false) != CMidiSong::kNoTrack;
  else
    result = m_pSong->InsertTrack(false, m_wSlot, true, false) != CMidiSong::kNoTrack;
  m_bInserted = !m_bInserted;
  return result;
}
