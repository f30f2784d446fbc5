// The chord group of a staff stream: a "vrte" (or grace "grcn") record, then
// one to four stem groups, each a "stem" record with the beam, tuplet and tie
// records that hang on it and its "not~" note heads, each head followed by its
// ties. Field offsets are from the record's first byte; all little-endian.
//
// The measures and geometry here work on plain byte spans of a stream
// (offset 0 = the stream's first record). A span ends where walking must
// stop: callers pass the stream up to its closing record, so no measure ever
// swallows the closing "send". Every record is checked to lie wholly inside
// the span and to be at least a record head long; a record that does not is
// where a walk ends.
//
// Staff step: 128 = bottom line, +1 per half line space upward (136 = top
// line of five). Note value code (stem +16, low 4 bits): 1 breve, 2 whole,
// 3 half, 4 quarter ... 9 = 1/128; bit 7 = measure rest, low 7 bits measures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/bytes.h"
#include "score/rect16.h"

namespace chord {

inline constexpr uint32_t kVrteTag = kv::FourCC("vrte");
inline constexpr uint32_t kGrcnTag = kv::FourCC("grcn");
inline constexpr uint32_t kStemTag = kv::FourCC("stem");
inline constexpr uint32_t kNoteTag = kv::FourCC("not~");
inline constexpr uint32_t kTieStartTag = kv::FourCC("tieb");
inline constexpr uint32_t kTieEndTag = kv::FourCC("tie-");
inline constexpr uint32_t kBeamTag = kv::FourCC("beam");
inline constexpr uint32_t kBeamContTag = kv::FourCC("bea~");
inline constexpr uint32_t kTupletTag = kv::FourCC("tupl");
inline constexpr uint32_t kTupletContTag = kv::FourCC("tup~");

inline constexpr int kChordLength = 24;
inline constexpr int kStemLength = 28;
inline constexpr int kNoteLength = 18;
inline constexpr int kTieLength = 40;
inline constexpr int kBeamLength = 24;
inline constexpr int kBeamContLength = 12;
inline constexpr int kTupletLength = 30;
inline constexpr int kTupletContLength = 16;

// Common record head.
inline constexpr size_t kTagOffset = 0;
inline constexpr size_t kLengthOffset = 4;
inline constexpr size_t kFlagsOffset = 5;
inline constexpr size_t kAnchorOffset = 6;
inline constexpr size_t kRectOffset = 8;
inline constexpr size_t kMinRecordLength = 8;  // tag, length, flags, anchor

// "vrte"/"grcn"
inline constexpr size_t kChordStemCount = 16;   // byte: number of stems (1..4)
inline constexpr size_t kChordByte = 17;        // byte, carried unchanged
inline constexpr size_t kChordOnset = 18;       // uint32: ticks after the measure start
inline constexpr size_t kChordTextHandle = 22;  // int16: string pool handle, <= 0 none

// "stem"
inline constexpr size_t kStemNoteValue = 16;   // byte: note value code, bit 7 measure rest
inline constexpr size_t kStemDots = 17;        // low 4 bits: augmentation dots
inline constexpr size_t kStemFlags = 18;       // low 4 bits flags, high 4 bits head count
inline constexpr size_t kStemVoice = 19;       // byte: voice slot, bit 6 = set explicitly
inline constexpr size_t kStemBeamLevels = 20;  // high nibble left side, low nibble right side
inline constexpr size_t kStemArticulation = 21;  // bit 7 staccato dot, bit 5 dash (bits 6, 4: below); low nibble accents
inline constexpr size_t kStemFermata = 25;       // bits 0-1: fermata (bit 1 present, bit 0 below)
inline constexpr size_t kStemFlipByte = 27;    // bit 3: flipped beamed stem
inline constexpr uint8_t kStemNotBeamed = 0x01;
inline constexpr uint8_t kStemBeamed = 0x02;
inline constexpr uint8_t kStemDown = 0x04;
inline constexpr uint8_t kStemUp = 0x08;
inline constexpr uint8_t kVoiceExplicit = 0x40;

// "not~" (continuation: no rectangle)
inline constexpr size_t kNoteVariant = 8;
inline constexpr size_t kNoteStep = 9;        // staff step on the staff it is drawn on
inline constexpr size_t kNotePlacement = 10;  // side 0xC0, above 0x20, below 0x10, dots 0x0F
inline constexpr size_t kNoteTies = 11;       // high nibble: "tieb" follows, low: "tie-" follows
inline constexpr size_t kNoteAccidental = 12;
inline constexpr size_t kNoteAccidentalX = 13;  // stem x minus the accidental's left, score units (0 to 255)
inline constexpr size_t kNoteVelocity = 14;
inline constexpr size_t kNoteStoredVelocity = 15;
inline constexpr size_t kNoteDisplay = 17;
inline constexpr uint8_t kSideLeft = 0x40;
inline constexpr uint8_t kSideRight = 0x80;
inline constexpr uint8_t kSideMask = 0xC0;
inline constexpr uint8_t kOnStaffAbove = 0x20;
inline constexpr uint8_t kOnStaffBelow = 0x10;
inline constexpr uint8_t kDotMask = 0x0F;
inline constexpr uint8_t kDefaultDotPlacement = 6;
inline constexpr uint8_t kDefaultVelocity = 85;

// ties, beams, tuplets
inline constexpr size_t kTieId = 16;           // uint16
inline constexpr size_t kGroupHeadId = 16;     // "beam"/"tupl": uint16
inline constexpr size_t kGroupHeadCount = 18;  // byte
inline constexpr size_t kBeamClass = 19;       // low nibble class, high nibble slope
inline constexpr size_t kTupletActual = 24;    // byte
inline constexpr size_t kTupletNormal = 25;    // byte
inline constexpr size_t kGroupContId = 8;      // "bea~"/"tup~": uint16
inline constexpr size_t kGroupContCount = 10;  // byte
inline constexpr size_t kGroupContIndex = 11;  // byte
inline constexpr size_t kTupletContActual = 12;
inline constexpr size_t kTupletContNormal = 13;

inline constexpr uint8_t kStaffBottomStep = 128;
inline constexpr uint8_t kStaffTopStep = 136;

// Stream access, bounded by the span.
uint32_t TagAt(std::span<const uint8_t> stream, size_t offset);
// The length byte when the whole record lies in the span and is at least a
// record head long; else 0.
int RecordLengthAt(std::span<const uint8_t> stream, size_t offset);
bool IsContinuationTag(uint32_t tag);
bool IsChordTag(uint32_t tag);
// The records a chord group is made of after its chord record: stems, heads,
// ties, beam and tuplet records.
bool IsChordPartTag(uint32_t tag);

// A note head's step with its cross-staff bits applied (+64 above, -64
// below), in 8 bits.
uint8_t EffectiveStep(uint8_t step, uint8_t placement);
inline uint8_t EffectiveStepOf(const uint8_t* note)
{
  return EffectiveStep(note[kNoteStep], note[kNotePlacement]);
}

// Stem direction as the layout reads it: a down bit wins; no bit is neither.
enum class StemDirection { Neither, Up, Down };
StemDirection DirectionOf(uint8_t stemFlags);

// Measures: the length of a head with its ties, of a stem group, of a whole
// chord; 0 when the record at offset is not of that kind. A chord is its
// record and the chord-part records directly after it, a stem group its
// stem, hanging records and directly following heads: no measure steps over
// a record that is not part of the group, whatever the counts say.
int SkipNote(std::span<const uint8_t> stream, size_t offset);
int SkipStem(std::span<const uint8_t> stream, size_t offset);
int SkipChord(std::span<const uint8_t> stream, size_t offset);

// Offsets of a chord's stem records in stream order (empty when the record at
// chordOffset is not a chord).
std::vector<size_t> StemOffsets(std::span<const uint8_t> stream, size_t chordOffset);
// Offsets of a stem's "not~" heads in stream order.
std::vector<size_t> NoteOffsets(std::span<const uint8_t> stream, size_t stemOffset);
// Puts the stem's heads, each with its ties, in descending effective step
// (highest first), equal steps keeping their order; true when any moved.
bool SortStemHeads(std::span<uint8_t> stream, size_t stemOffset);
// The "beam" or "bea~" record hanging on the stem, stepping over tuplet
// records; -1 when none.
int FindStemBeamRecord(std::span<const uint8_t> stream, size_t stemOffset);

// One line space (two steps) of a staff of this height: (height + 2) >> 2.
int LineSpace(int staffHeight);

// The staff step of a staff-relative y on a staff whose rectangle runs from
// top to bottom. A staff too low to have a line space (height below 2) puts
// every point on its bottom line.
uint8_t StaffYToStep(int top, int bottom, int y);
// The staff-relative y on a staff of that height whose step is step.
int StaffYOfStep(int staffHeight, int step);

// Horizontal extent of the chord's note heads from its first stem; false when
// the chord has no stem. left and right receive the extent.
bool ChordHeadExtent(std::span<const uint8_t> stream, size_t chordOffset, int staffHeight, int& left,
                     int& right);

// The stem of the chord whose vertical zone holds the staff-relative point;
// noteValueFilter 0 takes any stem. -1 when none.
int FindStemAtPointInChord(std::span<const uint8_t> stream, size_t chordOffset, int staffHeight, int x, int y,
                           int noteValueFilter);

// Head sides and dot placements of the stem's heads; false when the stem has
// no heads.
bool SetStemDirectionFlags(std::span<uint8_t> stream, size_t stemOffset);

// Voices: byte 19 of the stem, counted in the staff head's four per-voice
// counters (staff head bytes 22..29, int16 each). A null head writes only the
// stem; a null stem changes nothing.
inline constexpr size_t kStaffVoiceCounters = 22;
void AssignRecordVoice(uint8_t* staffHead, uint8_t* stem, uint8_t voice);
void ChangeStemVoice(uint8_t* staffHead, uint8_t* stem, uint8_t voice);

}  // namespace chord
