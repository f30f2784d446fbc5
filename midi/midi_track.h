// CMidiTrack: the event list (latest event at the head), the track number
// and the 16 channel entries with their use counts, and the operations over
// the events: display name, the program, controller and key signature in
// force at a tick and their setting, and the note pair checks
// (midi_track_edit.cpp). Times are absolute ticks; channel means the
// track's channel entry 0..15.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "midi/compact_event.h"
#include "midi/global_mem_list.h"
#include "midi/midi_object.h"

class CMidiEvent;

class CMidiTrack : public CMidiItem {
 public:
  explicit CMidiTrack(int number = 0);
  CMidiTrack(const CMidiTrack&) = delete;
  CMidiTrack& operator=(const CMidiTrack&) = delete;
  /// Frees every event of the list.
  ~CMidiTrack() override;

  // Name flags.
  static constexpr int kNameWord = 1;        // "Track %2u" rather than "%2u"
  static constexpr int kNameNumber = 2;      // the number part
  static constexpr int kNameTrackName = 4;   // the first track-name meta event
  static constexpr int kNameInstrument = 8;  // the first instrument-name meta event

  size_t GetSize() const override { return sizeof(*this); }
  /// A track with the same number, channel entries and copies of every
  /// event (note pairs paired again); null when memory runs out.
  std::unique_ptr<CMidiObject> Clone() const override;
  /// Replaces this track's events and channel entries with copies of a
  /// track's; 1, or 0 when the source is no track or memory runs out (the
  /// track is then left empty).
  int CopyFrom(const CMidiObject& source) override;

  int GetNumber() const { return m_chNumber; }
  /// The event with a node index, null when there is none.
  CMidiEvent* GetEvent(uint16_t index) const;
  CMidiEvent* GetLatest() const;
  CMidiEvent* GetEarliest() const;
  CGlobalMemList& Events() { return m_events; }
  const CGlobalMemList& Events() const { return m_events; }
  /// Number of events in the list.
  uint16_t GetEventCount() const { return m_events.NodeCount(); }

  /// Links an event as the latest, taking it; its index, 0 (the event
  /// stays with the caller) when the list is full.
  uint16_t AddLatest(std::unique_ptr<CMidiEvent>& event);
  /// AddLatest for a reader that knows how the event uses its channel:
  /// userEntry is the channel entry a note-on uses, -1 for none.
  uint16_t AddLatestRead(std::unique_ptr<CMidiEvent>& event, int userEntry);

  // Compact entries (midi/compact_event.h), made by the file reader. Every
  // accessor that hands out a CMidiEvent* (GetEvent, GetLatest, the list's
  // GetAt and GetNext) promotes a compact entry to its object first.
  /// Links a compact channel event or note half as the latest (a note's
  /// partner unset); its index, 0 when the list is full. userEntry as for
  /// AddLatestRead.
  uint16_t AddLatestCompact(const compact_event::Fields& fields, int userEntry)
  {
    const uint16_t index = m_events.AddHead(reinterpret_cast<void*>(compact_event::Encode(fields)));
    if (index) {
      m_events.SetExtra(index, compact_event::Extra(0, compact_event::kNoteBaseVelocity));
      AddEntryUser(userEntry, compact_event::IsNoteStatus(fields.status));
    }
    return index;
  }
  /// Links a compact event next to anchor, toward earlier events; 0 when
  /// the list is full.
  uint16_t InsertCompactAfter(uint16_t anchor, const compact_event::Fields& fields);
  /// Sets the partner node of a compact note half (0: none).
  void SetCompactPartner(uint16_t index, uint16_t partner)
  {
    m_events.SetExtra(index, compact_event::WithPartner(m_events.Extra(index), partner));
  }
  /// True when the node holds a compact entry: an ordinary channel event or
  /// note half, never a meta, SysEx or system event.
  bool IsCompact(uint16_t index) const { return m_events.CompactWord(index) != 0; }

  /// The channel key (port << 4 | channel) of a channel entry 0..15.
  uint16_t GetChannelKey(int entry) const;
  /// A new channel also becomes the one written to files.
  void SetChannelKey(int entry, uint16_t key);
  /// The channel a channel entry's events are written with: the key's,
  /// unless AssignChannelKey moved the key for playback only.
  uint8_t GetFileChannel(int entry) const;
  /// In a stand-alone document, moves an entry whose key another track's
  /// entry (or another entry here) plays with a different program at tick 0
  /// onto the first free channel of the port above it (drum channels are
  /// neither left nor taken). The file keeps the entry's channel.
  void AssignChannelKey(int entry);
  /// Counts channel events on a channel entry (a note counts through its
  /// note-on, and also as a note); the first user tells the consoles (15,
  /// track << 16 | entry), which add the entry's strip.
  void AddEntryUser(int entry, bool note, int count = 1)
  {
    if (entry < 0 || entry >= 16 || count <= 0)
      return;
    const bool firstNote = note && m_entryNotes[size_t(entry)] == 0;
    if (note)
      m_entryNotes[size_t(entry)] += count;
    const bool first = m_entryUsers[size_t(entry)] == 0;
    m_entryUsers[size_t(entry)] += count;
    if (firstNote)
      AssignChannelKey(entry);
    if (first)
      EntryUseChanged(entry, true);
  }
  /// True when a channel entry 0..15 has a user already (one more then
  /// tells no one).
  bool EntryInUse(int entry) const { return m_entryUsers[size_t(entry & 0xF)] != 0; }
  /// AddEntryUser for an entry in use.
  void AddEntryUserInUse(int entry, bool note)
  {
    ++m_entryUsers[size_t(entry & 0xF)];
    if (note && m_entryNotes[size_t(entry & 0xF)]++ == 0)
      AssignChannelKey(entry & 0xF);
  }
  /// The reverse; the last one tells the consoles (16).
  void RemoveEntryUser(int entry, bool note);
  /// The channel events of an entry (all users).
  int GetEntryUsers(int entry) const;
  /// The notes on an entry.
  int GetEntryNotes(int entry) const { return m_entryNotes[size_t(entry & 0xF)]; }
  /// The users of an entry (above 15: of every entry), less its notes
  /// unless withNotes.
  int CountEntryUsers(int entry, bool withNotes) const;
  /// The instrument set and drum set of the bank of a channel entry's key;
  /// the name set is the drum set when the bank plays drums on the entry's
  /// channel, else the instrument set.
  int GetInstrumentSet(int entry) const;
  int GetDrumSet(int entry) const;
  int GetNameSet(int entry) const;
  /// The name of a program in the name set of a channel entry; a negative
  /// program names the one in force at tick 0.
  std::string GetInstrumentName(int entry, int program) const;
  /// The channel entries (bits 0..15) that carry an event of this track.
  uint32_t GetUsedEntries() const;

