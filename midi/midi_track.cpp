#include "midi/midi_track.h"

#include <new>
#include <unordered_map>

#include "midi/console_control.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_item.h"
#include "midi/note_events.h"

CMidiTrack::CMidiTrack(int number) : m_chNumber(static_cast<int8_t>(number))
{
  for (int entry = 0; entry < 16; ++entry) {
    m_channelKeys[entry] = static_cast<uint16_t>(entry);
    m_fileChannels[entry] = static_cast<uint8_t>(entry);
  }
  m_events.SetPromoter(&CMidiTrack::PromoteNode, this);
}

CMidiTrack::~CMidiTrack()
{
  FreeEvents();
}

void CMidiTrack::FreeEvents()
{
  // Freed from the newest node down, so that the pools hand the blocks out
  // again in the order they were first taken: a song read again then
  // fills memory in address order instead of in the order of an earlier
  // song's edits. The node array is walked in order and each event fetched
  // a few nodes ahead of its delete.
  // Compact entries own nothing.
  constexpr int kAhead = 8;
  const CGlobalMemList::Node* const nodes = m_events.Nodes();
  for (int index = m_events.HighWater(); index > 0; --index) {
    if (index > kAhead && !CGlobalMemList::IsCompact(nodes[index - kAhead].data))
      __builtin_prefetch(nodes[index - kAhead].data);
    void* const data = nodes[index].data;
    if (data != nullptr && !CGlobalMemList::IsCompact(data)) {
      auto* event = static_cast<CMidiEvent*>(data);
      if (event->m_wSelIndex != 0)  // most are not selected: no call for them
        event->DropSelection();
      delete event;
    }
  }
  m_events.RemoveAll();
}

std::unique_ptr<CMidiObject> CMidiTrack::Clone() const
{
  auto copy = std::make_unique<CMidiTrack>(m_chNumber);
  return copy->CopyFrom(*this) ? std::move(copy) : nullptr;
}

int CMidiTrack::CopyFrom(const CMidiObject& source)
{
  const auto* other = dynamic_cast<const CMidiTrack*>(&source);
  if (other == this)
    return 1;
  FreeEvents();
  m_entryUsers.fill(0);
  m_entryNotes.fill(0);
  if (!other)
    return 0;
  m_chNumber = other->m_chNumber;
  m_channelKeys = other->m_channelKeys;
  m_fileChannels = other->m_fileChannels;
  try {
    // The copies keep their indices, so undo records and partner links name
    // the same nodes; partners and owners point into the copy.
    std::unordered_map<const CMidiEvent*, CMidiEvent*> copies;
    copies.reserve(other->GetEventCount());
    uint16_t position = other->m_events.TailIndex();
    while (position) {
      const uint16_t index = position;
      // A compact entry is copied as it is: its partner keeps its index.
      if (const uintptr_t word = other->m_events.CompactWord(index)) {
        if (!m_events.SetAt(index, reinterpret_cast<void*>(word)))
          throw std::bad_alloc();
        m_events.SetExtra(index, other->m_events.Extra(index));
        position = other->m_events.PrevIndex(index);
        continue;
      }
      auto* event = static_cast<const CMidiEvent*>(other->m_events.GetNext(position, 1));
      std::unique_ptr<CMidiEvent> copy = event->CloneEvent();
      if (!copy || !m_events.SetAt(index, copy.get()))
        throw std::bad_alloc();
      copy->m_wIndex = index;
      copy->m_wSelIndex = 0;
      copy->m_chTrack = m_chNumber;
      copies.emplace(event, copy.release());
    }
    for (auto [original, copy] : copies) {
      auto mapped = [&](const CMidiEvent* from) -> CMidiEvent* {
        auto found = from ? copies.find(from) : copies.end();
        return found != copies.end() ? found->second : nullptr;
      };
      copy->m_pOwner = mapped(original->m_pOwner);
      if (original->IsNote())
        copy->SetPartner(mapped(original->GetPartner()));
    }
  } catch (const std::bad_alloc&) {
    FreeEvents();
    return 0;
  }
  m_entryUsers = other->m_entryUsers;
  m_entryNotes = other->m_entryNotes;
  return 1;
}

