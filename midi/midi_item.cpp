/*
 * Implements the behaviour common to MIDI events: their place in a track's list, time relative to
 * an owner, selection, undo, file form and column editing. A track's list runs from the latest
 * event at the head to the earliest at the tail, so stepping to a previous index moves later in
 * time. An event finds its track by number in the current document and counts as linked only when
 * the slot at its index holds that very object. AddToTrack inserts a clone or overwrites a match,
 * while RemoveFromTrack may delete the event. Edits record undo before they change values.
 */
#include "midi/midi_item.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "midi/midi_stream.h"
#include "midi/midi_track.h"

namespace {
// Owner chains are short; a bound keeps a corrupt chain from looping.
constexpr int kMaxOwnerDepth = 1024;

bool ParseWholeNumber(std::string_view text, int64_t& value)
{
  // Ten characters, a minus sign included, cannot overflow 64 bits; callers narrow the range
  // themselves. The whole text must be used up, so "12a" fails.
  if (text.empty() || text.size() > 10)
    return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}
}  // namespace

std::unique_ptr<CMidiObject> CMidiEvent::Clone() const
{
  return std::make_unique<CMidiEvent>(*this);
}

int CMidiEvent::CopyFrom(const CMidiObject& source)
{
  // A source of another type, or the event itself, is ignored without an error; the result is 0
  // either way.
  if (auto* typed = dynamic_cast<const CMidiEvent*>(&source); typed != nullptr && typed != this)
    *this = *typed;
  return 0;
}

std::unique_ptr<CMidiEvent> CMidiEvent::CloneEvent() const
{
  std::unique_ptr<CMidiObject> copy = Clone();
  return std::unique_ptr<CMidiEvent>(static_cast<CMidiEvent*>(copy.release()));
}

CMidiTrack* CMidiEvent::GetTrack() const
{
  // Track number 127 marks an event that belongs to no track.
  if (m_chTrack == 127)
    return nullptr;
  return MidiCurrentDoc().GetTrack(m_chTrack);
}

CMidiEvent* CMidiEvent::GetEventAt(int track, uint16_t index) const
{
  const CMidiTrack* owner = track >= 0 ? MidiCurrentDoc().GetTrack(track) : nullptr;
  return owner != nullptr ? owner->GetEvent(index) : nullptr;
}

uint16_t CMidiEvent::GetLaterIndex() const
{
  const CMidiTrack* track = GetTrack();
  // Comparing the slot with this object keeps a clone, which carries the same index, from
  // answering for the linked original. An unlinked event gets 0.
  return track != nullptr && track->GetEvent(m_wIndex) == this ? track->Events().PrevIndex(m_wIndex) : 0;
}

uint16_t CMidiEvent::GetEarlierIndex() const
{
  const CMidiTrack* track = GetTrack();
  return track != nullptr && track->GetEvent(m_wIndex) == this ? track->Events().NextIndex(m_wIndex) : 0;
}

MidiTimeSpan CMidiEvent::GetTimeSpan() const
{
  const int32_t time = GetAbsoluteTime();
  return {time, 0, time, 0};
}

int CMidiEvent::SetFromMessage(uint32_t message)
{
  return m_byStatus == (message & 0xF0) ? 1 : 0;
}

void CMidiEvent::DropSelection()
{
  if (m_wSelIndex != 0)
    MidiCurrentDoc().RemoveFromSelection(this);
}

int32_t CMidiEvent::GetAbsTime() const
{
  // Adds up the owners' times only, not this event's own. The 64-bit sum and the clamp keep a long
  // chain from overflowing.
  int64_t sum = 0;
  int depth = 0;
  for (const CMidiEvent* owner = m_pOwner; owner != nullptr && depth < kMaxOwnerDepth;
       owner = owner->m_pOwner, ++depth)
    sum += owner->m_nTime;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX - 1));
}

int16_t CMidiEvent::GetAbsTrackOffset() const
{
  int32_t sum = 0;
  int depth = 0;
  for (const CMidiEvent* owner = m_pOwner; owner != nullptr && depth < kMaxOwnerDepth;
       owner = owner->m_pOwner, ++depth)
    sum += owner->m_nLinkId;
  return static_cast<int16_t>(sum);
}

