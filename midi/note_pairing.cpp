#include "midi/note_pairing.h"

#include <algorithm>

#include "midi/midi_track.h"
#include "midi/note_events.h"

namespace {

void Pair(CMidiNoteEvent& on, CMidiNoteEvent& off)
{
  on.m_pPartner = &off;
  off.m_pPartner = &on;
}

}  // namespace

NotePairing::NotePairing()
{
  m_bucketOf.fill(-1);
}

bool NotePairing::Finish(CMidiTrack& track)
{
  // The keys with notes left over take their events from the log in one
  // pass; a key may be listed more than once.
  size_t buckets = 0;
  for (uint16_t key : m_touched)
    if (m_sounding[key].Size() > 0 && m_bucketOf[key] < 0) {
      if (buckets == m_buckets.size())
        m_buckets.emplace_back();
      m_buckets[buckets].clear();
      m_bucketOf[key] = int16_t(buckets++);
    }
  if (buckets > 0)
    for (const Logged& entry : m_log)
      if (const int16_t bucket = m_bucketOf[entry.key]; bucket >= 0)
        m_buckets[size_t(bucket)].push_back(entry);
  bool ok = true;
  for (uint16_t key : m_touched) {
    KeyQueue& queue = m_sounding[key];
    if (const int16_t bucket = m_bucketOf[key]; bucket >= 0) {
      ok = Resolve(track, m_buckets[size_t(bucket)], queue.Size()) && ok;
      m_bucketOf[key] = -1;
    }
    queue.notes.clear();
    queue.head = 0;
  }
  m_touched.clear();
  m_log.clear();
  return ok;
}

// Re-pairs the notes of one key whose note-offs ran short. Let s be the
// notes sounding before each note-off under first-in-first-out pairing: the
// earliest sounding note is closed at a strike while fewer than the d notes
// left over have been closed and every later note-off still finds a note
// (closed + 1 <= s - 1 for each of them).
bool NotePairing::Resolve(CMidiTrack& track, const std::vector<Logged>& events, size_t leftOver)
{
  // The track's events have left the caches by now: the counts come from
  // the log, and each note is fetched a few ahead of the one paired.
  const size_t n = events.size();
  // allowance[i]: the most notes that may be closed before event i and
  // still leave a note for every note-off from i on.
  std::vector<size_t>& allowance = m_allowance;
  std::vector<size_t>& before = m_before;
  allowance.assign(n + 1, leftOver);
  before.assign(n, 0);
  size_t sounding = 0;
  for (size_t i = 0; i < n; ++i) {
    before[i] = sounding;
    sounding += events[i].on ? 1 : size_t(-1);
  }
  for (size_t i = n; i-- > 0;)
    allowance[i] = events[i].on ? allowance[i + 1] : std::min(allowance[i + 1], before[i] - 1);

  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < n && i < kAhead; ++i) __builtin_prefetch(events[i].note, 1);
  std::vector<CMidiNoteEvent*>& queue = m_queue;
  queue.clear();
  size_t head = 0;
  size_t closed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n)
      __builtin_prefetch(events[i + kAhead].note, 1);
    CMidiNoteEvent* note = events[i].note;
    if (!events[i].on) {
      Pair(*queue[head++], *note);
      continue;
    }
    if (head < queue.size() && closed + 1 <= allowance[i + 1]) {
      // Struck again over a note the file never ends: that note ends here.
      // The reader makes notes of this class only.
      auto off = std::make_unique<CMidiNoteEvent>(*note);
      CMidiNoteEvent* const offNote = off.get();
      offNote->SetNoteOn(false);
      offNote->m_byData2 = 0x40;
      const uint16_t index = track.Events().InsertAfter(note->m_wIndex, offNote);
      if (!index)
        return false;
      off.release();
      offNote->m_wIndex = index;
      offNote->m_chTrack = note->m_chTrack;
      Pair(*queue[head++], *offNote);
      ++closed;
    }
    note->m_pPartner = nullptr;
    queue.push_back(note);
  }
  return true;
}
