// Pitch arithmetic of transposition: a written note (staff step and
// accidental) read as semitones under a clef and a key, and semitones spelled
// back into a step and an accidental in a target key, either linked to the key
// signature or keeping the written interval. Pure arithmetic over constant
// tables; nothing here touches the score.
//
// Units: a staff step is half a line space, 128 the bottom line; made
// clef-independent by subtracting the clef's step offset, step 126 is middle
// C. Semitones count from middle C (0), negative below. A pitch code is 16
// bits: the low byte the step, the high byte the accidental code. Keys are
// signed accidental counts, -7 (seven flats) to 7 (seven sharps).
#pragma once

#include <cstdint>

namespace pitch {

// Accidental codes (bits 2 to 7 of a note's accidental byte; bit 2 is the
// keep marker, which no code uses).
inline constexpr uint8_t kNone = 0x00;
inline constexpr uint8_t kNatural = 0x08;
inline constexpr uint8_t kFlat = 0x20;
inline constexpr uint8_t kDoubleFlat = 0x30;
inline constexpr uint8_t kSharp = 0x80;
inline constexpr uint8_t kDoubleSharp = 0xC0;
inline constexpr uint8_t kKeepMarker = 0x04;
inline constexpr uint8_t kAccidentalBits = 0xFC;  // bits 2 to 7

inline constexpr int kMiddleCStep = 126;
inline constexpr int kMaxClef = 9;

inline constexpr uint16_t MakePitchCode(int step, uint8_t accidental)
{
  return uint16_t((step & 0xff) | accidental << 8);
}
inline constexpr int StepOf(uint16_t code) { return code & 0xff; }
inline constexpr uint8_t AccidentalOf(uint16_t code) { return uint8_t(code >> 8); }

/// How many steps higher the same pitch stands on the clef's staff than on
/// a treble staff; 0 for an unknown code.
int ClefStepOffset(int clef);
/// offset(a) - offset(b).
int ClefStepDifference(int a, int b);
/// A key above 7 folded into the circle (8 sharps become 4 flats); other
/// values, also those below -7, unchanged.
int NormalizeKey(int key);
/// Tonic semitone of a key within the octave as the circle of fifths gives
/// it (F = -7, B flat = -2); beyond -7, 7 x key mod 12.
int KeyTonic(int key);
/// Semitone within the octave of degree 0 (C) to 6 (B) in a key -7 to 7.
int KeyDegreeSemitones(int key, int degree);
/// -1, 0 or +1: what the key signature does to the degree.
int KeyAlteration(int key, int degree);
/// Step 126..132 and accidental to write for semitone 0..11 in a key -7..7.
struct Spelling {
  int step;
  uint8_t accidental;
};
Spelling KeySpellingTable(int key, int semitone);

/// Major and relative minor names of a key -7..7 ("Eb", "C").
const char* MajorKeyName(int key);
const char* MinorKeyName(int key);

/// The arithmetic state of one staff walk. Every spelling whose key lies
/// outside -7..7 or whose step leaves the byte range sets clamped: such a
/// result cannot be written and the run must be taken back.
struct PitchContext {
  int clef = 1;
  int key = 0;
  int shift = 0;  // semitones (AddInterval, IntervalToSteps) or steps (ShiftPitchDiatonic)
  bool clamped = false;
  bool stepOutOfRange = false;  // the clamped result was a step past 0..255

  int PitchToSemitone(uint16_t code) const;
  /// Linked to the key: the key signature's spelling of s.
  uint16_t SpellSemitone(int s);
  /// Keeping the written interval: the old note moved by the steps of the
  /// shift, with the accidental that gives s.
  uint16_t RespellSemitone(int s, uint16_t old);
  /// The note moved by shift staff steps; its accidental is dropped where
  /// the key signature now gives it.
  uint16_t ShiftPitchDiatonic(uint16_t code);
  /// The semitone shift from the from-context's key to this one's, upward
  /// (direction 1) or downward (-1); 0 for direction 0 or equal keys.
  void SetInterval(const PitchContext& from, int direction);
  int IntervalToSteps() const;
  int AddInterval(int s) const { return s + shift; }

 private:
  int ClampedKey();
  // A step made a byte; one outside 0..255 clamps.
  int StepByte(int step);
};

// Guitar chord roots: letter index 1..7 in bits 0..5, 0x40 sharp, 0x80 flat.
struct ChordShift {
  int shift = 0;
  bool diatonic = false;
  int lookupMode = 0;  // 1: ask for a diagram when the library has none
};
uint16_t ChordRootToPitch(uint8_t code);
int ChordRootSemitone(uint8_t code);
/// Flat spelling for a key below 0, else sharp.
uint8_t SpellChordRoot(int semitones, int key);
uint8_t TransposeChordRoot(uint8_t code, int key, const ChordShift& shift);

}  // namespace pitch