void CMidiEvent::SetAbsoluteTime(int32_t time)
{
  // The stored time is relative to the owners: under an owner at 480, absolute time 600 is stored
  // as 120. A time before the owner is stored as a negative number. Negative absolute times become
  // 0, and a time past the song end extends the song.
  time = std::max(0, time);
  m_nTime = time - GetAbsTime();
  if (time > MidiGetSongEnd())
    MidiSetSongEnd(time, true, true);
}

void CMidiEvent::CopyIdentityTo(CMidiEvent& other) const
{
  other.m_chTrack = m_chTrack;
  other.m_wIndex = m_wIndex;
  other.m_wSelIndex = m_wSelIndex;
  other.m_pOwner = m_pOwner;
  // The link id is handed over in absolute form, unlike the other fields, and TakeIdentityFrom
  // turns it back into a relative one when it takes on a new owner.
  other.m_nLinkId = GetAbsLinkId();
}

void CMidiEvent::TakeIdentityFrom(const CMidiEvent& other)
{
  m_chTrack = other.m_chTrack;
  m_wIndex = other.m_wIndex;
  m_wSelIndex = other.m_wSelIndex;
  m_nLinkId = other.m_nLinkId;
  if (other.m_pOwner != nullptr && other.m_pOwner != m_pOwner) {
    // The time is read under the old owner and stored again under the new one, so the event stays
    // where it is in the song. The link id must be worked out after the owner changes, since the
    // offset is summed over the new chain.
    const int32_t time = EventTime();
    m_pOwner = other.m_pOwner;
    SetAbsoluteTime(time);
    m_nLinkId = static_cast<int16_t>(other.m_nLinkId - GetAbsTrackOffset());
  }
}

CMidiEvent* CMidiEvent::FindSameAtTime(const CMidiEvent& event, bool wantLast) const
{
  const CMidiTrack* track = GetTrack();
  if (track == nullptr || track->GetEvent(m_wIndex) != this)
    return nullptr;
  const int32_t time = EventTime();
  CMidiEvent* found = nullptr;
  // Starts at the next later neighbour, so this event never finds itself, and stops at the first
  // event with a different time. That relies on the list being sorted.
  uint16_t position = track->Events().PrevIndex(m_wIndex);
  while (auto* other = static_cast<CMidiEvent*>(track->Events().GetNext(position, 1))) {
    if (other->EventTime() != time)
      break;
    if (other->Matches(event)) {
      found = other;
      if (!wantLast)
        break;
    }
  }
  return found;
}

bool CMidiEvent::Resort()
{
  CMidiTrack* track = GetTrack();
  if (track == nullptr || track->GetEvent(m_wIndex) != this)
    return false;
  track->Reposition(*this);
  return true;
}

int CMidiEvent::Select(bool on, bool notify, void* /*view*/)
{
  MidiDocContext& doc = MidiCurrentDoc();
  // A start at or past the end means there is no range, just a position. It is taken before the
  // selection changes, and only then may selecting an event move that position.
  const bool noRange = doc.m_nRangeStart >= doc.m_nRangeEnd;
  if (on) {
    if (m_wSelIndex != 0)
      return 0;
    const uint16_t index = doc.AddToSelection(this);
    if (index == 0)
      return 0;
    m_wSelIndex = index;
    if (notify)
      NotifyChange(kHintSelection, nullptr, 0);
    const int32_t time = GetAbsoluteTime();
    // The position follows the first event selected, or one earlier than it, and is snapped to the
    // grid counted from the start of its bar.
    if (noRange && (doc.SelectionCount() == 1 || time < doc.m_nRangeStart)) {
      MidiBarInfo bar;
      const int32_t snapped = doc.FindBar(time, bar) ? MidiSnapToGrid(time, bar.start, 0) : time;
      doc.SetSelectionRange(snapped, snapped, kMidiAllEventsMask);
    }
    return 1;
  }
  if (m_wSelIndex == 0)
    return 0;
  doc.RemoveFromSelection(this);
  m_wSelIndex = 0;
  if (notify)
    NotifyChange(kHintSelection, nullptr, 0);
  // If the position stood on the event just dropped, it moves to the first event still selected.
  if (noRange && GetAbsoluteTime() == doc.m_nRangeStart && doc.SelectionCount() > 0) {
    int32_t first = 0;
    int32_t last = 0;
    if (doc.GetSelectionExtent(first, last))
      doc.SetSelectionRange(first, first, kMidiAllEventsMask);
  }
  return 1;
}

