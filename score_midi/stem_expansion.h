// How the score-to-MIDI converter turns one chord of a solved measure into
// notes. The converter (ScoreMidiLinkFacade::EmitStaffObjectsToMidi) calls
// CurrentNoteExpansion().ExpandStem for every stem the measure solver hands
// it and sends each note it gets back with MirrorChordNote on the voice's
// channel entry. The base class plays each note head once for the stem's
// whole duration, keyed from its staff step, accidental, clef and key
// signature (note_expansion::GetNoteKey), with its own velocity (85 when it has none) and
// its tie bits.
//
// Ornaments, trills, tremolos, articulations, fermatas and swing are an
// expansion installed over it (InstallNoteExpansion) that overrides
// ExpandStem and may call the base for plain chords. Everything it needs is
// in StemToMidi: the stream, the stem, its time and duration in ticks, the
// clef, key and octave shift in force, the measure's running accidentals,
// the conversion options (CurrentMidiConvOptions) and, to add other events
// itself (a fermata's tempo through MirrorSetTempo), the score context, part
// slot, staff track and the measure's bar marker id and time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "score_midi/note_expansion.h"
#include "platform/core/scoped_service.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;

/// One stem as the converter sees it.
struct StemToMidi {
  ScoreBuffer* score = nullptr;
  const uint8_t* stream = nullptr;  // the staff's object stream
  int used = 0;                     // bytes of the stream
  int stemOffset = 0;
  int32_t time = 0;      // ticks from the measure start
  int32_t duration = 0;  // ticks, clipped to the measure
  int clef = 1;
  int key = 0;  // sharps positive, flats negative
  int octaveShift = 0;
  /// Under a trill line the stem sounds as a trill; its auxiliary note
  /// takes the line's accidental (note accidental codes).
  bool underTrillLine = false;
  uint8_t trillAccidental = 0;
  /// The trills the lines already sound (the converter's, kept across
  /// chords and measures): a chord tied on under a line where one of them
  /// ends goes on with its keys instead of starting a trill of its own.
  /// Null: none are kept.
  std::vector<note_expansion::HeldTrill>* heldTrills = nullptr;
  int voice = 0;
  /// A chord tied on keeps its length whatever its articulation.
  bool noArticulationTiming = false;
  /// Its notes sound at the fixed velocity 110 instead of their own.
  bool fixedVelocity = false;
  /// Accidentals running through the measure; reset at each measure.
  note_expansion::RunningAccidentals* running = nullptr;
  // Where the measure is in the mirror (for the Mirror... operations).
  ScoreHeaderBuffer* context = nullptr;
  int part = 0;
  int track = 0;
  uint16_t markerId = 0;    // the measure's opening bar marker
  int32_t markerTime = 0;   // its absolute tick
};

/// One note to send.
struct ExpandedNote {
  int noteOffset = 0;  // the note record's stream offset
  int key = 60;
  int32_t time = 0;      // ticks from the measure start
  int32_t duration = 0;  // ticks
  int velocity = 85;
  bool tieStart = false;
  bool tieEnd = false;
  bool boost = false;
  bool fixedVelocity = false;
  bool legato = false;
  bool percussion = false;  // a drum note: its key is kept in the note record
};

class NoteExpansion {
 public:
  virtual ~NoteExpansion() = default;
  /// Appends the notes of the stem; the number appended.
  virtual int ExpandStem(const StemToMidi& stem, std::vector<ExpandedNote>& notes);
};

/// The stem record lies whole in its stream and the measure's running
/// accidentals are given.
bool ValidStem(const StemToMidi& stem);
/// The clef and key signature a note head sounds in: the stem's, except for
/// a head drawn on the staff above (placement 0x20) or below (0x10), which
/// takes those in force at the stem's time on the track above (track - 1)
/// or below (track + 1) of the mirror; the stem's when that track has no
/// marker there.
struct HeadClefKey {
  int clef = 1;
  int key = 0;
};
HeadClefKey ClefKeyOfHead(const StemToMidi& stem, uint8_t placement);
/// Calls visit with the offset and record of each note head of the stem,
/// in stream order, up to its head count or the next chord.
void ForEachChordHead(const StemToMidi& stem, const std::function<void(int, const uint8_t*)>& visit);

NoteExpansion& CurrentNoteExpansion();
/// Installs an expansion (not owned; null restores the base); the previous.
NoteExpansion* InstallNoteExpansion(NoteExpansion* expansion);
using ScopedNoteExpansion = kv::ScopedService<NoteExpansion, InstallNoteExpansion>;
