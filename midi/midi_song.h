// CMidiSong: the event content of a MIDI document: regular tracks in slots
// 0..126 (a slot may be empty), the extra tracks of a score mirror (numbers
// -1, -2, ...), the file header values, the undo and redo lists and the time
// state (time base, tick rate, SMPTE). Reads and writes Standard MIDI Files
// (midi_file.cpp) and builds the bar map from the conductor events of track 0
// (song_tempo.cpp).
//
// Track number 127 means "no track", so a song holds at most 127 regular
// tracks; reading a file with more reports the tracks left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "midi/midi_object.h"
#include "midi/midi_track.h"
#include "midi/midi_undo_list.h"
#include "midi/smf_chunks.h"
#include "midi/tempo_map.h"

class CBarMap;
class CMidiEvent;
class CMidiMetaEvent;
class CMidiNoteEvent;
class MidiOutStream;
class NotePairing;

class CMidiFileHeader : public CMidiObject {
 public:
  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return std::make_unique<CMidiFileHeader>(*this); }
  int CopyFrom(const CMidiObject& source) override;

  uint16_t m_wFormat = 0;
  uint16_t m_wTrackCount = 0;
  uint16_t m_wDivision = 96;  // ticks per quarter, or SMPTE with bit 15
  bool m_bRiff = false;       // read from an RMID form
};

// Save modes.
enum MidiSaveMode : int {
  kSaveFormat0 = 1,
  kSaveFormat1 = 2,
  kSaveFormat0Rmid = 3,
  kSaveFormat1Rmid = 4,
};

class CMidiSong : public CMidiItem {
 public:
  static constexpr int kNoTrack = 127;
  static constexpr int kMaxTracks = 127;
  // Track flags.
  static constexpr uint16_t kTrackConductor = 0x02;  // slot 0 of a format-1 song
  static constexpr uint16_t kTrackSelected = 0x04;