void CMidiEvent::Detach()
{
  m_wSelIndex = 0;
  if (m_pOwner != nullptr) {
    // With the owner gone the stored time must be absolute: 120 under an owner at 480 becomes 600.
    const int32_t time = EventTime();
    m_pOwner = nullptr;
    SetAbsoluteTime(time);
  }
  m_nLinkId = 0;
}

void CMidiEvent::NotifyChange(int hint, void* /*view*/, int32_t value)
{
  MidiDocContext& doc = MidiCurrentDoc();
  MidiHintRecord record;
  record.hint = hint;
  record.track = m_chTrack;
  record.event = this;
  record.partner = GetPartner();
  record.value = value;
  record.hasValue = value != 0;
  doc.NotifyViews(record);
  if (hint != kHintSelection)
    doc.SetModifiedFlag();
}

int CMidiEvent::RemoveFromTrack(CMidiTrack* track, bool notify, void* /*view*/)
{
  // Returns 1 when an undo record keeps the event and 0 when it has been deleted, so after 0 the
  // caller must not touch the pointer. An event not linked in the track is deleted at once.
  if (track == nullptr)
    track = GetTrack();
  if (track == nullptr || m_wIndex == 0 || track->GetEvent(m_wIndex) != this) {
    delete this;
    return 0;
  }
  // Undo is recorded while the event is still selected and linked, before the steps below undo
  // both.
  const bool kept = UndoRecordDelete(nullptr) != nullptr;
  Select(false, false, nullptr);
  DetachChannel(track);
  track->Events().RemoveAt(m_wIndex);
  // Views are told after the event has left the list but before it can be deleted, so the pointer
  // in the record is still valid.
  if (notify) {
    MidiHintRecord record;
    record.hint = kHintEventRemoved;
    record.track = track->GetNumber();
    record.event = this;
    MidiCurrentDoc().NotifyViews(record);
  }
  MidiCurrentDoc().SetModifiedFlag();
  DropSelection();
  if (kept)
    return 1;
  delete this;
  return 0;
}

int CMidiEvent::ReadCommon(MidiInStream& file, uint8_t status, int32_t delta)
{
  if (!(status & 0x80) || delta < 0)
    return 0;
  // Deltas add up in 64 bits, so a huge delta is refused below instead of wrapping round. Nothing
  // in the event or the stream's counters changes on failure.
  const int64_t time = int64_t(file.m_runningTime) + delta;
  if (time >= kMidiTextMark)
    return 0;  // a time beyond any song: corrupt data
  m_byStatus = status;
  file.m_runningTime = static_cast<int32_t>(time);
  m_nTime = file.m_runningTime;
  ++file.m_readCount;
  return 1;
}

int CMidiEvent::Read(MidiInStream& file, uint8_t status, int32_t delta)
{
  return ReadCommon(file, status, delta);
}

void CMidiEvent::WriteCommon(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime,
                             int32_t timeOffset) const
{
  const int32_t time = EventTime() - timeOffset;
  // Events out of time order are written at the last time.
  MidiWriteDelta(file, time > lastTime ? static_cast<uint32_t>(time - lastTime) : 0, runningStatus);
  if (m_byStatus != runningStatus || m_byStatus >= 0x10)
    MidiWriteByte(file, m_byStatus);
  runningStatus = m_byStatus;
  // The last time never moves back. With it at 480, an event at 470 is written with delta 0, and
  // one at 500 then gets 20, not 30.
  lastTime = std::max(lastTime, time);
}

int CMidiEvent::Write(MidiOutStream& file, uint8_t& runningStatus, int32_t& lastTime, int32_t timeOffset,
                      int /*part*/) const
{
  try {
    WriteCommon(file, runningStatus, lastTime, timeOffset);
    // A CmmioError becomes 0, but bytes already written stay in the stream.
    return 1;
  } catch (const CMidiObject::CmmioError&) {
    return 0;
  }
}

uint16_t CMidiEvent::LinkToTrack(CMidiTrack& track, bool laterSide, uint16_t anchor)
{
  // The list receives a clone and this object stays with the caller. The clone is released only
  // once the list has given it a nonzero index; otherwise it is freed on return. No undo, channel
  // entry or view is touched here.
  std::unique_ptr<CMidiEvent> copy = CloneEvent();
  if (!copy)
    return 0;
  const bool noAnchor = anchor == 0 || anchor == 0xFFFF;
  CGlobalMemList& list = track.Events();
  uint16_t index;
  if (laterSide)
    index = noAnchor ? list.AddTail(copy.get()) : list.InsertBefore(anchor, copy.get());
  else
    index = noAnchor ? list.AddHead(copy.get()) : list.InsertAfter(anchor, copy.get());
  if (index == 0)
    return 0;
  CMidiEvent* linked = copy.release();
  linked->m_wIndex = index;
  linked->m_chTrack = track.m_chNumber;
  return index;
}