  /// Puts an event back in time order after its time changed: a negative
  /// time becomes 0, an end-of-track event before it is dragged to its time
  /// (and made the latest event), and the move is recorded for undo. 1 when
  /// it moved, 0 when it was in place or is not in this track.
  int Reposition(CMidiEvent& event);

  /// The display name; displayNumber is the song's number of the track.
  std::string GetName(int32_t displayNumber, int flags) const;
  /// Replaces (or adds) the track-name event at tick 0, as one undo group.
  /// The track-name event at tick 0 (replacing one there), one undo step;
  /// with notify the document hears of it (hint 26).
  void SetName(std::string_view text, bool notify = false);
  /// Absolute time of the latest event; 0x7FFFFFFF for an empty track.
  int32_t GetEndTime() const;

  /// The program of the last program event of the channel at or before the
  /// time (0 and index 0 when none).
  int FindProgramEvent(int channel, int32_t time, uint16_t* index = nullptr) const;
  /// The value of the last matching controller event at or before the time.
  int GetControllerAt(int controller, int channel, int32_t time, uint16_t* index = nullptr) const;
  /// Places a controller or program event; a matching one at that very time
  /// takes the new value. The event's index, 0 on failure.
  uint16_t SetControllerAt(int channel, int32_t time, int controller, int value);
  uint16_t SetProgramAt(int channel, int32_t time, int program);

  /// Sets the channel's program at tick 0 and, with a text, names it: the
  /// track then reads channel prefix, instrument name, program change. One
  /// undo group; 1/0. With notify the views (hint 9) and the track's strips
  /// hear of the new instrument.
  int SetInstrumentText(int channel, std::string_view text, int program, bool notify = false);
  /// The channel's program in force at tick 0 (0 and an empty text when
  /// none) and its name: the instrument-name event placed for it, else the
  /// name set's.
  /// The entry's instrument text and its program (0 without a program
  /// event); named tells whether the file gave the text (else it is the
  /// program's name).
  int GetInstrumentText(int channel, std::string& text, bool* named = nullptr) const;

  void SetKeySignature(int sharps, bool minor, int32_t time);
  /// The key signature in force at the time (0, major when none).
  void GetKeySignature(int32_t time, int& sharps, bool& minor) const;

  /// Keeps the note whose on half is at index whole against other notes of
  /// its key and channel (only while the document does not mirror a score):
  /// a note of no length is removed (22); overlapping notes are shortened,
  /// split or removed (19 when any changed, else 0).
  int FixNoteOverlaps(uint16_t index);
  /// 1 when a note-on finds its key and channel already sounding or a
  /// note-off finds them silent, walking from the earliest event.
  int HasBadNotePairs() const;

  // Voice keys of a score mirror's track (midi/track_voices.cpp): a voice
  // key is voice number | voice channel << 8, at most 16 per track; a
  // note's channel entry is the index of its voice key. The channel modes
  // are those of CMidDoc::GetChannelMode.
  /// The index of the key (low, high): mode 0 keeps one key (its high byte
  /// set on first use); in modes 2 and 5 a staff slot whose score assigns a
  /// single voice keeps the one key {that voice, high}; otherwise the key is
  /// found or appended, 0 when the list is full.
  int FindVoiceKey(int low, int high, int mode);
  uint16_t GetVoiceKey(int index) const;
  int GetVoiceKeyCount() const { return m_voiceKeyCount; }
  /// The staves a console shows for the track: for a score mirror by mode
  /// (2: the voice keys up to the channel count, 4 without keys; 1: at most
  /// 4; 5: the keys or 4; 4: 4), otherwise the channel count.
  int GetStaffCount(int mode, int channelCount, bool scoreLinked) const;
  /// A voice's colour (0x00BBGGRR) from the 16 voice colours: by voice
  /// index without a score; with one, black in modes 0, 4 and 5, else the
  /// colour of the voice key's low byte.
  uint32_t GetVoiceColor(int voice, int mode, bool scoreLinked) const;

  int8_t m_chNumber = 0;

 private:
  void FreeEvents();
  // The list's promoter: makes the object of a compact entry (a note with
  // its compact partner) and stores it in the node.
  static void* PromoteNode(void* track, uint16_t index);
  CMidiEvent* MakeCompactObject(uint16_t index) const;

  std::array<uint16_t, 16> m_voiceKeys{};
  int m_voiceKeyCount = 0;

  CGlobalMemList m_events;
  std::array<uint16_t, 16> m_channelKeys{};
  std::array<uint8_t, 16> m_fileChannels{};
  void EntryUseChanged(int entry, bool used) const;
  std::array<int, 16> m_entryUsers{};
  std::array<int, 16> m_entryNotes{};
};
