// The operations in which the score side edits a score's MIDI mirror: bar
// markers, measure lengths, notes, controllers, hairpins, two-level
// dynamics, lyrics, tempo and track names. Each names the score by (score
// context, score data), a mirror track by (part slot, staff track) and an
// event by its id; each finds the mirror (FindScoreMidDoc, which makes it
// current), raises its busy count for the operation and returns 0 without a
// mirror or when a named event does not exist.
//
// Times are mirror ticks (96 per quarter). Events inside a measure are placed
// at their marker's time plus an offset and become the marker's children.
#pragma once

#include <cstdint>
#include <string_view>

class CMidiTrack;
class ScoreHeaderBuffer;
struct ScoreBuffer;

/// What a barline says about repeats: flags of the link marker and the
/// passes in which the bars after it play.
struct MirrorRepeat {
  bool repeatEnd = false;
  bool repeatStart = false;
  int repeatCount = 0;
  int ending = 0;        // first ending number, 0 none
  int secondEnding = 0;  // second ending number, 0 none
};

/// Where a bar marker goes.
struct MirrorBarPlace {
  int slot = 0;
  int page = 0;
  int system = 0;
  int staff = 0;  // 0: also a link marker in the slot track
  int track = 0;
  int objectOffset = 0;
  int32_t time = 0;
  uint16_t id = 0;  // the marker it goes before when both share time and system
};

/// The voice marker's id; 0 when it cannot be made.
uint16_t MirrorBarline(ScoreHeaderBuffer* context, ScoreBuffer* data, const MirrorRepeat& repeat,
                       const MirrorBarPlace& place);
/// Rewrites the link marker of a voice marker (flags, passes, jump word 0).
int MirrorSetBarRepeat(ScoreHeaderBuffer* context, ScoreBuffer* data, const MirrorRepeat& repeat, int slot,
                       int track, uint16_t id);
/// Removes a voice marker and, unless voiceOnly, its link marker; the
/// measure's events go to the marker before.
int MirrorDeleteBarline(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                        bool voiceOnly);

/// The state in force at a barline. Keep values: clef 0, key 127,
/// numerator 0, flags above 1, slur 255, octave 127.
struct MirrorBarState {
  int clef = 0;
  int key = 127;
  int numerator = 0;
  int denominatorPower = 0;
  int hairpin = 2;
  int dynamics = 2;
  int slur = 255;
  int octave = 127;
  int tieOver = 0;  // read only: a legato note from before sounds over the bar
};
int MirrorSetBarState(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                      const MirrorBarState& state);
/// The state stored in a voice marker (unset keep values filled in).
int MirrorQueryEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                     MirrorBarState& state);
/// ORs jump bits into the link marker of a voice marker (255: nothing).
int MirrorAddJumpMarks(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                       uint16_t word);
/// Sets the jump bits of the link marker of a voice marker; 1 when they
/// changed.
int MirrorSetJumpMarks(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                       uint16_t word);
/// Moves a marker and every following marker of its track (and, when both,
/// the link marker's chain) to a time.
int MirrorSetBarTime(ScoreHeaderBuffer* context, ScoreBuffer* data, int32_t time, int slot, int track,
                     uint16_t id, bool both);
/// Deletes the markers (with their measures) of one system of one staff,
/// and of the slot track when clearLinkTrack; timeOut gets the time where
/// the system began (the end of the system before), voiceNextOut the voice
/// marker after the system.
int MirrorClearSystemMarkers(ScoreHeaderBuffer* context, ScoreBuffer* data, int track, int system, int page,
                             int slot, int32_t* timeOut, bool clearLinkTrack, uint16_t* voiceNextOut = nullptr);

/// Moves a marker's object offset, and those of the following markers of its
/// page and system by the same amount.
int MirrorShiftEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int objectOffset, int slot, int track,
                     uint16_t id);
/// The staff's four staff-list bytes, kept in the marker.
int MirrorSetEventData(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                       const uint8_t bytes[4]);
/// The marker's key bytes (slot, page, system, staff) and object offset;
/// null addresses are skipped.
int MirrorGetEventValue(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                        uint8_t* slotOut, uint8_t* pageOut, uint8_t* systemOut, uint8_t* staffOut,
                        int* objectOffsetOut);
/// The notated signature and time of the link marker before the first link
/// marker at or after the voice marker's key (its next marker's, when
/// next); 0 when there is none.
int MirrorGetBarSignature(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                          int* numeratorOut, int* powerOut, int32_t* timeOut, bool next);
/// Clef and key of the marker of track b in force at marker id of track a
/// plus time; 0 when a equals b or either is no voice track.
int MirrorGetMarkerAt(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int trackA, int trackB, uint16_t id,
                      int32_t time, int* clefOut, int* keyOut);
/// A time signature (denominator as a note value) in the first track at the
/// link marker of a voice marker that has a next one; slot 0 only. A marker's
/// former signature is replaced.
int MirrorSetTimeSignature(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                           int numerator, int denominator);
/// A key signature (negative: flats) at a marker that has a next one; track
/// negative names the slot track. Unless voiceOnly, also at the slot track's
/// matching marker.
int MirrorSetKeySignature(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id, int sharps,
                          bool voiceOnly);

