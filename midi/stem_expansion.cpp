/*
 * Turns the note records that follow a stem in a score stream into MIDI notes with key, time,
 * duration, velocity and ties. ExpandStem walks the records and asks PlainNoteKey for each pitch,
 * which reads and updates a table of accidentals supplied by the caller. Notes must therefore be
 * expanded in score order, and the caller has to clear that table where accidentals lapse. The
 * expansion in use can be swapped; a shared default serves when none is installed.
 */
#include "midi/stem_expansion.h"

#include "score/chord_record.h"

namespace {

// Not owned here; an installed object must outlive its use.
NoteExpansion* g_expansion = nullptr;

// Semitone of staff steps 0..6 for clefs 1..9.
constexpr int kClefSemitones[9][7] = {
    {4, 5, 7, 9, 11, 12, 14},       {-17, -15, -13, -12, -10, -8, -7}, {-3, -1, 0, 2, 4, 5, 7},
    {-7, -5, -3, -1, 0, 2, 4},      {-10, -8, -7, -5, -3, -1, 0},      {16, 17, 19, 21, 23, 24, 26},
    {-8, -7, -5, -3, -1, 0, 2},     {-5, -3, -1, 0, 2, 4, 5},          {-29, -27, -25, -24, -22, -20, -19},
};
constexpr int kSharpOrder[7] = {5, 0, 7, 2, 9, 4, 11};
constexpr int kFlatOrder[7] = {11, 4, 9, 2, 7, 0, 5};

// Sharps count positive, flats negative. With +2, pitch classes 5 and 0 (F and C) are raised by 1.
int KeySignatureAlteration(int pitchClass, int keySignature)
{
  const int count = keySignature < 0 ? -keySignature : keySignature;
  for (int i = 0; i < count && i < 7; ++i)
    if ((keySignature > 0 ? kSharpOrder[i] : kFlatOrder[i]) == pitchClass)
      return keySignature > 0 ? 1 : -1;
  return 0;
}

bool EndsChord(uint32_t tag)
{
  return tag == chord::kStemTag || tag == chord::kVrteTag || tag == chord::kGrcnTag || tag == kv::FourCC("barl") ||
         tag == kv::FourCC("send") || tag == kv::FourCC("sbeg");
}

}  // namespace

// Step 128 in clef 1 gives p = 126, table entry 4 and octave 18, so the key is 4 + 216 - 156 = 64.
int PlainNoteKey(int step, int accidental, int clef, int keySignature, std::array<int8_t, 128>& running)
{
  if (clef < 1 || clef > 9)
    return 0;
  const int p = (step & 0xFF) - 2;
  const int s = kClefSemitones[clef - 1][((p % 7) + 7) % 7];
  const int pitchClass = ((s % 12) + 12) % 12;
  int key = (((s + 12 * (p / 7) - 156) % 128) + 128) % 128;
  // Indexed by the unaltered key, so an accidental holds for later notes on that step in that
  // octave only.
  int8_t& mark = running[size_t(key)];
  switch (accidental) {
    case 0x80: mark = 1; break;
    case 0xC0: mark = 2; break;
    case 0x20: mark = -1; break;
    case 0x30: mark = -2; break;
    // 15 stands for a natural: unlike 0, it blocks the key signature below.
    case 0x08: mark = 15; break;
    default: break;
  }
  if (mark == 0)
    key += KeySignatureAlteration(pitchClass, keySignature);
  else if (mark != 15)
    key += mark;
  return ((key % 128) + 128) % 128;
}

// Appends to notes and returns how many were added; what the vector already holds is kept.
int NoteExpansion::ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes)
{
  if (!stem.stream || stem.stemOffset < 0 || stem.stemOffset + int(chord::kStemLength) > stem.used || !stem.running)
    return 0;
  const uint8_t* record = stem.stream + stem.stemOffset;
  int heads = record[chord::kStemFlags] >> 4;
  int added = 0;
  int off = stem.stemOffset + record[chord::kLengthOffset];
  while (heads > 0 && off + int(chord::kMinRecordLength) <= stem.used) {
    const uint8_t* r = stem.stream + off;
    const int length = r[chord::kLengthOffset];
    // A length of 0 would never advance, and one past used would read beyond the stream.
    if (length < int(chord::kMinRecordLength) || off + length > stem.used)
      break;
    const uint32_t tag = chord::TagAt({stem.stream, size_t(stem.used)}, size_t(off));
    if (EndsChord(tag))
      break;
    // Other records, and note records that are too short, are stepped over without counting as a
    // head.
    if (tag == chord::kNoteTag && length >= int(chord::kNoteLength)) {
      --heads;
      ExpandedNote note;
      note.noteOffset = off;
      note.key = PlainNoteKey(r[chord::kNoteStep], r[chord::kNoteAccidental], stem.clef, stem.key, *stem.running) +
                 12 * stem.octaveShift;
      note.key = note.key < 0 ? 0 : note.key > 127 ? 127 : note.key;
      note.time = stem.time;
      note.duration = stem.duration;
      const int velocity = r[chord::kNoteStoredVelocity];
      note.velocity = velocity > 0 && velocity < 128 ? velocity : chord::kDefaultVelocity;
      note.tieStart = (r[chord::kNoteTies] & 0xF0) != 0;
      note.tieEnd = (r[chord::kNoteTies] & 0x0F) != 0;
      notes.push_back(note);
      ++added;
    }
    off += length;
  }
  return added;
}

NoteExpansion& CurrentNoteExpansion()
{
  static NoteExpansion base;
  return g_expansion ? *g_expansion : base;
}

// Returns null if the default was in use; passing the result back restores the former state.
NoteExpansion* InstallNoteExpansion(NoteExpansion* expansion)
{
  NoteExpansion* previous = g_expansion;
  g_expansion = expansion;
  return previous;
}
