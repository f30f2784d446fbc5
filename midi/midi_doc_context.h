// What the MIDI objects need of their document: the values the services
// read and write (song end, edit range, snap grid, undo switch, tempo and
// time base), the tracks, the bar map, the selection, the undo list and the
// views. The MIDI document derives from MidiDocContext and installs itself
// as the current one; without one, a default context with no tracks, no
// bar map and undo off answers. The song document (song_doc.h) overrides
// the hooks with its song, bar map, undo list and views.
#pragma once

#include <cstdint>

#include "midi/global_mem_list.h"
#include "midi/midi_object.h"
#include "midi/name_sets.h"

class CMidiEvent;
class CMidiTrack;

/// Undo record types.
enum MidiUndoType : int {
  kUndoInsert = 1,
  kUndoDelete = 2,
  kUndoModify = 3,
  kUndoObject = 4,
  kUndoGroupEnd = 5,
  kUndoGroupBegin = 6,
};

/// One undo record as the hooks hand it over.
struct MidiUndoRecordData {
  int type = 0;
  int track = 0;
  uint16_t index = 0;
  uint16_t earlier = 0;
  uint16_t later = 0;
  CMidiObject* object = nullptr;
  bool owned = false;  // the list owns object once AddRecord succeeds
  uint32_t value = 0;
};

/// The receiving side of the undo hooks (the MIDI undo list).
class MidiUndoSink {
 public:
  virtual ~MidiUndoSink() = default;
  /// Keeps the record at the head; returns its index, 0 on failure (the
  /// caller then keeps ownership of an owned object).
  virtual uint16_t AddRecord(const MidiUndoRecordData& record) = 0;
  /// Drops the records beyond the undo limit (after a group begins).
  virtual void Trim() {}
};

/// Change hints for the views.
enum MidiHint : int {
  kHintInstrumentChanged = 9,
  kHintSongEnd = 17,
  kHintEventChanged = 19,
  kHintEventTime = 20,
  kHintSelection = 21,
  kHintEventRemoved = 22,
  kHintEventInserted = 23,
};

/// What the consoles hold for a channel key: the values a user chose and
/// which of them are locked (bit 0 program, bit 1 volume, bit 2 pan).
struct MidiChannelSetup {
  uint8_t locks = 0;
  uint8_t program = 255;  // 255: none
  uint8_t volume = 100;
  uint8_t pan = 64;
};

/// Console notifications: the transport changed; playback stopped, or the
/// song's tempo, end or play range moved.
constexpr int kConsoleTransportChanged = 12;
constexpr int kConsolePlayStopped = 17;
/// Console notifications of a track's channel entry: its first note came
/// (used) or its last note went (freed); the value is track << 16 | entry.
constexpr int kConsoleEntryUsed = 15;
constexpr int kConsoleEntryFreed = 16;

struct MidiHintRecord {
  int hint = 0;
  int track = 127;
  CMidiEvent* event = nullptr;
  CMidiEvent* partner = nullptr;
  int32_t value = 0;
  bool hasValue = false;
  int32_t oldEnd = 0;  // hint 17
  int32_t newEnd = 0;
};

/// A bar of the bar map: number from 0, start tick, length in ticks, beats.
struct MidiBarInfo {
  int32_t number = 0;
  int32_t start = 0;
  int32_t length = 0;
  int32_t beats = 0;
};

class MidiDocContext {
 public:
  MidiDocContext() = default;
  MidiDocContext(const MidiDocContext&) = delete;
  MidiDocContext& operator=(const MidiDocContext&) = delete;
  virtual ~MidiDocContext() = default;

  // Document values.
  int32_t m_nSongEnd = 0;
  int32_t m_nRangeStart = 0;
  int32_t m_nRangeEnd = 0;
  int32_t m_nPosition = 0x7FFFFFFF;
  int32_t m_nLoopStart = 0x7FFFFFFF;
  int32_t m_nLoopEnd = 0x7FFFFFFF;
  int32_t m_nSnapGrid = 0;
  int m_bSnap = 0;
  int32_t m_nGridStep = 0;  // the editing grid step, for new note lengths
  int m_nMirrorOptions = 0;
  int m_bUndoEnabled = 0;
  int m_bViewsSuspended = 0;
  int m_bTimeBaseFollowsTempo = 0;
  bool m_bScoreMirror = false;  // the document mirrors a score
  uint16_t m_wTempo = 192;
  uint16_t m_wCurTempo = 192;
  uint16_t m_wTimeBase = 384;
  uint16_t m_wCurTimeBase = 384;
  // The meter where the song was last located or played: numerator and
  // the power of two of the denominator.
  uint8_t m_nCurNumerator = 4;
  uint8_t m_nCurDenomPower = 2;
  // The meter at the song's start, kept when it is located there.
  uint8_t m_nNumerator = 4;
  uint8_t m_nDenomPower = 2;

  /// A regular track (number >= 0) or extra track (-k - 1); null when absent.
  virtual CMidiTrack* GetTrack(int /*number*/) { return nullptr; }
  /// The document's undo list, null when there is none.
  virtual MidiUndoSink* GetUndoList() { return nullptr; }
  /// Moves a new track's channel entries onto the output ports in use.
  virtual void PlaceNewTrack(CMidiTrack& /*track*/) {}
  /// Clears the redo side of the undo list.
  virtual void CommitUndo() {}

