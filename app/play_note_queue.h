// CPlayNoteQueue: the note groups of a score that sound now, so that the
// score view can draw them highlighted during playback and plain again
// afterwards. A fixed ring of 64 entries that never allocates: the 65th
// entry pushes the oldest out. Entries removed in the middle stay as holes
// (key 0) until they reach either end of the queue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct PlayNoteEntry {
  /// Byte offset of the group's "stem" record in its staff's object
  /// stream; 0 marks a removed entry.
  int16_t key = 0;
  /// Packed score address of the staff: part << 24 | page << 16 |
  /// system << 8 | staff.
  uint32_t value = 0;

  bool operator==(const PlayNoteEntry&) const = default;
};

class CPlayNoteQueue {
 public:
  static constexpr int kCapacity = 64;

  CPlayNoteQueue() = default;

  /// on: adds the entry (0 when it equals the newest entry); off: removes
  /// the entry (0 when it is not queued).
  int Push(const PlayNoteEntry& entry, int on);
  /// Lyric highlights are drawn without queueing: always 1.
  int PushLyric(const PlayNoteEntry& entry, int on);
  /// 1 when a queued entry has the entry's key and value.
  int Contains(const PlayNoteEntry& entry) const;
  /// Drops every entry on the page (bits 16..23 of the value).
  void RemovePage(int page);
  /// 1 and the oldest entry that is not a hole; 0 when none is left.
  int Pop(PlayNoteEntry& out);
  /// Empties the queue after a drain.
  void Reset() { m_nStart = m_nEnd = 0; }

  /// Calls f(entry) for each queued entry, oldest first, holes left out.
  template <typename F>
  void ForEach(F&& f) const
  {
    for (int n = m_nStart; n < m_nEnd; ++n)
      if (At(n).key != 0)
        f(At(n));
  }

  int Start() const { return m_nStart; }
  int End() const { return m_nEnd; }
  bool IsEmpty() const { return m_nStart >= m_nEnd; }

 private:
  PlayNoteEntry& At(int n) { return m_entries[size_t(n & (kCapacity - 1))]; }
  const PlayNoteEntry& At(int n) const { return m_entries[size_t(n & (kCapacity - 1))]; }
  void TrimTail();

  int32_t m_nEnd = 0;    // entries ever written: the write position
  int32_t m_nStart = 0;  // the read position; start <= end <= start + 64
  std::array<PlayNoteEntry, kCapacity> m_entries{};
};
