/*
 * Reads written notes as semitones and spells semitones back as notes, through constant tables
 * indexed by key. Reading removes the clef offset and splits the step into degree and octave;
 * spelling goes the other way, either from the target key's table or by moving the old step and
 * finding the accidental that fits. The second way needs shift to hold the semitone interval
 * beforehand. The clamped flags stay set once raised, so a caller can test them after a run of
 * notes. Chord roots use the same arithmetic in a default context.
 */
#include "editor/pitch_spelling.h"

#include <array>
#include <cstdlib>

namespace pitch {
namespace {

// The built-in remainder takes the sign of a and could index a table below 0; here Mod(-1, 7) is
// 6.
int Mod(int a, int n)
{
  const int r = a % n;
  return r < 0 ? r + n : r;
}

// Rounds down to match Mod: -1 is degree 6 of octave -1, the B below middle C, where plain
// division would give octave 0.
int FloorDiv(int a, int n)
{
  return (a - Mod(a, n)) / n;
}

// Steps from E4 down to the bottom line's pitch, by clef code; the
// percussion clef (10) reads as treble.
constexpr int kClefOffsets[16] = {0, 0, 12, 4, 6, 8, -7, 7, 5, 19, 0, 2, 10, -2, 10, 14};

// Degrees C..B of keys -7..7 as the key signature alters them.
constexpr int kDegreeSemitones[15][7] = {
    {-1, 1, 3, 4, 6, 8, 10}, {-1, 1, 3, 5, 6, 8, 10}, {0, 1, 3, 5, 6, 8, 10}, {0, 1, 3, 5, 7, 8, 10},
    {0, 2, 3, 5, 7, 8, 10},  {0, 2, 3, 5, 7, 9, 10},  {0, 2, 4, 5, 7, 9, 10}, {0, 2, 4, 5, 7, 9, 11},
    {0, 2, 4, 6, 7, 9, 11},  {1, 2, 4, 6, 7, 9, 11},  {1, 2, 4, 6, 8, 9, 11}, {1, 3, 4, 6, 8, 9, 11},
    {1, 3, 4, 6, 8, 10, 11}, {1, 3, 5, 6, 8, 10, 11}, {1, 3, 5, 6, 8, 10, 12},
};

// Semitones 0..11 of keys -7..7 as written against the key signature: a
// letter alone takes the signature's accidental; n natural, b flat, # sharp.
constexpr const char* kSpellings[15] = {
    "Cn D Dn E En Fn G Gn A An B Bn", "Cn D Dn E En F G Gn A An B Bn",  "C D Dn E En F G Gn A An B Bn",
    "C D Dn E En F Gb G A An B Bn",   "C Db D E En F Gb G A An B Bn",   "C Db D E En F Gb G Ab A B Bn",
    "C Db D Eb E F Gb G Ab A B Bn",   "C C# D D# E F F# G G# A A# B",   "C C# D D# E Fn F G G# A A# B",
    "Cn C D D# E Fn F G G# A A# B",   "Cn C D D# E Fn F Gn G A A# B",   "Cn C Dn D E Fn F Gn G A A# B",
    "Cn C Dn D E Fn F Gn G An A B",   "Cn C Dn D En Fn F Gn G An A B",  "Cn C Dn D En Fn F Gn G An A Bn",
};

using SpellingRow = std::array<Spelling, 12>;

// Each string must hold twelve entries, since the inner loop counts entries and does not look for
// the end of the string.
std::array<SpellingRow, 15> ParseSpellings()
{
  std::array<SpellingRow, 15> rows{};
  for (int k = 0; k < 15; ++k) {
    const char* p = kSpellings[k];
    for (int s = 0; s < 12; ++s) {
      while (*p == ' ')
        ++p;
      // A and B come before C in the character set, so the + 7 wraps them: 'A' gives -2 + 7 = 5.
      const int letter = (*p - 'C' + 7) % 7;  // C=0 .. B=6
      ++p;
      uint8_t accidental = kNone;
      if (*p == 'n' || *p == 'b' || *p == '#') {
        accidental = *p == 'n' ? kNatural : *p == 'b' ? kFlat : kSharp;
        ++p;
      }
      rows[size_t(k)][size_t(s)] = {kMiddleCStep + letter, accidental};
    }
  }
  return rows;
}

constexpr int kSharpTonics[8] = {0, 7, 2, 9, 4, 11, 6, 1};

constexpr const char* kMajorNames[15] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                         "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
constexpr const char* kMinorNames[15] = {"Ab", "Eb", "Bb", "F", "C", "G",  "D",  "A",
                                         "E",  "B",  "F#", "C#", "G#", "D#", "A#"};

// A key outside -7..7 reads the nearest end row, silently; ClampedKey is what reports it.
int KeyIndex(int key)
{
  return key < -7 ? 0 : key > 7 ? 14 : key + 7;
}

int AccidentalSemitones(uint8_t accidental, bool& known)
{
  known = true;
  switch (accidental) {
    case kNatural:
      return 0;
    case kFlat:
      return -1;
    case kDoubleFlat:
      return -2;
    case kSharp:
      return 1;
    case kDoubleSharp:
      return 2;
    default:
      known = false;
      return 0;
  }
}

// Indexed by semitone above C: entry 1 is 0x41 (C sharp) here and 0x82 (D flat) in the flat table.
constexpr uint8_t kSharpRoots[12] = {0x01, 0x41, 0x02, 0x42, 0x03, 0x04, 0x44, 0x05, 0x45, 0x06, 0x46, 0x07};
constexpr uint8_t kFlatRoots[12] = {0x01, 0x82, 0x02, 0x83, 0x03, 0x04, 0x85, 0x05, 0x86, 0x06, 0x87, 0x07};
constexpr int kLetterSemitones[8] = {0, 0, 2, 4, 5, 7, 9, 11};

}  // namespace

int ClefStepOffset(int clef)
{
  return clef >= 0 && clef < int(std::size(kClefOffsets)) ? kClefOffsets[clef] : 0;
}

int ClefStepDifference(int a, int b)
{
  return ClefStepOffset(a) - ClefStepOffset(b);
}

// Twelve fifths close the circle, so a folded key lands in -7..4: 14 gives Mod(21, 12) - 7 = 2.
int NormalizeKey(int key)
{
  return key > 7 ? Mod(key + 7, 12) - 7 : key;
}

int KeyTonic(int key)
{
  if (key >= 0 && key <= 7)
    return kSharpTonics[key];
  if (key < 0 && key >= -7)
    return -kSharpTonics[-key];
  return Mod(7 * key, 12);
}

int KeyDegreeSemitones(int key, int degree)
{
  return kDegreeSemitones[KeyIndex(key)][Mod(degree, 7)];
}

int KeyAlteration(int key, int degree)
{
  return KeyDegreeSemitones(key, degree) - KeyDegreeSemitones(0, degree);
}

Spelling KeySpellingTable(int key, int semitone)
{
  // Parsed on the first call and shared by later ones.
  static const std::array<SpellingRow, 15> rows = ParseSpellings();
  return rows[size_t(KeyIndex(key))][size_t(Mod(semitone, 12))];
}

const char* MajorKeyName(int key)
{
  return kMajorNames[KeyIndex(key)];
}

const char* MinorKeyName(int key)
{
  return kMinorNames[KeyIndex(key)];
}

// Clef 2 in key 0, step 128: b = 128 - 12 - 126 = -10, so degree 4 (G) in octave -2, giving 7 - 24
// = -17.
int PitchContext::PitchToSemitone(uint16_t code) const
{
  const int b = StepOf(code) - ClefStepOffset(clef) - kMiddleCStep;
  const int degree = Mod(b, 7), octave = FloorDiv(b, 7);
  bool known = false;
  const int alteration = AccidentalSemitones(AccidentalOf(code), known);
  // A known accidental replaces the signature's alteration instead of adding to it; no accidental,
  // or an unknown code, takes the degree as the key alters it.
  if (!known)
    return KeyDegreeSemitones(key, degree) + 12 * octave;
  return KeyDegreeSemitones(0, degree) + 12 * octave + alteration;
}

// The limited key is written back, so later notes of the walk use it too.
int PitchContext::ClampedKey()
{
  if (key < -7 || key > 7) {
    key = key < -7 ? -7 : 7;
    clamped = true;
  }
  return key;
}

int PitchContext::StepByte(int step)
{
  // A note carried past the lowest or highest step cannot be written: the
  // run fails rather than wrapping it to the other end of the staff.
  if (step < 0 || step > 255) {
    clamped = stepOutOfRange = true;
    return Mod(step, 256);
  }
  return step;
}

uint16_t PitchContext::SpellSemitone(int s)
{
  const int k = ClampedKey();
  const Spelling entry = KeySpellingTable(k, Mod(s, 12));
  // The tables put semitone 0 on a C and 11 on a B in each key, so the octave of s is also the
  // octave of the step. In treble and key 0, s = -1 takes B at 132 and moves down 7 to 125.
  return MakePitchCode(StepByte(entry.step + ClefStepOffset(clef) + 7 * FloorDiv(s, 12)), entry.accidental);
}

uint16_t PitchContext::RespellSemitone(int s, uint16_t old)
{
  const int k = ClampedKey();
  const int d = StepByte(StepOf(old) + IntervalToSteps());
  const int degree = Mod(d - ClefStepOffset(clef) - kMiddleCStep, 7);
  const int e = PitchToSemitone(MakePitchCode(d, kNone));
  // Without this test, a letter the signature already alters would get its accidental written
  // again.
  if (s == e)
    return MakePitchCode(d, kNone);
  // e includes the signature, so adding its alteration back measures s from the natural letter. E
  // flat moved up 2 semitones into key 2 has s = 5 on the step of F, where e = 6: 5 - 6 + 1 = 0
  // writes a natural. More than two semitones off falls back to the key's spelling, which may
  // change the step.
  switch (s - e + KeyAlteration(k, degree)) {
    case -2:
      return MakePitchCode(d, kDoubleFlat);
    case -1:
      return MakePitchCode(d, kFlat);
    case 0:
      return MakePitchCode(d, kNatural);
    case 1:
      return MakePitchCode(d, kSharp);
    case 2:
      return MakePitchCode(d, kDoubleSharp);
    default:
      return SpellSemitone(s);
  }
}

uint16_t PitchContext::ShiftPitchDiatonic(uint16_t code)
{
  const int b = StepByte(StepOf(code) + shift);
  const int alter = KeyAlteration(key, b - ClefStepOffset(clef) - kMiddleCStep);
  uint8_t accidental = AccidentalOf(code);
  if ((accidental == kNatural && alter == 0) || (accidental == kFlat && alter == -1) ||
      (accidental == kSharp && alter == 1))
    accidental = kNone;
  return MakePitchCode(b, accidental);
}

void PitchContext::SetInterval(const PitchContext& from, int direction)
{
  shift = 0;
  if (key == from.key || direction == 0)
    return;
  // From key 0 to -2 the tonics differ by -2, so c is 10: up 10 semitones or down 2.
  const int c = Mod(KeyTonic(key) - KeyTonic(from.key) + 96, 12);
  shift = direction > 0 ? c : c - 12;
}

// The rounding changes past 6 because E-F and B-C are single semitones: 5 gives 3 steps, 7 gives
// 4, 12 gives 7. Negative shifts mirror this, as division truncates towards zero.
int PitchContext::IntervalToSteps() const
{
  const int n = shift;
  if (n > 6)
    return (n + 2) / 2;
  if (n > 0)
    return (n + 1) / 2;
  if (n == 0)
    return 0;
  if (n >= -6)
    return (n - 1) / 2;
  return (n - 2) / 2;
}

uint16_t ChordRootToPitch(uint8_t code)
{
  const int letter = code & 0x3f;
  const uint8_t marks = code & 0xc0;
  const uint8_t accidental = marks == 0x40 ? kSharp : marks == 0x80 ? kFlat : kNone;
  // Letter 1 (C) lands on step 126, middle C on a treble staff.
  return MakePitchCode(letter + 125, accidental);
}

// C flat gives -1; SpellChordRoot folds that back into the octave.
int ChordRootSemitone(uint8_t code)
{
  const int letter = code & 0x3f;
  const uint8_t marks = code & 0xc0;
  const int base = letter >= 1 && letter <= 7 ? kLetterSemitones[letter] : 0;
  return base + (marks == 0x40 ? 1 : marks == 0x80 ? -1 : 0);
}

uint8_t SpellChordRoot(int semitones, int key)
{
  return key < 0 ? kFlatRoots[Mod(semitones, 12)] : kSharpRoots[Mod(semitones, 12)];
}

uint8_t TransposeChordRoot(uint8_t code, int key, const ChordShift& shift)
{
  int s = 0;
  if (shift.diatonic) {
    // The default context is treble in key 0, so the diatonic shift counts white-key steps and the
    // key argument only picks sharp or flat spelling: E (0x03) moved 1 step becomes F (0x04).
    PitchContext c;
    c.shift = shift.shift;
    s = c.PitchToSemitone(c.ShiftPitchDiatonic(ChordRootToPitch(code)));
  } else {
    s = ChordRootSemitone(code) + shift.shift;
  }
  return SpellChordRoot(s, key);
}

}  // namespace pitch