CMidiEvent* CMidiTrack::GetEvent(uint16_t index) const
{
  return static_cast<CMidiEvent*>(m_events.GetAt(index));
}

uint16_t CMidiTrack::InsertCompactAfter(uint16_t anchor, const compact_event::Fields& fields)
{
  const uint16_t index = m_events.InsertAfter(anchor, reinterpret_cast<void*>(compact_event::Encode(fields)));
  if (index)
    m_events.SetExtra(index, compact_event::Extra(0, compact_event::kNoteBaseVelocity));
  return index;
}

CMidiEvent* CMidiTrack::MakeCompactObject(uint16_t index) const
{
  const compact_event::Fields fields = compact_event::Decode(m_events.CompactWord(index));
  std::unique_ptr<CMidiChannelEvent> event;
  if (compact_event::IsNoteStatus(fields.status)) {
    auto note = std::make_unique<CMidiNoteEvent>(fields.status, fields.data1, fields.data2, fields.time);
    note->m_byFlags = fields.flags;
    note->m_byBaseVelocity = compact_event::BaseVelocity(m_events.Extra(index));
    event = std::move(note);
  } else {
    switch (fields.status & 0xF0) {
      case 0xA0:
        event = std::make_unique<CMidiPolyPressureEvent>();
        break;
      case 0xB0:
        event = std::make_unique<CMidiControllerEvent>();
        break;
      case 0xC0:
        event = std::make_unique<CMidiProgramEvent>();
        break;
      case 0xD0:
        event = std::make_unique<CMidiChannelPressureEvent>();
        break;
      default:
        event = std::make_unique<CMidiPitchWheelEvent>();
        break;
    }
    event->TakeFileValues(fields.status, fields.data1, fields.data2);
    event->m_nTime = fields.time;
  }
  event->m_wIndex = index;
  event->m_chTrack = m_chNumber;
  return event.release();
}

void* CMidiTrack::PromoteNode(void* owner, uint16_t index)
{
  // Both halves of a note are made before either is stored, so a failure
  // leaves the pair compact.
  auto& track = *static_cast<CMidiTrack*>(owner);
  std::unique_ptr<CMidiEvent> event(track.MakeCompactObject(index));
  const uint16_t partnerIndex =
      event->IsNote() ? compact_event::Partner(track.m_events.Extra(index)) : uint16_t(0);
  if (partnerIndex != 0 && track.IsCompact(partnerIndex)) {
    std::unique_ptr<CMidiEvent> partner(track.MakeCompactObject(partnerIndex));
    auto* half = static_cast<CMidiNoteEvent*>(event.get());
    auto* other = static_cast<CMidiNoteEvent*>(partner.get());
    half->m_pPartner = other;
    other->m_pPartner = half;
    track.m_events.Replace(partnerIndex, partner.release());
  }
  CMidiEvent* const made = event.release();
  track.m_events.Replace(index, made);
  return made;
}

uint16_t CMidiTrack::AddLatest(std::unique_ptr<CMidiEvent>& event)
{
  CMidiEvent* linked = event.get();
  const uint16_t index = AddLatestRead(event, -1);
  if (index)
    linked->AttachChannel(this);
  return index;
}

uint16_t CMidiTrack::AddLatestRead(std::unique_ptr<CMidiEvent>& event, int userEntry)
{
  const uint16_t index = m_events.AddHead(event.get());
  if (!index)
    return 0;
  CMidiEvent* linked = event.release();
  linked->m_wIndex = index;
  linked->m_chTrack = m_chNumber;
  AddEntryUser(userEntry, linked->IsNote() != 0);
  return index;
}

CMidiEvent* CMidiTrack::GetLatest() const
{
  return static_cast<CMidiEvent*>(m_events.GetHead());
}

CMidiEvent* CMidiTrack::GetEarliest() const
{
  return static_cast<CMidiEvent*>(m_events.GetTail());
}

uint16_t CMidiTrack::GetChannelKey(int entry) const
{
  return entry >= 0 && entry < 16 ? m_channelKeys[entry] : 4095;
}

