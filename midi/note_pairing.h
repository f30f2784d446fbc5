// Pairs the note-ons and note-offs of one track as it is read from a file.
//
// A note-off ends the earliest note of its key and channel still sounding
// (first in, first out), so two overlapping notes of one key keep their own
// lengths. Only where the file never ends a note (more note-ons than
// note-offs on a key) is a note closed where its key is struck again: the
// earliest notes close at the next strike as far as every note-off still
// finds a note.
//
// The pairing is made in the one pass of the reader. A strike over a
// sounding note closes it at once, tentatively; a later note-off that finds
// nothing sounding while the plain first-in-first-out pairing would still
// find a note withdraws the latest closure and the note-offs after it move
// up by one note. Closing as early as possible and withdrawing the latest
// closure gives the same closures as choosing them with the whole track in
// view. A key whose strikes have only closed the note before needs no
// queues: the reader's own loop keeps it as a chain (Sounding), queued only
// when a note-off of the key comes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/midi_track.h"
#include "midi/note_events.h"

// One pairing serves every track of a file: its queues keep their room from
// track to track.
class NotePairing {
 public:
  NotePairing() : m_sounding(TakeTable()) { m_listed.reserve(16 * 128); }
  ~NotePairing();
  NotePairing(const NotePairing&) = delete;
  NotePairing& operator=(const NotePairing&) = delete;
  /// Links a note-on or note-off read from a file into the track as a
  /// compact entry (midi/compact_event.h). The node index; 0 when the list
  /// is full and kSkipped for a note-off with nothing sounding (left out).
  // Inlined into the reader, which pairs every note of a file here: a key
  // with at most one note sounding and no closure in force is kept as that
  // note alone, the rest go through the key's queues.
  [[gnu::always_inline]] uint16_t Link(CMidiTrack& track, const compact_event::Fields& note)
  {
    const uint16_t key = uint16_t((note.status & 0xF) * 128 + (note.data1 & 0x7F));
    uint32_t& sounding = SoundingOf(key);
    if (sounding > 0xFFFF) {
      if (note.flags & CMidiNoteEvent::kOn)
        if (const uint16_t index = ChainStrike(track, note, sounding))
          return index;
      Unchain(key, track.Events().Nodes());
    }
    if (sounding == kQueued)
      return LinkQueued(track, note, key);
    if (note.flags & CMidiNoteEvent::kOn) {
      if (sounding)
        return LinkQueued(track, note, key);  // struck again over itself
      const uint16_t index = track.AddLatestCompact(note, note.status & 0xF);
      sounding = index;
      return index;
    }
    if (!sounding)
      return kSkipped;  // a note-off with no note sounding: only it is left out
    const uint16_t index = track.AddLatestCompact(note, -1);
    if (index) {
      track.SetCompactPartner(sounding, index);
      track.SetCompactPartner(index, sounding);
      sounding = 0;
    }
    return index;
  }
  /// Link for a reader filling the track's list through a head filler
  /// with room: a key without queues whose note-on finds it silent on a
  /// channel entry already in use or whose note-off ends its one note, and
  /// the common notes of a queued key (a chain is queued first). word: the
  /// note's compact word (as FileNote gives it). The node index, kSkipped
  /// as for Link, kNotHere for a note that needs Link (with the filler
  /// closed).
  [[gnu::always_inline]] uint16_t LinkFilling(CGlobalMemList::HeadFiller& fill, CMidiTrack& track, uintptr_t word)
  {
    const int entry = int(word >> 8 & 0xF);
    const uint16_t key = uint16_t(entry * 128 + (word >> 16 & 0x7F));
    uint32_t& sounding = SoundingOf(key);
    if (sounding > 0xFFFF)
      Unchain(key, fill.Nodes());
    if (word & CMidiNoteEvent::kOn << 1) {
      if (!track.EntryInUse(entry))
        return kNotHere;
      if (sounding == kQueued)
        return LinkQueuedFilling(fill, track, word, key);
      if (sounding)
        return kNotHere;
      track.AddEntryUser(entry, true);
      const uint16_t index = fill.Add(word, compact_event::Extra(0, compact_event::kNoteBaseVelocity));
      sounding = index;
      return index;
    }
    if (sounding == kQueued)
      return LinkQueuedFilling(fill, track, word, key);
    if (!sounding)
      return kSkipped;
    const uint16_t index = fill.Add(word, compact_event::Extra(sounding, compact_event::kNoteBaseVelocity));
    fill.SetExtra(sounding, compact_event::WithPartner(fill.Extra(sounding), index));
    sounding = 0;
    return index;
  }
  /// A note-off or note-on as the file gives it: a note-on of velocity 0 is
  /// an off half.
  static compact_event::Fields FileNote(uint8_t status, uint8_t key, uint8_t velocity, int32_t time)
  {
    const bool on = (status & 0xF0) == 0x90 && velocity != 0;
    return compact_event::Fields{status, key, velocity, uint8_t(on ? CMidiNoteEvent::kOn : 0), time};
  }
  /// Links an event read as the track's latest (the list then owns it):
  /// CMidiTrack::AddLatestRead without its out-of-line call. userEntry is
  /// the channel entry a note-on uses, -1 for none; 0 when the list is full.
  static uint16_t LinkLatest(CMidiTrack& track, CMidiEvent& event, int userEntry)
  {
    const uint16_t index = track.Events().AddHead(&event);
    if (index) {
      event.m_wIndex = index;
      event.m_chTrack = track.m_chNumber;
      track.AddEntryUser(userEntry, true);
    }
    return index;
  }
  /// Sets the pairs still open and readies the pairing for the next track.
  /// entries: a bit for each channel entry of the notes the track linked
  /// (more do no harm). False when the track's list ran out of room for a
  /// closure's note-off (that note was left sounding).
  bool Finish(CMidiTrack& track, uint32_t entries);

