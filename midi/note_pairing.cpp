#include "midi/note_pairing.h"

#include <algorithm>
#include <bit>
#include <memory>

#include "midi/midi_track.h"
#include "midi/note_events.h"

namespace {

void Pair(CMidiTrack& track, uint16_t on, uint16_t off)
{
  track.SetCompactPartner(on, off);
  track.SetCompactPartner(off, on);
}

// The sounding table a file read on this thread left, all zero.
thread_local std::unique_ptr<uint32_t[]> t_spareTable;

}  // namespace

std::unique_ptr<uint32_t[]> NotePairing::TakeTable()
{
  if (t_spareTable)
    return std::move(t_spareTable);
  return std::unique_ptr<uint32_t[]>(new uint32_t[kSlots]());
}

NotePairing::~NotePairing()
{
  if (t_spareTable)
    return;
  // Whatever the read left, clear the slots a key may use.
  for (size_t note = 0; note < 128; ++note) std::fill_n(&m_sounding[note << 8], 16, 0u);
  t_spareTable = std::move(m_sounding);
}

uint16_t NotePairing::LinkStrikeAtHead(CMidiTrack& track, const compact_event::Fields& strike, uint16_t ended)
{
  CGlobalMemList& events = track.Events();
  if (events.FreeHead() != 0 || uint32_t(events.HighWater()) + 2 >= events.Capacity())
    return 0;
  const uintptr_t word = compact_event::Encode(strike);
  CGlobalMemList::HeadFiller fill(events);
  fill.Open();
  const uint16_t off = fill.Add(StrikeOff(word), compact_event::Extra(ended, compact_event::kNoteBaseVelocity));
  const uint16_t index = fill.Add(word, compact_event::Extra(0, compact_event::kNoteBaseVelocity));
  if (ended)
    fill.SetExtra(ended, compact_event::WithPartner(fill.Extra(ended), off));
  fill.Close();
  track.AddEntryUser(strike.status & 0xF, true);
  return index;
}

// Inlined into its one caller: a strike over a sounding note is common.
[[gnu::always_inline]] inline uint16_t NotePairing::LinkStrikeClosing(CMidiTrack& track, Key& state,
                                                                      const compact_event::Fields& strike)
{
  // Room for both at the head: linked, and the note-off paired, in one go.
  uint16_t index = LinkStrikeAtHead(track, strike, state.deferred ? 0 : state.notes[state.head]);
  uint16_t offIndex = uint16_t(index - 1);
  const bool paired = index != 0;
  if (!paired) {
    // The note-off has the strike's values as a note-off and lies just
    // before it.
    compact_event::Fields off = strike;
    off.flags &= uint8_t(~CMidiNoteEvent::kOn);
    off.status = uint8_t(0x80 | (strike.status & 0x0F));
    off.data2 = 0x40;
    index = track.AddLatestCompact(strike, strike.status & 0xF);
    if (!index)
      return 0;
    offIndex = track.InsertCompactAfter(index, off);
    if (!offIndex) {
      m_full = true;  // the note is left sounding; the track ends here
      return index;
    }
  }
  if (state.closures.empty()) {
    state.base = state.head;
    state.taken.clear();
  }
  state.closures.push_back(uint32_t(state.taken.size()));
  state.taken.push_back(offIndex);
  const uint16_t ended = state.notes[state.head++];
  if (!state.deferred && !paired)
    Pair(track, ended, offIndex);
  return index;
}

