#include "midi/note_pairing.h"

#include <algorithm>
#include <memory>

#include "midi/midi_track.h"
#include "midi/note_events.h"

namespace {

void Pair(CMidiNoteEvent& on, CMidiNoteEvent& off)
{
  on.m_pPartner = &off;
  off.m_pPartner = &on;
}

}  // namespace

// Inlined into its one caller: a strike over a sounding note is common.
[[gnu::always_inline]] inline uint16_t NotePairing::LinkStrikeClosing(CMidiTrack& track, Key& state,
                                                                      CMidiNoteEvent* strike)
{
  // The note-off has the strike's values as a note-off and lies just
  // before it. The reader makes notes of this class only.
  auto off = std::make_unique<CMidiNoteEvent>(*strike);
  off->m_byFlags &= uint8_t(~CMidiNoteEvent::kOn);
  off->m_byStatus = 0x80;
  off->m_byData2 = 0x40;
  CGlobalMemList& events = track.Events();
  uint16_t index = 0;
  if (events.FreeHead() == 0 && uint32_t(events.HighWater()) + 2 < events.Capacity()) {
    // Room for both at the head.
    LinkLatest(track, *off, -1);
    index = LinkLatest(track, *strike, strike->m_byEntry);
  } else {
    index = LinkLatest(track, *strike, strike->m_byEntry);
    if (!index)
      return 0;
    const uint16_t offIndex = events.InsertAfter(index, off.get());
    if (!offIndex) {
      m_full = true;  // the note is left sounding; the track ends here
      return index;
    }
    off->m_wIndex = offIndex;
    off->m_chTrack = track.m_chNumber;
  }
  CMidiNoteEvent* const closing = off.release();  // the track owns it
  if (state.closures.empty()) {
    state.base = state.head;
    state.taken.clear();
  }
  state.closures.push_back(uint32_t(state.taken.size()));
  state.taken.push_back(closing);
  CMidiNoteEvent* const ended = state.notes[state.head++];
  if (!state.deferred)
    Pair(*ended, *closing);
  return index;
}

uint16_t NotePairing::LinkQueued(CMidiTrack& track, CMidiNoteEvent* note, uint16_t key)
{
  Key& state = KeyState(key);
  if (!m_queued[key]) {
    if (!state.listed) {
      m_listed.push_back(key);
      state.listed = true;
    }
    if (state.notes.capacity() == 0) {
      // A key's lists keep their room across tracks; the first time, room
      // for a few notes at once rather than growing one by one.
      state.notes.reserve(kFirstRoom);
      state.taken.reserve(kFirstRoom);
      state.closures.reserve(kFirstRoom);
    }
    if (CMidiNoteEvent*& alone = m_sounding[key]) {
      state.notes.push_back(alone);
      alone = nullptr;
    }
    m_queued[key] = true;
  }
  const bool on = (note->m_byFlags & CMidiNoteEvent::kOn) != 0;
  const size_t sounding = state.notes.size() - state.head;
  if (on && sounding > 0) {
    // Struck again over a sounding note: that note ends here unless a
    // later note-off of the file needs it. Room first: once the note is
    // linked nothing here may throw, or the note would have two owners.
    MakeRoom(state.notes);
    MakeRoom(state.closures);
    MakeRoom(state.taken);
    const uint16_t index = LinkStrikeClosing(track, state, note);
    if (index)
      state.notes.push_back(note);
    return index;
  }
  if (!on && sounding == 0 && state.closures.empty())
    return kSkipped;  // a note-off with no note sounding: only it is left out
  // Room first: once the note is linked nothing here may throw, or the
  // note would have two owners.
  if (on)
    MakeRoom(state.notes);
  else if (!state.closures.empty() || state.deferred)
    MakeRoom(state.taken);
  const uint16_t index = LinkLatest(track, *note, on ? note->m_byEntry : -1);
  if (!index)
    return 0;
  if (on) {
    state.notes.push_back(note);
    return index;
  }
  if (sounding == 0)
    Withdraw(track, state);
  CMidiNoteEvent* const ended = state.notes[state.head++];
  if (state.deferred) {
    state.taken.push_back(note);
    if (state.closures.empty())
      Settle(state);
  } else {
    ended->m_pPartner = note;
    note->m_pPartner = ended;
    if (!state.closures.empty())
      state.taken.push_back(note);
  }
  if (state.closures.empty()) {
    state.taken.clear();
    if (state.notes.size() - state.head <= 1) {
      // Nothing left that a later note-off could change: the key is its
      // one sounding note again.
      if (state.head < state.notes.size())
        m_sounding[key] = state.notes[state.head];
      state.notes.clear();
      state.head = 0;
      m_queued[key] = false;
    }
  }
  return index;
}

void NotePairing::Withdraw(CMidiTrack& track, Key& state)
{
  const uint32_t at = state.closures.back();
  state.closures.pop_back();
  CMidiNoteEvent* const closing = state.taken[at];
  track.Events().RemoveAt(closing->m_wIndex);
  delete closing;
  --state.head;
  if (!state.deferred && state.taken.size() - at - 1 <= kMoveLimit) {
    // Only note-offs of the file follow the latest closure: each ends the
    // note before the one it ended.
    state.taken.erase(state.taken.begin() + at);
    for (size_t i = at; i < state.taken.size(); ++i) Pair(*state.notes[state.base + i], *state.taken[i]);
    state.notes[state.head]->m_pPartner = nullptr;
    return;
  }
  state.deferred = true;
  state.taken[at] = nullptr;
}

void NotePairing::Settle(Key& state)
{
  size_t next = state.base;
  for (CMidiNoteEvent* ending : state.taken)
    if (ending)
      Pair(*state.notes[next++], *ending);
  for (size_t i = next; i < state.notes.size(); ++i) state.notes[i]->m_pPartner = nullptr;
  state.deferred = false;
}

bool NotePairing::Finish(uint32_t entries)
{
  for (uint16_t key : m_listed) {
    Key& state = KeyState(key);
    if (state.deferred)
      Settle(state);
    state.notes.clear();
    state.taken.clear();
    state.closures.clear();
    state.head = 0;
    state.base = 0;
    state.listed = false;
    m_queued[key] = false;
  }
  m_listed.clear();
  for (int entry = 0; entry < 16; ++entry)
    if (entries & (1u << entry))
      std::fill_n(m_sounding.begin() + entry * 128, 128, nullptr);
  const bool ok = !m_full;
  m_full = false;
  return ok;
}
