/*
 * Turns one chord of a staff's object stream into notes to send, through whichever expansion is
 * installed. The base expansion walks the chord's heads, finds the clef and key each one sounds
 * in, and appends one note per head. The walk checks each record against the stream's end, so a
 * damaged record ends it with the heads found so far.
 */
#include "score_midi/stem_expansion.h"

#include "score_midi/mirror_ops.h"
#include "score/chord_record.h"

namespace {

// Null means that the built-in base expansion is in use.
NoteExpansion* g_expansion = nullptr;

bool EndsChord(uint32_t tag)
{
  return tag == chord::kStemTag || tag == chord::kVrteTag || tag == chord::kGrcnTag || tag == kv::FourCC("barl") ||
         tag == kv::FourCC("send") || tag == kv::FourCC("sbeg");
}

}  // namespace

bool ValidStem(const StemToMidi& stem)
{
  return stem.stream && stem.running && stem.stemOffset >= 0 && stem.stemOffset + int(chord::kStemLength) <= stem.used;
}

// The above bit wins when both are set. A marker that reports clef 0 counts as not found.
HeadClefKey ClefKeyOfHead(const StemToMidi& stem, uint8_t placement)
{
  HeadClefKey own{stem.clef, stem.key};
  const int direction = (placement & chord::kOnStaffAbove) ? -1 : (placement & chord::kOnStaffBelow) ? 1 : 0;
  if (direction == 0 || !stem.context || !stem.score || stem.markerId == 0)
    return own;
  int clef = 0, key = 0;
  if (!MirrorGetMarkerAt(stem.context, stem.score, stem.part, stem.track, stem.track + direction, stem.markerId,
                         stem.time, &clef, &key) ||
      clef == 0)
    return own;
  return {clef, key};
}

void ForEachChordHead(const StemToMidi& stem, const std::function<void(int, const uint8_t*)>& visit)
{
  if (!ValidStem(stem))
    return;
  const uint8_t* record = stem.stream + stem.stemOffset;
  // The head count is the high four bits: flags of 0x32 mean three heads.
  int heads = record[chord::kStemFlags] >> 4;
  int off = stem.stemOffset + record[chord::kLengthOffset];
  while (heads > 0 && off + int(chord::kMinRecordLength) <= stem.used) {
    const uint8_t* r = stem.stream + off;
    const int length = r[chord::kLengthOffset];
    // A length of 0 would keep the walk on the same record for ever.
    if (length < int(chord::kMinRecordLength) || off + length > stem.used)
      break;
    const uint32_t tag = chord::TagAt({stem.stream, size_t(stem.used)}, size_t(off));
    if (EndsChord(tag))
      break;
    // Other records, and notes too short to read, are stepped over without using up the head
    // count.
    if (tag == chord::kNoteTag && length >= int(chord::kNoteLength)) {
      --heads;
      visit(off, r);
    }
    off += length;
  }
}

int NoteExpansion::ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes)
{
  int added = 0;
  ForEachChordHead(stem, [&](int offset, const uint8_t* r) {
    ExpandedNote note;
    note.noteOffset = offset;
    const HeadClefKey in = ClefKeyOfHead(stem, r[chord::kNotePlacement]);
    note.key = note_expansion::GetNoteKey(r[chord::kNoteStep], r[chord::kNoteAccidental], in.clef, in.key,
                                          *stem.running) +
               12 * stem.octaveShift;
    // Key 120 raised by one octave gives 132 and is held at 127.
    note.key = note.key < 0 ? 0 : note.key > 127 ? 127 : note.key;
    note.time = stem.time;
    note.duration = stem.duration;
    const int velocity = r[chord::kNoteStoredVelocity];
    note.velocity = stem.fixedVelocity               ? note_expansion::kFixedVelocity
                    : velocity > 0 && velocity < 128 ? velocity
                                                     : chord::kDefaultVelocity;
    note.fixedVelocity = stem.fixedVelocity;
    // The high four bits start a tie and the low four end one, so 0x11 does both.
    note.tieStart = (r[chord::kNoteTies] & 0xF0) != 0;
    note.tieEnd = (r[chord::kNoteTies] & 0x0F) != 0;
    notes.push_back(note);
    ++added;
  });
  return added;
}

NoteExpansion& CurrentNoteExpansion()
{
  static NoteExpansion base;
  return g_expansion ? *g_expansion : base;
}

// The previous expansion is returned so that a scoped installation can put it back.
NoteExpansion* InstallNoteExpansion(NoteExpansion* expansion)
{
  NoteExpansion* previous = g_expansion;
  g_expansion = expansion;
  return previous;
}