  CMidiSong();
  CMidiSong(const CMidiSong&) = delete;
  CMidiSong& operator=(const CMidiSong&) = delete;
  ~CMidiSong() override;

  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return nullptr; }
  int CopyFrom(const CMidiObject& /*source*/) override { return 0; }

  // Empties the song: tracks, undo and redo, header, time state.
  void Clear();
  // Two tracks with end-of-track events, format 1, tempo 500000 and 4/4 at
  // tick 0, song end 10000; 1/0.
  int NewSong();

  int CountTracks() const;
  int FirstTrack() const;
  int NextTrack(int after) const;
  int LastTrack() const;
  // The n-th non-empty slot's track.
  CMidiTrack* GetTrackAt(int n) const;
  // The track of a slot (negative: extra track -k - 1); null when none.
  CMidiTrack* GetTrack(int number) const;
  int SlotCount() const { return int(m_tracks.size()); }
  // The latest end time over the regular tracks, 0 when none.
  int32_t GetEndTime() const;

  // Track bookkeeping kept by the song for each slot.
  int32_t GetDisplayNumber(int slot) const;
  uint16_t GetTrackFlags(int number) const;
  int SetSelected(int slot, bool on);

  // A new track in a slot (kNoTrack appends); the slot, or kNoTrack.
  int InsertTrack(bool withEndOfTrack, int slot, bool notify, bool undoable);
  int DeleteTrack(int slot, bool notify, bool undoable);
  int CreateExtraTrack(bool withEndOfTrack, int k);
  int DeleteExtraTrack(int k);
  int ExtraTrackCount() const { return int(m_extraTracks.size()); }

  // The first failing note-pair check over the regular tracks, else 0.
  int HasBadNotePairs() const;

  /// Before saving: every channel entry with notes gets, at tick 0, the
  /// values the document's consoles locked for its key where the song
  /// differs, as one undo group; false when nothing needed writing.
  bool WriteChannelSetup();

  // The controller or program event in force for a channel key at a tick;
  // the latest over all regular tracks wins.
  CMidiEvent* FindController(uint16_t key, int controller, int32_t tick) const;
  CMidiEvent* FindProgram(uint16_t key, int32_t tick) const;

  // The edit range and the selection: a reversed range is swapped, a bound
  // of 0x7FFFFFFF keeps the document's; an empty range deselects every
  // track, a range with no track selected selects them all. The events of
  // the selected tracks in the range are selected (a note when both its
  // halves lie in it).
  void SetSelectionRange(int32_t start, int32_t end, uint32_t channelMask);
  void SelectEventsInRange(uint32_t channelMask);
  void ClearSelection();

  // Files (midi_file.cpp). The caller has emptied the song.
  int LoadFile(const std::filesystem::path& path);
  int LoadImage(std::span<const uint8_t> file);
  int SaveFile(const std::filesystem::path& path, int mode);
  // The file image that SaveFile writes, into out's own memory; false when a
  // track cannot be written (out is then empty).
  bool SaveImage(std::vector<uint8_t>& out, int mode);

  // Tempo, signatures and bar map (song_tempo.cpp).
  void ReadTempoMap();
  void WriteDivision();
  uint32_t GetTempoAt(int32_t tick) const;
  void LocateTempo(int32_t tick, uint32_t tempo, int numerator, int power);
  /// Adds a tempo event to track 0; with notify the consoles show the
  /// tempo anew. The event's index, 0xFFFF when refused.
  uint16_t SetTempo(uint32_t microsPerQuarter, int32_t tick, bool notify = true);
  void SetTimeSignature(int numerator, int power, int clocks, int thirtySeconds, int32_t tick);
  // Outputs may be null.
  void GetTimeSignatureAt(int* numerator, int* power, int* clocks, int* thirtySeconds, int32_t tick) const;
  void SetKeySignature(int sharps, bool minor, int32_t tick);
  void SetSmpteOffset(int hours, int minutes, int seconds, int frames, int fractions);
  int BuildBarMap(CBarMap& map);

  CMidiFileHeader m_header;
  tempo_map::TimeState m_time;  // stored time base and tick rate
  uint32_t m_curTimeBase = tempo_map::kDefaultTimeBase;
  uint32_t m_curTickRate = tempo_map::kDefaultTickRate;
  int m_curNumerator = 4;
  int m_curPower = 2;
  uint32_t m_usedChannels = 0;
  /// Test hook: false reads every event of a file through the event classes
  /// instead of taking well-formed channel events straight from the bytes.
  static inline bool s_readPlainEvents = true;
  /// Test hook: false writes every track through the merge cursor instead
  /// of straight from its list when it has no repeats to follow.
  static inline bool s_writeStraight = true;
  int m_nCurrentTrack = kNoTrack;
  CMidiUndoList m_undo;
  CMidiUndoList m_redo;
  CBarMap* m_pBarMap = nullptr;  // the document's, not owned; null: no repeats

 private:
  struct TrackInfo {
    int32_t displayNumber = 0;
    uint16_t flags = 0;
  };
  friend class CMidiTrackMapRecord;
  void Renumber();
  int LoadImageUnguarded(std::span<const uint8_t> file);
  bool SaveImageUnguarded(std::vector<uint8_t>& out, int mode);
  CMidiEvent* FindLatest(const CMidiEvent& probe, uint16_t key, int32_t tick) const;
  // dataEvents counts the events linked other than channel events and the
  // end of track.
  int ReadTrackChunk(CMidiTrack& track, std::span<const uint8_t> data, NotePairing& pairing, bool& full,
                     uint32_t& dataEvents);
  // mapHasJumps: the bar map holds repeats, endings or jumps (the same for
  // every track of a save, so found once).
  bool WriteTrackChunk(MidiOutStream& out, int first, int last, uint32_t channelMask, bool mapHasJumps);
  uint16_t AddConductorEvent(CMidiEvent& event, int32_t tick);

  std::vector<std::unique_ptr<CMidiTrack>> m_tracks;
  std::vector<TrackInfo> m_info;
  std::vector<std::unique_ptr<CMidiTrack>> m_extraTracks;
  // Set only while a load builds its bar map: a track just read that holds
  // channel events and its end only, whose events BuildBarMap need not
  // look at.
  const CMidiTrack* m_channelOnlyTrack = nullptr;
};

// The undo record of a track insertion or deletion.
class CMidiTrackMapRecord : public CMidiUndoObject {
 public:
  CMidiTrackMapRecord(CMidiSong* song, bool inserted, int slot)
      : m_pSong(song), m_bInserted(inserted), m_wSlot(uint16_t(slot))
  {
  }
  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return std::make_unique<CMidiTrackMapRecord>(*this); }
  int CopyFrom(const CMidiObject& source) override;
  int UndoApplyObject(CMidiUndoList* redo) override;

  CMidiSong* m_pSong;  // not owned
  bool m_bInserted;
  uint16_t m_wSlot;
};
