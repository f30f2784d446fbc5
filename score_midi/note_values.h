// Note values of the voice lists: rests in the gaps, value codes and dots,
// stems, chords and tied continuations, rests cut at beats, and the staff
// position and accidental of a key.
//
// Value codes: 2 whole, 3 half, 4 quarter, 5 eighth, 6 sixteenth ...
// Reads: the voice lists, the bars, the conversion settings. Writes: the
// records' values, dots, stems, ties and tuplet marks; new rest and
// continuation records.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "score_midi/voice_lists.h"

/// Value and dots of a note or rest; the ticks they leave uncovered.
int32_t ComputeNoteValue(const MidiConvSettings& settings, QuantNote& record);
/// Rests, values, dots, stems, chords and tied continuations of every bar.
void FillRestsAndValues(const VoiceBuildContext& context, VoiceLists& voices, int count);
/// Rests that start off a beat and reach past the next beat are cut there.
void SplitRestsAtBeats(const VoiceBuildContext& context, VoiceLists& voices, int count);

/// Accidentals in force per key of a bar: 0, 8 natural, 32 flat, 128 sharp.
inline constexpr int kAccNatural = 8;
inline constexpr int kAccFlat = 32;
inline constexpr int kAccSharp = 128;
class AccidentalTable {
 public:
  /// Clears the table and seeds it from a key signature (sharps > 0).
  void Seed(int key);
  int& operator[](int key) { return m_entries[size_t(std::clamp(key, 0, 143))]; }
  int Key() const { return m_key; }

 private:
  std::array<int, 144> m_entries{};
  int m_key = 0;
};

struct StaffPlace {
  int y = 0;           // down from the top line, in half spaces times halfSpace
  int accidental = 0;  // 0 or kAcc*
};
/// Where key is written on a staff with clef (0 or 1 treble, 2 bass) in the
/// bar's key; the accidental written, given what is in force.
StaffPlace PitchToStaffPosition(int key, int clef, int halfSpace, AccidentalTable& table);