uint16_t CMidiEvent::FindInTrack(const MidiSearch& search) const
{
  const CMidiTrack* track = search.track != nullptr ? search.track : GetTrack();
  if (track == nullptr)
    return 0;
  const CGlobalMemList& list = track->Events();
  int32_t time = search.time;
  // Without a time the limit is put at the far end of the search, so the whole list is scanned.
  if (time < 0 && !search.exact)
    time = search.forward ? 0x7FFFFFFE : 0;
  const bool noStart = search.start == 0 || search.start == 0xFFFF;
  // Forward runs from the earliest event to the latest. A given start is itself examined, unlike
  // in AddToTrack, which begins beside it.
  uint16_t position = noStart ? (search.forward ? list.TailIndex() : list.HeadIndex()) : search.start;
  uint16_t found = 0;
  int32_t foundTime = 0;
  bool first = true;
  for (int steps = 0; position != 0 && steps <= 65535; ++steps) {
    const uint16_t current = position;
    auto* other = static_cast<const CMidiEvent*>(list.GetNext(position, search.forward ? 1 : 0));
    if (other == nullptr)
      break;
    const int32_t otherTime = other->EventTime();
    if (first && (time < 0 || time == kMidiNoValue))
      time = otherTime;
    first = false;
    // The scan stops past the limit and the last match wins. With matches at 0, 240 and 480 and
    // time 300, forward gives 240 and backward gives 480; an exact search gives 0 for both.
    if (search.forward ? otherTime > time : otherTime < time)
      break;
    if (Matches(*other)) {
      found = current;
      foundTime = otherTime;
    }
  }
  if (search.exact && found != 0 && foundTime != time)
    return 0;
  return found;
}

uint16_t CMidiEvent::AddToTrack(const MidiPlacement& placement)
{
  CMidiTrack* track = placement.track != nullptr ? placement.track : GetTrack();
  if (track == nullptr)
    return 0;
  MidiDocContext& doc = MidiCurrentDoc();
  CGlobalMemList& list = track->Events();
  if (placement.select)
    doc.DropSelection();

  const int32_t time = EventTime();
  CMidiEvent* latest = track->GetLatest();
  if (latest != nullptr && latest->IsEndOfTrack() && !IsEndOfTrack() && time >= latest->EventTime()) {
    // An end-of-track event is pushed along to the new time, so it never lies before the event
    // being added.
    latest->m_nTime = std::max(0, time) - latest->GetAbsTime();
    if (doc.m_nSongEnd < time)
      MidiSetSongEnd(time, true, true);
  }
  if (doc.m_nSongEnd < time)
    MidiSetSongEnd(time, false, false);

  // Counting end-of-track as the largest time keeps it at the head, even when the new event has
  // the same time.
  auto timeOf = [](const CMidiEvent& event) { return event.IsEndOfTrack() ? INT32_MAX : event.EventTime(); };
  const bool noStart = placement.start == 0 || placement.start == 0xFFFF;
  uint16_t anchor = 0;
  CMidiEvent* match = nullptr;
  uint16_t position;
  if (placement.fromEarliest)
    position = noStart ? list.TailIndex() : list.PrevIndex(placement.start);
  else
    position = noStart ? list.HeadIndex() : list.NextIndex(placement.start);
  const int backward = placement.fromEarliest ? 1 : 0;
  for (int steps = 0; position != 0 && steps <= 65535; ++steps) {
    const uint16_t current = position;
    auto* other = static_cast<CMidiEvent*>(list.GetNext(position, backward));
    if (other == nullptr)
      break;
    const int32_t otherTime = timeOf(*other);
    const bool reached = placement.fromEarliest ? otherTime >= time : otherTime <= time;
    if (!reached)
      continue;
    // The anchor is the first event reached at or beyond the new time. With events at 0, 480 and
    // 960, a new one at 480 lands ahead of the old 480 when scanning from the earliest, and behind
    // it when scanning from the latest.
    if (anchor == 0)
      anchor = current;
    if (!placement.replace || otherTime != time)
      break;
    if (!placement.fromEarliest && other->IsMirrorNote())
      break;
    if (other->Matches(*this)) {
      // Only the last match survives; the anchor is not used once one exists.
      if (match != nullptr)
        match->RemoveFromTrack(track, placement.notify, nullptr);
      match = other;
    }
  }

  CMidiEvent* result;
  int hint;
  if (placement.replace && match != nullptr) {
    // The match keeps its slot, track and selection index while its values are replaced, so
    // indexes that refer to it stay good.
    CMidiEvent identity;
    match->CopyIdentityTo(identity);
    match->UndoRecordModify(nullptr);
    // The new values take their entry before the old ones leave theirs, so
    // an entry that keeps its user never reads as freed and taken again.
    AttachChannel(track);
    match->DetachChannel(track);
    match->CopyValuesFrom(*this);
    // With no owner set, TakeIdentityFrom sees a saved owner as a new one and converts the
    // absolute link id back to a relative one.
    match->m_pOwner = nullptr;
    match->TakeIdentityFrom(identity);
    result = match;
    hint = kHintEventChanged;
  } else {
    std::unique_ptr<CMidiEvent> copy = CloneEvent();
    if (!copy)
      return 0;
    // The clone must not carry over a selection index, or Select would take it as already selected
    // and do nothing.
    copy->m_wSelIndex = 0;
    uint16_t index;
    if (placement.fromEarliest)
      index = anchor != 0 ? list.InsertAfter(anchor, copy.get()) : list.AddHead(copy.get());
    else
      index = anchor != 0 ? list.InsertBefore(anchor, copy.get()) : list.AddTail(copy.get());
    if (index == 0)
      return 0;
    result = copy.release();
    result->m_wIndex = index;
    result->m_chTrack = track->m_chNumber;
    result->AttachChannel(track);
    if (placement.select)
      result->Select(true, false, nullptr);
    result->UndoRecordInsert(nullptr);
    hint = kHintEventInserted;
  }
  doc.SetModifiedFlag();
  if (placement.notify)
    result->NotifyChange(hint, nullptr, 0);
  return result->m_wIndex;
}