  static constexpr uint16_t kSkipped = 0xFFFF;
  static constexpr uint16_t kNotHere = 0xFFFE;

  /// What a reader's own loop keeps for a key: in the low half the node
  /// index of its one note sounding, 0 when none, or kQueued (no node
  /// index) for a key whose notes only Link and LinkFilling may take; in
  /// the high half the closures of its chain. A chain is a run of strikes
  /// each closing the note before, the loop's own work: each strike's
  /// node comes just after its closure's note-off (StrikeOff), paired
  /// with the note it ends. A key with a chain sounds its latest strike.
  /// slot: the note << 8 | the channel entry, as a channel message's
  /// status and first data byte give it under the mask 0x7F0F.
  uint32_t& Sounding(uint32_t slot) { return m_sounding[slot]; }
  static constexpr uint16_t kQueued = 0xFFFF;
  static constexpr uint32_t kChainStep = 0x10000;
  /// The compact word of the note-off that closes a note at a strike
  /// (strike: the note-on's word): the strike's key and time.
  static uintptr_t StrikeOff(uintptr_t strike)
  {
    constexpr uintptr_t kOffMask = uintptr_t(0xFF) << 24 | uintptr_t(0xF0) << 8 | uintptr_t(CMidiNoteEvent::kOn) << 1;
    return (strike & ~kOffMask) | uintptr_t(0x40) << 24 | uintptr_t(0x80) << 8;
  }

 private:
  // A withdrawal moves up the note-offs after the closure at once while
  // they are this few; beyond, the key's pairs are set when it settles.
  static constexpr size_t kMoveLimit = 32;

  // One key and channel. Since its earliest closure in force (base), the
  // notes struck are taken in order by what ended them (taken): note-offs
  // of the file and of closures; a withdrawn closure leaves 0 there once
  // the key is deferred.
  // Notes are named by their node index.
  struct Key {
    std::vector<uint16_t> notes;  // note-ons in file order
    std::vector<uint16_t> taken;
    std::vector<uint32_t> closures;  // positions in taken of the closures in force
    size_t head = 0;                 // notes[head]: the earliest note sounding
    size_t base = 0;                 // taken[i] ended notes[base + i] (not deferred)
    bool deferred = false;           // pairs set only when the key settles
    bool listed = false;
  };