/// Deletes the events and markers after marker fromId (from the track's
/// start for 0) up to marker toId (the next marker for 0); with both, the
/// same span of the slot track, there only where the link markers are this
/// track's. Note-offs of notes begun before the span stay.
int MirrorDeleteRange(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t fromId,
                      uint16_t toId, bool both);

// Bar flags: the start flag marks a marker whose measure opens with grace
// notes that the measure before may borrow; the mark flag marks the end of
// a measure that borrowed them.
/// The mark flag (which non-zero) or the start flag; 0 without the marker.
int MirrorGetBarFlag(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id, int which);
/// With run: the mark flag of the marker and of the markers after it up to
/// the first that is apart from its next one in time; without: the start
/// flag of the marker.
int MirrorSetBarFlag(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id, bool value,
                     bool run);
/// From the marker on, the first marker with the start flag that is apart
/// from its next one in time (or has none): the measure that lends its
/// opening grace notes; 0 when there is none.
uint16_t MirrorFindMarkedBar(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id);
/// From the marker on (before the song end), the first marker that opens a
/// measure holding events, markers at the time of the next one (a system
/// end and the next system's begin) passed over; 0 when that measure is
/// empty or there is none.
uint16_t MirrorFindNextEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id);
/// Back from the marker (after tick 0), the first marker that closes a
/// measure holding events; 0 when none.
uint16_t MirrorFindPrevEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id);
/// Clears the tie-over flag of the first marker that has it, from the given
/// one on among those at its time.
int MirrorClearTieOver(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id);

/// Fixes the length of the measure from the start marker to the end marker
/// (the next one when endId is 0) after its events were emitted: the
/// content length (durationWord, bit 30: the notated length) is stored in
/// the end marker, every staff of the part gets its end marker at the
/// longest staff's end, and the song's signatures follow the measure. The
/// number of beats, -1 without a mirror. A measure shorter than its meter,
/// or one marked exact (a cadenza, a section's upbeat printed without a
/// barline of its own), is as long as its content, not a whole number of
/// beats.
int MirrorStaffEvents(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t startId,
                      uint16_t endId, uint32_t durationWord, int staff, int* shorter, int* longer,
                      bool exact = false);

/// One note of a measure.
struct MirrorNote {
  int objectOffset = 0;  // the note's stream offset, sent back with highlights
  int channel = 0;
  int key = 60;
  int32_t time = 0;      // from the marker
  int32_t duration = 0;  // ticks; bit 30: the marker's notated measure length
  bool tieStart = false;  // tied on to the next note
  bool tieEnd = false;    // continues a tie
  bool boost = false;
  bool fixedVelocity = false;
  bool legato = false;
  int velocity = 85;
  int octaveShift = 0;
  bool audition = false;  // also played at once when the mirror is not playing
};
int MirrorChordNote(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t markerId,
                    const MirrorNote& note);
/// Controller 7 (volume) and 64 (sustain: 127 down, 0 up) at marker + offset.
int MirrorAddVolumeEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                         uint16_t markerId, int channel, int value, int32_t offset);
int MirrorAddPedalEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                        uint16_t markerId, int channel, bool down, int32_t offset);
/// One end of a hairpin; the ends of one pair id find each other.
int MirrorAddHairpin(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                     uint16_t markerId, bool start, int16_t pairId, int level, int32_t offset);
int MirrorAddTwoLevelDynamic(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                             uint16_t markerId, int first, int second, int32_t duration, int32_t offset);
int MirrorAddLyric(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                   uint16_t markerId, int32_t offset, std::string_view text);
/// Shapes the notes of the measure from marker fromId to the event toId
/// again by the hairpins around them: a hairpin begun before the measure
/// (the marker carries the hairpin flag) and those inside it. 0 when fromId
/// names no marker.
int MirrorApplyHairpins(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t fromId,
                        uint16_t toId);
/// Tempo in beats per minute (sign ignored, 0 refused) at an absolute tick
/// of the first track, owned by the barline at or before it; a negative tick
/// sets the song's tempo at tick 0 (slot 0 only). With object offset -1 the
/// value is a factor on the tempo in force there (1 to 3; 2 halves the pace).
int MirrorSetTempo(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int objectOffset, uint16_t markerId,
                   int bpm, int32_t tick);
/// The playback settings of one voice of a staff.
struct MirrorPartControls {
  int voiceNumber = 0;
  int voiceChannel = 0;
  std::string_view instrument;
  int program = 0;
  int channel = 0;
  int port = 0;
  int transposition = 0;
  int pan = 0;  // -64..63
  int volume = 100;
  bool mute = false;
  bool solo = false;
  bool notify = false;  // tell the console strips
  bool withVolume = false;
};
/// Puts the voice on its port and channel, gives the track its program,
/// instrument name, volume and pan at tick 0 and sends what changed to the
/// channel at once, with the transposition, mute and solo.
int MirrorSetPartControls(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track,
                          const MirrorPartControls& controls);
int MirrorSetTrackName(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, std::string_view name);
