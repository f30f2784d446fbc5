/*
 * Undoes edits to MIDI tracks by keeping a record for each change and applying the newest group
 * backwards. The Add methods push records at the head of m_records; UndoGroup counts the newest
 * group, applies and deletes its records in turn, and has their reverse steps put into the redo
 * list. While they apply, m_changes fills up, and UndoGroup then sends the view hints from it.
 * Events that left their track and were not taken by the redo list wait in m_buried, which keeps
 * the pointers in m_changes usable after the undo.
 */
#include "midi/midi_undo_list.h"

#include "midi/midi_item.h"
#include "midi/midi_track.h"

namespace {

CMidiEvent* LiveEvent(int track, uint16_t index)
{
  CMidiTrack* owner = MidiCurrentDoc().GetTrack(track);
  return owner ? owner->GetEvent(index) : nullptr;
}

// A track of -1 in changes means none yet, and 127 means several: tracks 3, 3 give 3, while 3, 5
// give 127, which no later track turns back. Records without a track (-1) do not count.
void NoteTrack(CMidiUndoList::Changes& changes, int track)
{
  if (track < 0)
    return;
  if (changes.track == -1)
    changes.track = track;
  else if (changes.track != track)
    changes.track = 127;
}

}  // namespace

int CMidiUndoRecord::Apply(CMidiUndoList& list, CMidiUndoList* redo)
{
  CMidiUndoList::Changes& changes = list.CollectInto();
  switch (m_nType) {
    case kUndoInsert: {
      CMidiEvent* live = LiveEvent(m_nTrack, m_wIndex);
      if (!live)
        return 0;
      // The reverse record must be made while the event is still in its track. A non-null result
      // means that the redo list keeps the event; otherwise Bury has to take it below.
      bool kept = redo && live->UndoRecordDelete(redo) != nullptr;
      if (live->IsMetaType(3))
        list.NoteRenamedTrack(m_nTrack);
      live->UndoApplyInsert();
      changes.removed.push_back(live);
      if (!kept)
        list.Bury(live);
      return 1;
    }
    case kUndoDelete: {
      auto* event = dynamic_cast<CMidiEvent*>(m_owned.get());
      if (!event)
        return 0;
      event->m_chTrack = static_cast<int8_t>(m_nTrack);
      // On failure the record still owns the event, and RemoveNewest frees both together.
      if (!event->UndoApplyDelete(m_wIndex, event->m_wSelIndex != 0, m_wEarlier))
        return 0;
      m_owned.release();  // the track owns it again
      if (redo)
        event->UndoRecordInsert(redo);
      if (event->IsMetaType(3))
        list.NoteRenamedTrack(m_nTrack);
      changes.reinserted.push_back(event);
      return 1;
    }
    case kUndoModify: {
      CMidiEvent* live = LiveEvent(m_nTrack, m_wIndex);
      auto* saved = dynamic_cast<CMidiEvent*>(m_owned.get());
      if (!live || !saved)
        return 0;
      // Taken before the saved copy goes in, so the extent tells where the event was, not where it
      // ends up.
      MidiTimeSpan span = live->GetTimeSpan();
      if (redo)
        live->UndoRecordModify(redo);
      live->UndoApplyModify(*saved, saved->m_wSelIndex != 0, m_wEarlier);
      m_owned.reset();
      if (live->IsMetaType(3))
        list.NoteRenamedTrack(m_nTrack);
      changes.modified.push_back(live);
      if (span.start < span.end && span.endExtra < span.startExtra)
        changes.extents.push_back({span.start, span.startExtra, span.end, span.endExtra});
      return 1;
    }
    case kUndoObject: {
      auto* object = dynamic_cast<CMidiUndoObject*>(m_owned.get());
      if (!object)
        return 0;
      int result = object->UndoApplyObject(redo);
      // Moved only after it has applied, because the move leaves m_owned empty. The same object
      // then serves both undo and redo.
      if (redo)
        redo->AddObject(std::move(m_owned));
      return result;
    }
    default:
      return 1;
  }
}