uint16_t NotePairing::LinkQueued(CMidiTrack& track, const compact_event::Fields& note, uint16_t key)
{
  Key& state = KeyState(key);
  if (SoundingOf(key) != kQueued) {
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
    if (const uint16_t alone = SoundingOf(key))
      state.notes.push_back(alone);
    SoundingOf(key) = kQueued;
  }
  const bool on = (note.flags & CMidiNoteEvent::kOn) != 0;
  const size_t sounding = state.notes.size() - state.head;
  if (on && sounding > 0) {
    // Struck again over a sounding note: that note ends here unless a
    // later note-off of the file needs it. Room first: once the note is
    // linked nothing here may throw, or the queues would miss it.
    MakeRoom(state.notes);
    MakeRoom(state.closures);
    MakeRoom(state.taken);
    const uint16_t index = LinkStrikeClosing(track, state, note);
    if (index)
      state.notes.push_back(index);
    return index;
  }
  if (!on && sounding == 0 && state.closures.empty())
    return kSkipped;  // a note-off with no note sounding: only it is left out
  // Room first: once the note is linked nothing here may throw, or the
  // queues would miss it.
  if (on)
    MakeRoom(state.notes);
  else if (!state.closures.empty() || state.deferred)
    MakeRoom(state.taken);
  const uint16_t index = track.AddLatestCompact(note, on ? note.status & 0xF : -1);
  if (!index)
    return 0;
  if (on) {
    state.notes.push_back(index);
    return index;
  }
  if (sounding == 0)
    Withdraw(track, state);
  const uint16_t ended = state.notes[state.head++];
  if (state.deferred) {
    state.taken.push_back(index);
    if (state.closures.empty())
      Settle(track, state);
  } else {
    Pair(track, ended, index);
    if (!state.closures.empty())
      state.taken.push_back(index);
  }
  if (state.closures.empty()) {
    state.taken.clear();
    Unqueue(state, key);
  }
  return index;
}

uint16_t NotePairing::ChainStrike(CMidiTrack& track, const compact_event::Fields& strike, uint32_t& sounding)
{
  const uint16_t index = LinkStrikeAtHead(track, strike, uint16_t(sounding));
  if (index)
    sounding = (sounding & ~uint32_t(0xFFFF)) + kChainStep + index;
  return index;
}

void NotePairing::Unchain(uint16_t key, const CGlobalMemList::Node* nodes)
{
  uint32_t& sounding = SoundingOf(key);
  const size_t closures = sounding >> 16;
  Key& state = KeyState(key);
  if (!state.listed) {
    m_listed.push_back(key);
    state.listed = true;
  }
  // Every element is set below: from the latest strike back, each
  // strike's closure lies just before it and names the note it ended.
  state.notes.resize(closures + 1);
  state.taken.resize(closures);
  state.closures.resize(closures);
  uint16_t note = uint16_t(sounding);
  for (size_t i = closures; i > 0; --i) {
    state.notes[i] = note;
    const uint16_t off = uint16_t(note - 1);
    state.taken[i - 1] = off;
    state.closures[i - 1] = uint32_t(i - 1);
    note = compact_event::Partner(nodes[off].extra);
  }
  state.notes[0] = note;
  state.head = closures;
  state.base = 0;
  sounding = kQueued;
}

void NotePairing::Withdraw(CMidiTrack& track, Key& state)
{
  const uint32_t at = state.closures.back();
  state.closures.pop_back();
  track.Events().RemoveAt(state.taken[at]);
  --state.head;
  if (!state.deferred && state.taken.size() - at - 1 <= kMoveLimit) {
    // Only note-offs of the file follow the latest closure: each ends the
    // note before the one it ended.
    state.taken.erase(state.taken.begin() + at);
    for (size_t i = at; i < state.taken.size(); ++i) Pair(track, state.notes[state.base + i], state.taken[i]);
    track.SetCompactPartner(state.notes[state.head], 0);
    return;
  }
  state.deferred = true;
  state.taken[at] = 0;
}

void NotePairing::Settle(CMidiTrack& track, Key& state)
{
  size_t next = state.base;
  for (uint16_t ending : state.taken)
    if (ending)
      Pair(track, state.notes[next++], ending);
  for (size_t i = next; i < state.notes.size(); ++i) track.SetCompactPartner(state.notes[i], 0);
  state.deferred = false;
}

bool NotePairing::Finish(CMidiTrack& track, uint32_t entries)
{
  for (uint16_t key : m_listed) {
    Key& state = KeyState(key);
    if (state.deferred)
      Settle(track, state);
    state.notes.clear();
    state.taken.clear();
    state.closures.clear();
    state.head = 0;
    state.base = 0;
    state.listed = false;
    SoundingOf(key) = 0;
  }
  m_listed.clear();
  entries &= 0xFFFF;
  for (size_t note = 0; entries != 0 && note < 128; ++note)
    for (uint32_t rest = entries; rest != 0; rest &= rest - 1) m_sounding[note << 8 | std::countr_zero(rest)] = 0;
  const bool ok = !m_full;
  m_full = false;
  return ok;
}
