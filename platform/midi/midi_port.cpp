/*
 * Works out how many data bytes belong to a status byte, and records sent messages under a lock,
 * handing out copies.
 */
#include "platform/midi/midi_port.h"

#include <mutex>

namespace kv::midi {

int ShortMessageDataCount(uint8_t status)
{
  // The low four bits hold the channel, so 0x93 is looked up as 0x90 and gives 2.
  switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0:
      return 2;
    case 0xC0:
    case 0xD0:
      return 1;
    default:
      break;
  }
  if (status == 0xF2)
    return 2;
  if (status == 0xF1 || status == 0xF3)
    return 1;
  return 0;
}

void RecordingPort::Send(uint32_t message)
{
  if ((message & 0x80) == 0)
    return;
  std::lock_guard lock(m_mutex);
  // The times come from the latest SetStamps call, which therefore has to precede its send.
  m_entries.push_back({message, m_nowNs, m_dueNs});
}

std::vector<RecordingPort::Entry> RecordingPort::Entries() const
{
  std::lock_guard lock(m_mutex);
  return m_entries;
}

std::vector<uint32_t> RecordingPort::Messages() const
{
  std::lock_guard lock(m_mutex);
  std::vector<uint32_t> out;
  out.reserve(m_entries.size());
  for (const Entry& entry : m_entries) out.push_back(entry.message);
  return out;
}

void RecordingPort::Clear()
{
  std::lock_guard lock(m_mutex);
  m_entries.clear();
}

}  // namespace kv::midi