void CMidiTrack::SetChannelKey(int entry, uint16_t key)
{
  if (entry < 0 || entry >= 16)
    return;
  if ((key ^ m_channelKeys[entry]) & 0xF)
    m_fileChannels[entry] = uint8_t(key & 0xF);
  m_channelKeys[entry] = key & 0xFFF;
}

uint8_t CMidiTrack::GetFileChannel(int entry) const
{
  return entry >= 0 && entry < 16 ? m_fileChannels[entry] : uint8_t(entry & 0xF);
}

void CMidiTrack::AssignChannelKey(int entry)
{
  MidiDocContext& doc = MidiCurrentDoc();
  // Only a track of the song moves (one being read moves once it is in).
  if (entry < 0 || entry >= 16 || m_chNumber < 0 || !doc.AssignsChannelKeys() || doc.GetTrack(m_chNumber) != this)
    return;
  const uint16_t key = m_channelKeys[size_t(entry)];
  const uint16_t port = key & 0xFF0;
  const uint32_t drums = doc.GetKeyBank(key).drumChannels;
  if ((drums >> (key & 0xF)) & 1)
    return;
  uint16_t programAt = 0;
  const int program = FindProgramEvent(entry, 0, &programAt);
  // An entry that sets no program plays whatever its channel is set to.
  if (!programAt)
    return;
  // Whether another used entry plays on a key. With sounds: only entries
  // with notes count (a set-up track without notes shares its key), and it
  // tells whether one of them sets a program of its own, so that each track
  // can be muted, soloed and mixed on a key of its own.
  auto taken = [&](uint16_t wanted, bool* sounds) {
    bool found = false;
    for (int number = 0; number < 127; ++number) {
      const CMidiTrack* track = doc.GetTrack(number);
      if (!track)
        continue;
      for (int e = 0; e < 16; ++e) {
        if ((track == this && e == entry) || track->m_entryUsers[size_t(e)] == 0 ||
            track->m_channelKeys[size_t(e)] != wanted || (sounds && track->m_entryNotes[size_t(e)] == 0))
          continue;
        found = true;
        if (!sounds)
          return true;
        uint16_t otherAt = 0;
        track->FindProgramEvent(e, 0, &otherAt);
        if (otherAt)
          *sounds = true;
      }
    }
    return found;
  };
  bool sounds = false;
  if (!taken(key, &sounds) || !sounds)
    return;
  for (int channel = (key & 0xF) + 1; channel < 16; ++channel) {
    const uint16_t candidate = uint16_t(port | channel);
    if ((drums >> channel) & 1 || taken(candidate, nullptr))
      continue;
    m_channelKeys[size_t(entry)] = candidate;
    // A key nothing set up yet plays as this entry starts.
    uint16_t at = 0;
    const int volume = GetControllerAt(console::kControllerVolume, entry, 0, &at);
    const uint8_t volumeByte = at ? uint8_t(volume & 0x7F) : 100;
    const int pan = GetControllerAt(console::kControllerPan, entry, 0, &at);
    const uint8_t panByte = at ? uint8_t(pan & 0x7F) : 64;
    doc.SetUpMovedKey(candidate, uint8_t(program & 0x7F), volumeByte, panByte);
    return;
  }
}

void CMidiTrack::RemoveEntryUser(int entry, bool note)
{
  if (entry < 0 || entry >= 16 || m_entryUsers[entry] <= 0)
    return;
  if (note && m_entryNotes[entry] > 0)
    --m_entryNotes[entry];
  if (--m_entryUsers[entry] == 0)
    EntryUseChanged(entry, false);
}

void CMidiTrack::EntryUseChanged(int entry, bool used) const
{
  MidiDocContext& doc = MidiCurrentDoc();
  if (!doc.m_bViewsSuspended)
    doc.UpdateConsoles(used ? kConsoleEntryUsed : kConsoleEntryFreed, int(m_chNumber) << 16 | entry);
}

int CMidiTrack::GetEntryUsers(int entry) const
{
  return entry >= 0 && entry < 16 ? m_entryUsers[entry] : 0;
}