// On success the list holds a raw pointer, which RemoveNewest deletes later. When AddHead gives 0,
// the record is destroyed here together with any object it owns, unlike in AddRecord.
uint16_t CMidiUndoList::Add(std::unique_ptr<CMidiUndoRecord> record)
{
  uint16_t index = m_records.AddHead(record.get());
  if (index)
    record.release();
  return index;
}

uint16_t CMidiUndoList::AddRecord(const MidiUndoRecordData& data)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = data.type;
  record->m_nTrack = data.track;
  record->m_wIndex = data.index;
  record->m_wEarlier = data.earlier;
  record->m_wLater = data.later;
  if (data.type == kUndoGroupEnd || data.type == kUndoGroupBegin) {
    record->m_nTrack = -1;
    record->m_wFlags = static_cast<uint16_t>(data.value);
  } else if (data.owned) {
    record->m_owned.reset(data.object);
  } else {
    record->m_pObject = data.object;
  }
  uint16_t index = m_records.AddHead(record.get());
  if (index)
    record.release();
  else
    record->m_owned.release();  // the caller keeps an object the list could not take
  return index;
}

uint16_t CMidiUndoList::AddInserted(CMidiEvent* event, int track, uint16_t index, uint16_t earlier,
                                    uint16_t later)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = kUndoInsert;
  record->m_nTrack = track;
  record->m_wIndex = index;
  record->m_wEarlier = earlier;
  record->m_wLater = later;
  record->m_pObject = event;
  return Add(std::move(record));
}

uint16_t CMidiUndoList::AddDeleted(std::unique_ptr<CMidiObject> event, int track, uint16_t index,
                                   uint16_t earlier, uint16_t later)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = kUndoDelete;
  record->m_nTrack = track;
  record->m_wIndex = index;
  record->m_wEarlier = earlier;
  record->m_wLater = later;
  record->m_owned = std::move(event);
  return Add(std::move(record));
}

uint16_t CMidiUndoList::AddModified(std::unique_ptr<CMidiObject> copy, int track, uint16_t index,
                                    uint16_t earlier, uint16_t later)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = kUndoModify;
  record->m_nTrack = track;
  record->m_wIndex = index;
  record->m_wEarlier = earlier;
  record->m_wLater = later;
  record->m_owned = std::move(copy);
  return Add(std::move(record));
}

uint16_t CMidiUndoList::AddObject(std::unique_ptr<CMidiObject> object)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = kUndoObject;
  record->m_owned = std::move(object);
  return Add(std::move(record));
}

// The marker types are named in the direction of undo, which walks from new to old: the marker
// written here is met last, hence kUndoGroupEnd, and AddGroupClose writes kUndoGroupBegin.
uint16_t CMidiUndoList::AddGroupOpen(uint16_t flags)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = kUndoGroupEnd;
  record->m_wFlags = flags;
  return Add(std::move(record));
}

uint16_t CMidiUndoList::AddGroupClose(uint16_t flags)
{
  auto record = std::make_unique<CMidiUndoRecord>();
  record->m_nType = kUndoGroupBegin;
  record->m_wFlags = flags;
  uint16_t index = Add(std::move(record));
  Trim();
  return index;
}

void CMidiUndoList::RemoveNewest()
{
  delete static_cast<CMidiUndoRecord*>(m_records.RemoveHead());
}

void CMidiUndoList::Trim()
{
  // Walk the newest group from its close marker to the matching open marker.
  uint16_t position = m_records.HeadIndex();
  auto* newest = static_cast<CMidiUndoRecord*>(m_records.GetAt(position));
  if (!newest || newest->m_nType != kUndoGroupBegin)
    return;
  // With open, close at the head, depth goes 1, 0 and both records are removed; open, change,
  // close stops at the change and keeps all three. Empty groups nested inside go with the outer
  // one.
  int depth = 0;
  int count = 0;
  while (auto* record = static_cast<CMidiUndoRecord*>(m_records.GetNext(position, 0))) {
    ++count;
    if (record->m_nType == kUndoGroupBegin)
      ++depth;
    else if (record->m_nType == kUndoGroupEnd)
      --depth;
    else
      return;  // the group holds a change
    if (depth == 0)
      break;
  }
  if (depth != 0)
    return;  // no matching open marker: keep the records
  while (count-- > 0) RemoveNewest();
}