void CMidiEvent::SetOwner(CMidiEvent* owner, bool recordUndo, bool keepAbsolute)
{
  if (owner == m_pOwner)
    return;
  if (recordUndo)
    UndoRecordModify(nullptr);
  // Without keepAbsolute the stored time is reused and the event moves with its owner. A stored
  // 120 under an owner at 480 means 600; under one at 960 it becomes 1080, whereas keepAbsolute
  // stores -360 to stay at 600.
  if (!keepAbsolute) {
    m_pOwner = owner;
    return;
  }
  const int32_t time = EventTime();
  const int16_t linkId = GetAbsLinkId();
  m_pOwner = owner;
  SetAbsoluteTime(time);
  m_nLinkId = static_cast<int16_t>(linkId - GetAbsTrackOffset());
}

int CMidiEvent::UndoApplyModify(CMidiEvent& saved, bool wasSelected, uint16_t earlier)
{
  CMidiTrack* track = GetTrack();
  Select(false, false, nullptr);
  DropSelection();
  saved.AttachChannel(track);  // as in AddToTrack's replace
  DetachChannel(track);
  CopyFrom(saved);
  // The copy brought back the old selection index, which no longer holds; Select assigns a fresh
  // one if needed.
  m_wSelIndex = 0;
  if (wasSelected)
    Select(true, false, nullptr);
  if (track != nullptr)
    track->Events().MoveBefore(earlier, m_wIndex);
  return 1;
}

int CMidiEvent::UndoApplyDelete(uint16_t index, bool wasSelected, uint16_t earlier)
{
  CMidiTrack* track = GetTrack();
  // The event returns to its old slot number, so indexes recorded earlier point at it again. If
  // the slot cannot be filled, nothing else is changed.
  if (track == nullptr || !track->Events().SetAt(index, this))
    return 0;
  m_wIndex = index;
  m_wSelIndex = 0;
  AttachChannel(track);
  if (wasSelected)
    Select(true, false, nullptr);
  track->Events().MoveBefore(earlier, index);
  return 1;
}

