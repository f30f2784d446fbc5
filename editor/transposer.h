// Transposition of one part of the score in place: by key (a new key
// signature, the notes moved or only respelled), by pitch (a number of half
// steps, or of staff steps within the key) and by clef (a new clef, the notes
// keeping their pitch, optionally moved by octaves). Limited to a measure
// range, to the staves of one instrument part and to one voice.
//
// Works on cursor row 0 of the editor's current score, walking the pages,
// systems and staves of one store part, and leaves the row where the walk
// ended: the caller keeps the edit cursor. The caller opens the undo step,
// suspends the MIDI mirror, and takes the step back when Failed() is set.
//
// Reads: "barl" measure numbers, "stem" voices, "clef" codes, "kysg" keys.
// Writes: "not~" steps and accidental bits 2 to 7 (bits 0 and 1 kept); the
// "tieb"/"tie-" records after a moved note and "slur"/"slu-" records (their
// points and rectangles, moved vertically); "kysg" and "clef" records
// (changed, inserted, removed); "guch" root and bass codes; stem directions
// when asked; chords are laid out again after their notes changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "editor/pitch_spelling.h"

class CScoreEditor;
class StaffRecords;
namespace kv {
class ProgressScope;
}

/// Notes whose accidental carried the keep marker before the run; the marker
/// is set again on those that still show an accidental afterwards.
class CNoteFixList {
 public:
  struct Entry {
    int page, system, staff, offset;
  };
  void AddTail(CScoreEditor& editor, int row, int offset);
  void Process(CScoreEditor& editor);
  bool IsEmpty() const { return m_entries.empty(); }

 private:
  std::vector<Entry> m_entries;
};

/// The choices of the Type page kept for the program's run.
struct TransposeSettings {
  enum Type { kClef = 0, kKey = 1, kPitch = 2 };
  int type = kKey;
  int direction = 1;  // 1 up, -1 down, 0 notes not moved (key mode)
  int halfSteps = 0;  // -12..12
  int enharmonically = 0;
  int octaves = 0;  // -2..2
  int adjustStems = 0;
  int transposeSymbols = 1;
  int askForNewSymbol = 0;
  int strategy = 0;  // 0 "Keep Intervals Exact", 1 "Link accidentals to key"
};

class CTransposer {
 public:
  enum Strategy { kKeepIntervals = 0, kLinkToKey = 1 };

  CTransposer(CScoreEditor& editor, int storePart, int firstMeasure, int lastMeasure, int partFilter,
              int voiceFilter, bool adjustStems, bool transposeSymbols, int strategy);

  int TransposeByKey(int keyDelta, int direction, int askForNewSymbol);
  int TransposeByPitch(int halfSteps, int enharmonically, int askForNewSymbol);
  int TransposeByClef(int clef, int octaves);

  /// Set when a key or step left its range: the caller undoes the run.
  bool Failed() const { return m_bFailed; }
  /// Set when the failure was a note carried past the staff's steps.
  bool LeftStaffRange() const { return m_bLeftStaffRange; }

  /// Progress over the staves of the part, with Cancel; none when null.
  void SetProgress(kv::ProgressScope* progress) { m_progress = progress; }
  /// After a chord symbol's root and bass changed: its diagram is looked up
  /// again (lookupMode 1 may ask the user); the record stands at offset on
  /// cursor row 0.
  std::function<void(int offset, int lookupMode)> m_onChordSymbol;

  /// The staves the walk visits (the progress range).
  int CountStaves();

 private:
  struct StaffVisit;
  using StaffFunction = std::function<bool(StaffVisit&)>;
  // Row 0 over every staff of the store part in order; false when the user
  // cancelled. withProgress resets and steps the progress.
  bool Walk(bool withProgress, const StaffFunction& visit);
  void UpdateRangeFromBarline(const uint8_t* record);
  void UpdateVoiceFromStem(const uint8_t* record);
  bool Processed() const { return (m_flags & 3) == 3; }

  bool PrepareAccidentals();
  void CleanupAccidentals();
  bool UpdateKeySignatures(int delta);
  bool ChangeClefs(int clef);
  bool AdjustStems();
  uint8_t NormalizeAccidental(int step, uint8_t code, int mode, int key);
  // Writes the new pitch into the note and moves its ties; false when
  // nothing changed.
  bool WriteNote(const StaffRecords& records, int offset, uint16_t code, int space);
  void TransposeChordSymbol(uint8_t* record, int offset, const pitch::ChordShift& shift, int key);
  // The note pass shared by key and pitch mode: newPitch gives a note's new
  // code from its old one, contexts updated by the clef and key callbacks.
  bool NotePass(const std::function<void(const StaffRecords&)>& onStaffStart,
                const std::function<void(int clef)>& onClef, const std::function<void(int key)>& onKey,
                const std::function<uint16_t(uint16_t)>& newPitch, const std::function<int()>& slurSteps,
                const std::function<void(uint8_t*, int)>& onChordSymbol);

  CScoreEditor& m_editor;
  int m_nStorePart;
  int m_nFirstMeasure;
  int m_nLastMeasure;
  int m_nPartFilter;
  int m_nVoiceFilter;
  bool m_bAdjustStems;
  bool m_bTransposeSymbols;
  int m_nStrategy;
  CNoteFixList m_fixList;
  std::array<uint8_t, 256> m_accidentals{};
  bool m_bFailed = false;
  bool m_bLeftStaffRange = false;
  int m_flags = 0;  // bit 0 in range, bit 1 voice matches
  kv::ProgressScope* m_progress = nullptr;
};