int CMidiTrack::CountEntryUsers(int entry, bool withNotes) const
{
  int count = 0;
  for (int e = 0; e < 16; ++e)
    if ((entry > 15 || e == entry) && m_entryUsers[size_t(e)] > 0)
      count += m_entryUsers[size_t(e)] - (withNotes ? 0 : m_entryNotes[size_t(e)]);
  return count;
}

int CMidiTrack::GetInstrumentSet(int entry) const
{
  return MidiCurrentDoc().GetKeyBank(GetChannelKey(entry)).instrumentSet;
}

int CMidiTrack::GetDrumSet(int entry) const
{
  return MidiCurrentDoc().GetKeyBank(GetChannelKey(entry)).drumSet;
}

int CMidiTrack::GetNameSet(int entry) const
{
  const uint16_t key = GetChannelKey(entry);
  const BANKINFO bank = MidiCurrentDoc().GetKeyBank(key);
  return (bank.drumChannels >> (key & 0xF)) & 1 ? bank.drumSet : bank.instrumentSet;
}

std::string CMidiTrack::GetInstrumentName(int entry, int program) const
{
  if (program < 0)
    program = FindProgramEvent(entry, 0);
  return MidiCurrentNameSets().GetInstrumentName(program, GetNameSet(entry));
}

uint32_t CMidiTrack::GetUsedEntries() const
{
  // Compact entries are read without being made objects.
  uint32_t mask = 0;
  for (uint16_t position = m_events.TailIndex(); position != 0; position = m_events.PrevIndex(position)) {
    if (const uintptr_t word = m_events.CompactWord(position)) {
      mask |= 1u << (compact_event::Decode(word).status & 0xF);
      continue;
    }
    const auto* event = static_cast<const CMidiEvent*>(m_events.GetAt(position));
    if (!event)
      break;
    if (event->GetChannel() < 16)
      mask |= 1u << event->GetChannel();
  }
  return mask;
}

int CMidiTrack::Reposition(CMidiEvent& event)
{
  CGlobalMemList& events = m_events;
  const uint16_t index = event.m_wIndex;
  if (!index || GetEvent(index) != &event)
    return 0;
  MidiDocContext& doc = MidiCurrentDoc();
  if (event.EventTime() < 0)
    event.m_nTime -= event.EventTime();
  const int32_t time = event.EventTime();
  if (doc.m_nSongEnd < time)
    MidiSetSongEnd(time, true, true);

  // The end-of-track event never lies before another event.
  uint16_t position = events.HeadIndex();
  while (position) {
    const uint16_t at = position;
    auto* other = static_cast<CMidiEvent*>(events.GetNext(position, 0));
    if (!other || !other->IsEndOfTrack() || at == index)
      continue;
    if (other->EventTime() < time) {
      other->UndoRecordModify(nullptr);
      other->m_nTime += time - other->EventTime();
      int hint = kHintEventChanged;
      if (events.HeadIndex() != at) {
        events.MoveAfter(0, at);
        hint = kHintEventTime;
      }
      other->NotifyChange(hint, nullptr, 0);
    }
    break;
  }

  // Toward later events: the first that is end of track or not earlier.
  int passed = 0;
  uint16_t anchor = events.PrevIndex(index);
  while (anchor) {
    const CMidiEvent* other = GetEvent(anchor);
    if (other->IsEndOfTrack() || other->EventTime() >= time)
      break;
    ++passed;
    anchor = events.PrevIndex(anchor);
  }
  if (passed) {
    event.UndoRecordModify(nullptr);
    events.MoveAfter(anchor, index);  // just earlier than the anchor
    return 1;
  }
  // Toward earlier events: the first not later, passing end-of-track events.
  anchor = events.NextIndex(index);
  while (anchor) {
    const CMidiEvent* other = GetEvent(anchor);
    if (!other->IsEndOfTrack() && other->EventTime() <= time)
      break;
    ++passed;
    anchor = events.NextIndex(anchor);
  }
  if (passed) {
    event.UndoRecordModify(nullptr);
    events.MoveBefore(anchor, index);  // just later than the anchor
    return 1;
  }
  return 0;
}