int CMidiEvent::UndoApplyInsert()
{
  CMidiTrack* track = GetTrack();
  Select(false, false, nullptr);
  DetachChannel(track);
  // The event only leaves the list and is not deleted, so whoever holds it still owns it.
  if (track != nullptr && track->GetEvent(m_wIndex) == this)
    track->Events().RemoveAt(m_wIndex);
  return 1;
}

std::string CMidiEvent::GetStatusText() const
{
  char text[16];
  std::snprintf(text, sizeof text, "%2X", unsigned(m_byStatus));
  return text;
}

std::string CMidiEvent::GetTimeText() const
{
  return MidiFormatTimeText(GetAbsoluteTime(), 0, false);
}

std::string CMidiEvent::GetColumnText(int column) const
{
  switch (column) {
    case 0:
      return GetStatusText();
    case 1:
      return GetChannelText();
    case 2:
      return GetTimeText();
    case 3:
      return GetDurationText();
    case 4:
      return GetP1Text();
    case 5:
      return GetP2Text();
    default:
      break;
  }
  const int32_t value = GetColumnValue(column);
  if (value == kMidiNoValue || value == kMidiTextMark)
    return {};
  return std::to_string(static_cast<unsigned long>(static_cast<uint32_t>(value)));
}

std::string CMidiEvent::GetColumnTitle(int column) const
{
  // Listed by column number, not by id: column 1 uses 20711 and column 2 uses 20709.
  static constexpr uint32_t kTitles[10] = {20708, 20711, 20709, 20710, 20712,
                                           20713, 20714, 20715, 20716, 20717};
  if (column < 0 || column > 9)
    return {};
  return MidiLoadString(kTitles[column]);
}

int32_t CMidiEvent::GetColumnValue(int column) const
{
  if (column == 0)
    return m_byStatus;
  if (column == 2)
    return GetAbsoluteTime();
  return kMidiNoValue;
}

bool CMidiEvent::IsValidColumnValue(int column, int32_t value) const
{
  if (column == 0)
    return value >= 0x80 && value <= 0xFF;
  if (column == 2)
    return value >= 0 && value != kMidiNoValue;
  // A text column accepts only its marker as a number. The remaining columns hold 7-bit data, so
  // 127 passes and 128 does not.
  if (GetColumnValue(column) == kMidiTextMark)
    return value == kMidiTextMark;
  return value >= 0 && value <= 127;
}

bool CMidiEvent::CheckColumnText(int column, std::string_view text) const
{
  if (column == 2) {
    const int32_t time = MidiParseTimeText(text, false);
    return time != kMidiNoValue && IsValidColumnValue(column, time);
  }
  if (GetColumnValue(column) == kMidiTextMark)
    return true;
  int64_t value = 0;
  return ParseWholeNumber(text, value) && value >= INT32_MIN && value <= INT32_MAX &&
         IsValidColumnValue(column, static_cast<int32_t>(value));
}

int CMidiEvent::SetColumnText(int column, std::string_view text)
{
  if (!CheckColumnText(column, text))
    return 0;
  if (column == 2)
    return SetColumnValue(column, MidiParseTimeText(text, false));
  if (GetColumnValue(column) == kMidiTextMark)
    return 0;
  int64_t value = 0;
  // The result can be ignored because CheckColumnText has already parsed this same text.
  ParseWholeNumber(text, value);
  return SetColumnValue(column, static_cast<int32_t>(value));
}

int CMidiEvent::SetColumnValue(int column, int32_t value)
{
  // Returns the hint for the change, or 0 when nothing changed. Telling the views is left to the
  // caller, and so is Resort after a new time, since the list order is not touched here.
  if (!IsValidColumnValue(column, value))
    return 0;
  MidiDocContext& doc = MidiCurrentDoc();
  if (column == 0) {
    if (value == m_byStatus)
      return 0;
    UndoRecordModify(nullptr);
    m_byStatus = static_cast<uint8_t>(value);
    doc.SetModifiedFlag();
    return kHintEventChanged;
  }
  if (column == 2) {
    // With no range and nothing selected, the position follows the entered time, even if the event
    // already has that time.
    if (doc.m_nRangeStart >= doc.m_nRangeEnd && doc.SelectionCount() == 0)
      doc.SetSelectionRange(value, value, kMidiAllEventsMask);
    if (value == GetAbsoluteTime())
      return 0;
    UndoRecordModify(nullptr);
    SetAbsoluteTime(value);
    doc.SetModifiedFlag();
    return kHintEventTime;
  }
  return 0;
}
