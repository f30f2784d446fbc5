#include "midi/note_pairing.h"

#include <algorithm>

#include "midi/midi_track.h"
#include "midi/note_events.h"

namespace {

uint16_t KeyOf(const CMidiNoteEvent& note)
{
  return uint16_t((note.m_byEntry & 0xF) * 128 + (note.m_byData1 & 0x7F));
}

void Pair(CMidiNoteEvent& on, CMidiNoteEvent& off)
{
  on.m_pPartner = &off;
  off.m_pPartner = &on;
}

}  // namespace

NotePairing::NotePairing() = default;

uint16_t NotePairing::Link(CMidiTrack& track, std::unique_ptr<CMidiEvent>& event)
{
  auto* note = static_cast<CMidiNoteEvent*>(event.get());
  const uint16_t key = KeyOf(*note);
  KeyQueue& queue = m_sounding[key];
  const bool on = (note->m_byFlags & CMidiNoteEvent::kOn) != 0;
  if (!on && queue.Size() == 0)
    return kSkipped;  // a note-off with no note sounding: only it is left out
  const uint16_t index = track.AddLatestRead(event, on ? note->m_byEntry : -1);
  if (!index)
    return 0;
  if (queue.notes.empty())
    m_touched.push_back(key);
  m_log.push_back({key, note});
  if (on) {
    queue.notes.push_back(note);
  } else {
    Pair(*queue.notes[queue.head++], *note);
    if (queue.Size() == 0) {
      queue.notes.clear();
      queue.head = 0;
      if (m_touched.back() == key)
        m_touched.pop_back();
    }
  }
  return index;
}

bool NotePairing::Finish(CMidiTrack& track)
{
  bool ok = true;
  // A key may be listed more than once; it is resolved at its first visit.
  for (uint16_t key : m_touched) {
    if (m_sounding[key].Size() > 0)
      ok = Resolve(track, key) && ok;
    m_sounding[key] = {};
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
bool NotePairing::Resolve(CMidiTrack& track, uint16_t key)
{
  std::vector<CMidiNoteEvent*> events;
  for (const Logged& entry : m_log)
    if (entry.key == key)
      events.push_back(entry.note);
  const size_t leftOver = m_sounding[key].Size();
  const size_t n = events.size();
  // allowance[i]: the most notes that may be closed before event i and
  // still leave a note for every note-off from i on.
  std::vector<size_t> allowance(n + 1, leftOver);
  size_t sounding = 0;
  std::vector<size_t> before(n, 0);
  for (size_t i = 0; i < n; ++i) {
    before[i] = sounding;
    events[i]->m_pPartner = nullptr;
    sounding += events[i]->IsNoteOn() ? 1 : size_t(-1);
  }
  for (size_t i = n; i-- > 0;)
    allowance[i] = events[i]->IsNoteOn() ? allowance[i + 1] : std::min(allowance[i + 1], before[i] - 1);

  std::vector<CMidiNoteEvent*> queue;
  size_t head = 0;
  size_t closed = 0;
  for (size_t i = 0; i < n; ++i) {
    CMidiNoteEvent* note = events[i];
    if (!note->IsNoteOn()) {
      Pair(*queue[head++], *note);
      continue;
    }
    if (head < queue.size() && closed + 1 <= allowance[i + 1]) {
      // Struck again over a note the file never ends: that note ends here.
      std::unique_ptr<CMidiEvent> off = note->CloneEvent();
      auto* offNote = static_cast<CMidiNoteEvent*>(off.get());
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
    queue.push_back(note);
  }
  return true;
}
