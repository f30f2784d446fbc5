#include "midi/midi_track.h"

#include "midi/midi_item.h"

CMidiTrack::CMidiTrack(int number) : m_chNumber(static_cast<int8_t>(number))
{
  for (int entry = 0; entry < 16; ++entry) m_channelKeys[entry] = static_cast<uint16_t>(entry);
}

CMidiTrack::~CMidiTrack()
{
  while (void* data = m_events.RemoveHead()) {
    auto* event = static_cast<CMidiEvent*>(data);
    event->DropSelection();
    delete event;
  }
}

CMidiEvent* CMidiTrack::GetEvent(uint16_t index) const
{
  return static_cast<CMidiEvent*>(m_events.GetAt(index));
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
  if (entry >= 0 && entry < 16)
    m_channelKeys[entry] = key & 0xFFF;
}

void CMidiTrack::AddEntryUser(int entry)
{
  if (entry >= 0 && entry < 16)
    ++m_entryUsers[entry];
}

void CMidiTrack::RemoveEntryUser(int entry)
{
  if (entry >= 0 && entry < 16 && m_entryUsers[entry] > 0)
    --m_entryUsers[entry];
}

int CMidiTrack::GetEntryUsers(int entry) const
{
  return entry >= 0 && entry < 16 ? m_entryUsers[entry] : 0;
}

int CMidiTrack::GetNameSet(int entry) const
{
  // Channel 10 holds the drums (set 7, the standard drum names).
  return (GetChannelKey(entry) & 0xF) == 9 ? 7 : 0;
}

bool CMidiTrack::Reposition(CMidiEvent& event)
{
  const uint16_t index = event.m_wIndex;
  if (GetEvent(index) != &event)
    return false;
  const int32_t time = event.EventTime();
  // Walk from the latest event toward earlier ones; stop at the first event
  // at or before the time and place the event just later than it.
  uint16_t position = m_events.HeadIndex();
  uint16_t anchor = 0;
  while (position != 0) {
    const uint16_t current = position;
    auto* other = static_cast<CMidiEvent*>(m_events.GetNext(position, 0));
    if (other == nullptr)
      break;
    if (current == index)
      continue;
    if (!other->IsEndOfTrack() && other->EventTime() <= time) {
      anchor = current;
      break;
    }
  }
  if (anchor == 0)
    return m_events.MoveBefore(0, index) != 0;
  return m_events.MoveBefore(anchor, index) != 0;
}