  /// The bar containing tick / the bar with a number from 0; false when the
  /// bar map has none.
  virtual bool FindBar(int32_t /*tick*/, MidiBarInfo& /*bar*/) { return false; }
  virtual bool GetBar(int32_t /*number*/, MidiBarInfo& /*bar*/) { return false; }
  virtual void ExtendBarMap() {}
  virtual void RebuildBarMap() {}
  /// The song's tempo (microseconds per quarter) at a time.
  virtual int32_t GetTempoAt(int32_t /*time*/) { return 500000; }

  /// The bank entry of a channel key's port and bank (which name sets its
  /// instruments and drums use); the default bank without devices.
  virtual BANKINFO GetKeyBank(uint16_t /*key*/) const { return {}; }
  /// The consoles' values of a channel key (nothing locked without them).
  virtual MidiChannelSetup GetChannelSetup(uint16_t /*key*/) const { return {}; }
  /// Whether tracks move their entries off keys other tracks play
  /// (a stand-alone song; a score gives a mirror its keys).
  virtual bool AssignsChannelKeys() const { return false; }
  /// A key a track entry moved onto: when it has no program yet it takes
  /// these values and sends them.
  virtual void SetUpMovedKey(uint16_t /*key*/, uint8_t /*program*/, uint8_t /*volume*/, uint8_t /*pan*/) {}

  virtual void NotifyViews(const MidiHintRecord& /*record*/) {}
  /// The console strips of a track's channel entry (255: all its entries)
  /// hear of a change (a view hint such as kHintInstrumentChanged).
  virtual void NotifyChannelStrips(int /*code*/, int /*track*/, int /*entry*/) {}
  /// The only voice of a mirror track's staff slot that the score assigns
  /// a port or channel (255: none or several); 1 when two assigned voices
  /// of the slot differ in their settings.
  virtual int GetScoreVoiceOfTrack(int /*track*/, int& voice)
  {
    voice = 255;
    return 0;
  }
  virtual void SetModifiedFlag() { m_modified = true; }
  virtual void UpdateConsoles(int /*code*/) {}
  /// A mirror note's velocity goes back to its score note (nothing for a
  /// document without a score).
  virtual void ApplyEventToScore(const CMidiEvent& /*event*/) {}
  /// With a value: kConsoleEntryUsed and kConsoleEntryFreed name the strip.
  virtual void UpdateConsoles(int code, int /*value*/) { UpdateConsoles(code); }
  /// A message to the timing library.
  virtual void SendTimerMessage(uint32_t /*code*/, uint32_t /*value*/) {}

  // The song's selection list (node indices in one list).
  virtual uint16_t AddToSelection(CMidiEvent* event) { return m_selection.AddHead(event); }
  virtual void RemoveFromSelection(CMidiEvent* event);
  /// Deselects every selected event.
  virtual void DropSelection();
  virtual int SelectionCount() const { return m_selection.NodeCount(); }
  virtual void SetSelectionRange(int32_t first, int32_t last, uint32_t /*mask*/)
  {
    m_nRangeStart = first;
    m_nRangeEnd = last;
  }
  /// The earliest absolute time of the selected events that are not
  /// note-offs and the latest of those that are not note-ons (each left as
  /// passed when there is none); false when nothing is selected.
  virtual bool GetSelectionExtent(int32_t& first, int32_t& last);

  bool m_modified = false;

 protected:
  CGlobalMemList m_selection;
};

/// The current document: never null (a default context when none is set).
MidiDocContext& MidiCurrentDoc();
/// Installs doc (not owned; null restores the default) and returns the
/// previous one.
MidiDocContext* MidiSetCurrentDoc(MidiDocContext* doc);

class ScopedMidiDoc {
 public:
  explicit ScopedMidiDoc(MidiDocContext& doc) : m_previous(MidiSetCurrentDoc(&doc)) {}
  ~ScopedMidiDoc() { MidiSetCurrentDoc(m_previous); }
  ScopedMidiDoc(const ScopedMidiDoc&) = delete;
  ScopedMidiDoc& operator=(const ScopedMidiDoc&) = delete;

 private:
  MidiDocContext* m_previous;
};

// Document services shared by the object classes.
int32_t MidiGetSongEnd();
void MidiSetSongEnd(int32_t tick, bool updateBarMap, bool notify, void* view = nullptr);
/// The nearest grid step from origin, halves rounding up; grid 0 means the
/// document's grid (time unchanged while snapping is off).
int32_t MidiSnapToGrid(int32_t time, int32_t origin, int32_t grid);
void MidiSetSnapGrid(int32_t ticks);
void MidiSetTempo(uint16_t value);
void MidiSetTimeBase(uint16_t value);
/// Clears the reading state's document values before a file is read.
void MidiResetRecordState();
/// Undo group markers (types 5 and 6); the record index or 0.
uint16_t MidiUndoAddGroupEnd(MidiUndoSink* list, uint32_t value);
uint16_t MidiUndoAddGroupBegin(MidiUndoSink* list, uint32_t value);