  // LinkFilling for a queued key, not deferred, whose lists have room: a
  // strike over a sounding note closing it, a strike on a silent key, or a
  // note-off ending its earliest note. For a note-on the caller has found
  // the entry in use. kNotHere for the rest (withdrawals, growing lists).
  [[gnu::always_inline]] uint16_t LinkQueuedFilling(CGlobalMemList::HeadFiller& fill, CMidiTrack& track,
                                                    uintptr_t word, uint16_t key)
  {
    Key& state = m_keys[m_slot[key] - 1];
    if (state.deferred)
      return kNotHere;
    const size_t sounding = state.notes.size() - state.head;
    const uint32_t fresh = compact_event::Extra(0, compact_event::kNoteBaseVelocity);
    if (word & CMidiNoteEvent::kOn << 1) {
      if (state.notes.size() == state.notes.capacity())
        return kNotHere;
      const int entry = int(word >> 8 & 0xF);
      if (sounding == 0) {
        const uint16_t index = fill.Add(word, fresh);
        track.AddEntryUser(entry, true);
        state.notes.push_back(index);
        return index;
      }
      if (fill.Room() < 2 || state.closures.size() == state.closures.capacity() ||
          state.taken.size() == state.taken.capacity())
        return kNotHere;
      // As LinkStrikeClosing: the note-off, with the strike's time and key,
      // just before it.
      const uintptr_t off = StrikeOff(word);
      const uint16_t ended = state.notes[state.head];
      const uint16_t offIndex = fill.Add(off, compact_event::Extra(ended, compact_event::kNoteBaseVelocity));
      const uint16_t index = fill.Add(word, fresh);
      fill.SetExtra(ended, compact_event::WithPartner(fill.Extra(ended), offIndex));
      track.AddEntryUser(entry, true);
      if (state.closures.empty()) {
        state.base = state.head;
        state.taken.clear();
      }
      state.closures.push_back(uint32_t(state.taken.size()));
      state.taken.push_back(offIndex);
      ++state.head;
      state.notes.push_back(index);
      return index;
    }
    if (sounding == 0)
      return state.closures.empty() ? kSkipped : kNotHere;
    const bool closed = !state.closures.empty();
    if (closed && state.taken.size() == state.taken.capacity())
      return kNotHere;
    const uint16_t ended = state.notes[state.head++];
    const uint16_t index = fill.Add(word, compact_event::Extra(ended, compact_event::kNoteBaseVelocity));
    fill.SetExtra(ended, compact_event::WithPartner(fill.Extra(ended), index));
    if (closed) {
      state.taken.push_back(index);
      return index;
    }
    state.taken.clear();
    Unqueue(state, key);
    return index;
  }

  // With one note or none left sounding, nothing a later note-off does
  // needs the queues: the key is its one sounding note again.
  void Unqueue(Key& state, uint16_t key)
  {
    if (state.notes.size() - state.head > 1)
      return;
    SoundingOf(key) = state.head < state.notes.size() ? state.notes[state.head] : uint16_t(0);
    state.notes.clear();
    state.head = 0;
  }

  // Links a strike and, just before it, the note-off closing ended (0:
  // none to pair) at the head of a list with two fresh nodes to give; the
  // strike's index, 0 when the list has not.
  static uint16_t LinkStrikeAtHead(CMidiTrack& track, const compact_event::Fields& strike, uint16_t ended);
  // A strike on a key with a chain, linked by LinkStrikeAtHead; 0 when it
  // was not.
  uint16_t ChainStrike(CMidiTrack& track, const compact_event::Fields& strike, uint32_t& sounding);
  // Queues a key with a chain: its notes, closures and note-offs as the
  // queues would hold them had each strike been linked here.
  void Unchain(uint16_t key, const CGlobalMemList::Node* nodes);

  // Link for a key that needs its queues: the note's key is queued first
  // when it is not yet, and goes back to its one sounding note when it can.
  uint16_t LinkQueued(CMidiTrack& track, const compact_event::Fields& note, uint16_t key);

  static constexpr size_t kFirstRoom = 16;

  template <typename T>
  static void MakeRoom(std::vector<T>& list)
  {
    if (list.size() == list.capacity())
      list.reserve(list.empty() ? kFirstRoom : 2 * list.size());
  }
  // Links a strike with the note-off that closes the earliest note sounding
  // just before it; the strike's index, 0 when the list is full.
  uint16_t LinkStrikeClosing(CMidiTrack& track, Key& state, const compact_event::Fields& strike);
  void Withdraw(CMidiTrack& track, Key& state);
  // Sets every pair of a deferred key since its base.
  void Settle(CMidiTrack& track, Key& state);

  // The queues of a key, made the first time it needs them: most files
  // queue few keys, and a fresh pairing is made for every file read.
  Key& KeyState(uint16_t key)
  {
    uint16_t& slot = m_slot[key];
    if (slot == 0) {
      m_keys.emplace_back();
      slot = uint16_t(m_keys.size());
    }
    return m_keys[slot - 1];
  }

  std::vector<Key> m_keys;                  // in the order keys were first queued
  std::array<uint16_t, 16 * 128> m_slot{};  // by channel * 128 + key: 1 + index in m_keys, 0 none
  // By slot, as Sounding gives it: the one note sounding, 0 when none, or
  // kQueued for a key whose notes are in its queues; and the closures of
  // its chain.
  // 16 slots in each 256 are used: one table is kept for each thread, all
  // zero between files, so that a file read does not clear it whole.
  static constexpr size_t kSlots = 0x7F10;
  static std::unique_ptr<uint32_t[]> TakeTable();
  std::unique_ptr<uint32_t[]> m_sounding;
  uint32_t& SoundingOf(uint16_t key) { return m_sounding[size_t(key & 0x7F) << 8 | key >> 7]; }
  std::vector<uint16_t> m_listed;  // the keys this track used
  bool m_full = false;             // a closure's note-off found no room
};
