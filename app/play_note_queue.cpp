/*
 * Works on a ring through two counters that grow and are masked to a slot on access. Removing an
 * entry sets its key to 0, and holes at the ends are then dropped.
 */
#include "app/play_note_queue.h"

namespace {

bool Same(const PlayNoteEntry& a, const PlayNoteEntry& b)
{
  return a.key == b.key && a.value == b.value;
}

}  // namespace

int CPlayNoteQueue::Push(const PlayNoteEntry& entry, int on)
{
  if (on) {
    // Only the newest entry is compared, so an older duplicate can be queued again.
    if (m_nStart < m_nEnd && Same(At(m_nEnd - 1), entry))
      return 0;
    At(m_nEnd) = entry;
    ++m_nEnd;
    if (m_nEnd > m_nStart + kCapacity)
      ++m_nStart;
    return 1;
  }
  if (m_nStart >= m_nEnd)
    return 0;
  if (Same(At(m_nStart), entry)) {
    At(m_nStart).key = 0;
    while (m_nStart < m_nEnd && At(m_nStart).key == 0) ++m_nStart;
    return 1;
  }
  int result = 0;
  // Clears just the oldest match; a second copy stays.
  for (int n = m_nStart + 1; n < m_nEnd; ++n) {
    if (Same(At(n), entry)) {
      At(n).key = 0;
      result = 1;
      break;
    }
  }
  TrimTail();
  return result;
}

int CPlayNoteQueue::PushLyric(const PlayNoteEntry&, int)
{
  return 1;
}

void CPlayNoteQueue::TrimTail()
{
  while (m_nEnd > m_nStart && At(m_nEnd - 1).key == 0) --m_nEnd;
}

int CPlayNoteQueue::Contains(const PlayNoteEntry& entry) const
{
  if (entry.key == 0)
    return 0;
  for (int n = m_nStart; n < m_nEnd; ++n)
    if (Same(At(n), entry))
      return 1;
  return 0;
}

void CPlayNoteQueue::RemovePage(int page)
{
  int write = m_nStart;
  // Closes the gaps in place; write never passes n, so no unread entry is overwritten. A value of
  // 0x01020304 is on page 2.
  for (int n = m_nStart; n < m_nEnd; ++n) {
    const PlayNoteEntry entry = At(n);
    if (int((entry.value >> 16) & 0xFF) == page)
      continue;
    At(write++) = entry;
  }
  m_nEnd = write;
}

int CPlayNoteQueue::Pop(PlayNoteEntry& out)
{
  while (m_nStart < m_nEnd) {
    out = At(m_nStart);
    ++m_nStart;
    if (out.key != 0)
      return 1;
  }
  return 0;
}