void CMidiUndoList::NoteRenamedTrack(int track)
{
  if (track < 0 || track > 126)
    return;
  for (uint8_t t : m_changes.renamedTracks)
    if (t == track)
      return;
  m_changes.renamedTracks.push_back(static_cast<uint8_t>(track));
}

void CMidiUndoList::Bury(CMidiEvent* event)
{
  m_buried.emplace_back(event);
}

int CMidiUndoList::UndoGroup(CMidiUndoList* redo)
{
  // Frees the events buried by the previous undo. The Changes that may point to them are reset
  // next, even when the list turns out to be empty.
  m_buried.clear();
  m_changes = Changes{};
  uint16_t position = m_records.HeadIndex();
  if (!position)
    return 0;

  // Count the newest group: the first record always, then while nested.
  int count = 0;
  // For open, A, open, B, close, close the count is six. A newest record outside a group leaves
  // depth at 0 and ends the count at one.
  int depth = 0;
  uint16_t flags = 0;
  while (auto* record = static_cast<CMidiUndoRecord*>(m_records.GetNext(position, 0))) {
    ++count;
    if (record->m_nType == kUndoGroupBegin) {
      ++depth;
      flags |= record->m_wFlags;
    } else if (record->m_nType == kUndoGroupEnd) {
      --depth;
      flags |= record->m_wFlags;
    } else {
      NoteTrack(m_changes, record->m_nTrack);
    }
    if (depth <= 0)
      break;
  }
  m_changes.flags = flags;

  if (redo)
    redo->AddGroupOpen(flags);
  // Each round takes the head again, so redo must be another list: a reverse record pushed here
  // would be removed in place of the applied one. A record that cannot apply is dropped and the
  // rest still run.
  for (int i = 0; i < count; ++i) {
    auto* record = static_cast<CMidiUndoRecord*>(m_records.GetHead());
    if (!record)
      break;
    record->Apply(*this, redo);
    RemoveNewest();
  }
  if (redo)
    redo->AddGroupClose(flags);

  MidiDocContext& doc = MidiCurrentDoc();
  // The bar map is rebuilt first, so it is up to date when the event hints below reach the views.
  if (flags & kTempoMapChanged) {
    doc.RebuildBarMap();
    MidiHintRecord hint;
    hint.hint = kHintSongEnd;
    doc.NotifyViews(hint);
    if (!doc.m_bViewsSuspended)
      doc.UpdateConsoles(kHintSongEnd);
  }
  auto notify = [&](int code, const std::vector<CMidiEvent*>& events) {
    for (CMidiEvent* event : events) {
      MidiHintRecord hint;
      hint.hint = code;
      hint.track = m_changes.track;
      hint.event = event;
      doc.NotifyViews(hint);
    }
  };
  notify(kHintEventInserted, m_changes.reinserted);
  notify(kHintEventRemoved, m_changes.removed);
  notify(kHintEventTime, m_changes.modified);
  for (uint8_t track : m_changes.renamedTracks) {
    MidiHintRecord hint;
    hint.hint = kHintTrackName;
    hint.track = track;
    doc.NotifyViews(hint);
  }
  return 1;
}

// Leaves m_buried alone: events buried by the last undo live on until the next UndoGroup or the
// end of this list.
void CMidiUndoList::Commit()
{
  while (!IsEmpty()) RemoveNewest();
  m_records.RemoveAll();
}

CMidiUndoList::~CMidiUndoList()
{
  Commit();
}
