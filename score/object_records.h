// Named views of the kind data of staff stream records.
//
// Each record kind's fields are written once here, with a read-only view and
// a writable view derived from it; code outside this file asks a view for a
// named field instead of reading an offset. Offsets are from the record's
// first byte (the 16-byte head of staff_stream.h comes first; a '~' record
// has no rectangle and its kind data starts at byte 8). All little-endian.
// A view is made over a record whose length the caller has checked to hold
// the kind (its default length from the ObjectTagTable).
#pragma once

#include <cstdint>

#include "score/staff_stream.h"

/// "sbeg" and "send" (18 bytes).
class ConstSystemFrameRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kMirrorId = 16;  // u16: the record's event in the MIDI mirror, 0 none
  static constexpr int kSize = 18;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t MirrorId() const { return U16(kMirrorId); }
};

class SystemFrameRecordView : public ConstSystemFrameRecordView {
 public:
  explicit SystemFrameRecordView(uint8_t* bytes) : ConstSystemFrameRecordView(bytes) {}
  /// The common head, for its writes.
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetMirrorId(uint16_t v) const { SetU16(kMirrorId, v); }
};

/// "barl" (32 bytes), the BarlineRecord.
class ConstBarlineRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kMirrorId = 16;       // u16: the barline's event in the MIDI mirror
  static constexpr int kXCopy = 18;          // i16: copy of the rectangle's left, pixels
  static constexpr int kMeasureNumber = 20;  // i16: measure begun here; negative: begins none
  static constexpr int kKindCode = 22;       // byte: barline symbol code
  static constexpr int kEnding = 24;         // byte: low 4 bits first ending starting here
  static constexpr int kEndingCount = 25;    // byte: endings named at this barline
  // u32: ticks the mirror plays the measure begun here; 0 before its first solve
  static constexpr int kPlayedLength = 26;
  static constexpr int kSize = 32;
  // Kind codes that do not start a measure after a leading signature.
  static constexpr uint8_t kKindAfterSignatureA = 0x86;
  static constexpr uint8_t kKindAfterSignatureB = 0x88;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t MirrorId() const { return U16(kMirrorId); }
  /// The x copy, also read as the barline's index by the walkers.
  int16_t XCopy() const { return I16(kXCopy); }
  int16_t MeasureNumber() const { return I16(kMeasureNumber); }
  uint8_t KindCode() const { return m_p[kKindCode]; }
  uint8_t Ending() const { return m_p[kEnding]; }
  uint8_t EndingCount() const { return m_p[kEndingCount]; }
  uint32_t PlayedLength() const { return U32(kPlayedLength); }
};

class BarlineRecordView : public ConstBarlineRecordView {
 public:
  explicit BarlineRecordView(uint8_t* bytes) : ConstBarlineRecordView(bytes) {}
  /// The common head, for its writes.
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetXCopy(int16_t v) const { SetI16(kXCopy, v); }
  void SetMeasureNumber(int16_t v) const { SetI16(kMeasureNumber, v); }
  void SetKindCode(uint8_t v) const { Writable()[kKindCode] = v; }
  void SetEnding(uint8_t v) const { Writable()[kEnding] = v; }
  void SetEndingCount(uint8_t v) const { Writable()[kEndingCount] = v; }
};

/// "clef" (18 bytes).
class ConstClefRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kType = 16;  // byte: low 7 bits clef type 1..10
  static constexpr int kSize = 18;

  using ConstRecordHeadView::ConstRecordHeadView;
  int Type() const { return m_p[kType] & 0x7f; }
};

/// "kysg" (24 bytes).
class ConstKeySigRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kFlats = 20;  // byte: 1 flats, anything else sharps
  static constexpr int kCount = 21;  // byte: number of accidentals
  static constexpr int kSize = 24;

  using ConstRecordHeadView::ConstRecordHeadView;
  /// Positive sharps, negative flats, 0 none.
  int Key() const { return m_p[kFlats] == 1 ? -int(m_p[kCount]) : int(m_p[kCount]); }
};

/// "tmsg": the meter. A zero denominator means 4, a zero numerator the
/// denominator (one whole note a measure).
class ConstTimeSigRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kNumerator = 18;    // byte
  static constexpr int kDenominator = 19;  // byte
  static constexpr int kMinSize = 20;

  using ConstRecordHeadView::ConstRecordHeadView;
  int Denominator() const { return m_p[kDenominator] ? m_p[kDenominator] : 4; }
  int Numerator() const { return m_p[kNumerator] ? m_p[kNumerator] : Denominator(); }
};

/// "vrte" and "grcn" (24 bytes).
class ConstChordRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kStemCount = 16;   // byte
  static constexpr int kOnset = 18;       // u32: ticks after the measure start
  static constexpr int kTextHandle = 22;  // i16: string pool handle of its text, 0 or below none
  static constexpr int kSize = 24;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint8_t StemCount() const { return m_p[kStemCount]; }
  uint32_t Onset() const { return U32(kOnset); }
  int16_t TextHandle() const { return I16(kTextHandle); }
};

class ChordRecordView : public ConstChordRecordView {
 public:
  explicit ChordRecordView(uint8_t* bytes) : ConstChordRecordView(bytes) {}
  void SetTextHandle(int16_t v) const { SetI16(kTextHandle, v); }
};

/// "stem" (28 bytes).
class ConstStemRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kNoteValue = 16;  // byte: note value code, bit 7 measure rest
  static constexpr int kDots = 17;       // low 4 bits
  static constexpr int kFlags = 18;      // low 4 bits stem flags, high 4 bits head count
  static constexpr int kVoice = 19;      // low 6 bits voice value, bit 6 set explicitly
  static constexpr int kSize = 28;
  static constexpr uint8_t kBeamed = 0x02;
  static constexpr uint8_t kDown = 0x04;
  static constexpr uint8_t kUp = 0x08;
  static constexpr uint8_t kMeasureRest = 0x80;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint8_t NoteValue() const { return m_p[kNoteValue]; }
  int Dots() const { return m_p[kDots] & 0x0f; }
  uint8_t StemFlags() const { return m_p[kFlags] & 0x0f; }
  int HeadCount() const { return m_p[kFlags] >> 4; }
  int Voice() const { return m_p[kVoice] & 0x3f; }
  bool IsUp() const { return (m_p[kFlags] & kUp) != 0; }
};

class StemRecordView : public ConstStemRecordView {
 public:
  explicit StemRecordView(uint8_t* bytes) : ConstStemRecordView(bytes) {}
  /// The common head, for its writes.
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetStemFlagBits(uint8_t bits, bool on) const
  {
    uint8_t& b = Writable()[kFlags];
    b = on ? uint8_t(b | bits) : uint8_t(b & ~bits);
  }
};

/// "not~" (18 bytes, no rectangle).
class ConstNoteRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kStep = 9;        // byte: staff step, 128 = bottom line
  static constexpr int kPlacement = 10;  // 0xC0 side, 0x20 on staff above, 0x10 below
  static constexpr int kSize = 18;
  static constexpr uint8_t kOnStaffAbove = 0x20;
  static constexpr uint8_t kOnStaffBelow = 0x10;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint8_t Step() const { return m_p[kStep]; }
  uint8_t Placement() const { return m_p[kPlacement]; }
};

class NoteRecordView : public ConstNoteRecordView {
 public:
  explicit NoteRecordView(uint8_t* bytes) : ConstNoteRecordView(bytes) {}
  /// The common head, for its writes.
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetStep(uint8_t v) const { Writable()[kStep] = v; }
  void SetPlacement(uint8_t v) const { Writable()[kPlacement] = v; }
};

/// "beam" (24 bytes) and "tupl" (30 bytes): the head of a group.
class ConstGroupHeadRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kId = 16;         // u16 group id
  static constexpr int kCount = 18;      // byte: stems in the group
  static constexpr int kBeamClass = 19;  // "beam": low 4 bits class, high 4 slope
  static constexpr int kIndex = 19;      // "tupl": 0
  static constexpr int kLayoutA = 20;    // i16 layout value
  static constexpr int kLayoutB = 22;    // i16 layout value
  static constexpr int kActual = 24;     // "tupl" byte: actual notes (the 3 of a triplet)
  static constexpr int kNormal = 25;     // "tupl" byte: normal notes (the 2)
  static constexpr int kReserved = 26;   // "tupl" 4 bytes
  static constexpr int kBeamSize = 24;
  static constexpr int kTupletSize = 30;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t Id() const { return U16(kId); }
  uint8_t Count() const { return m_p[kCount]; }
  uint8_t Actual() const { return m_p[kActual]; }
  uint8_t Normal() const { return m_p[kNormal]; }
};

class GroupHeadRecordView : public ConstGroupHeadRecordView {
 public:
  explicit GroupHeadRecordView(uint8_t* bytes) : ConstGroupHeadRecordView(bytes) {}
  /// The common head, for its writes.
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetId(uint16_t v) const { SetU16(kId, v); }
  void SetCount(uint8_t v) const { Writable()[kCount] = v; }
  void SetBeamClass(uint8_t v) const
  {
    uint8_t& b = Writable()[kBeamClass];
    b = uint8_t((b & 0xf0) | (v & 0x0f));
  }
  void SetRatio(uint8_t actual, uint8_t normal) const
  {
    Writable()[kActual] = actual;
    Writable()[kNormal] = normal;
  }
  void ClearTupletLayout() const
  {
    SetI16(kLayoutA, 0);
    SetI16(kLayoutB, 0);
    SetU32(kReserved, 0);
  }
};

/// "bea~" (12 bytes) and "tup~" (16 bytes): a further member of a group.
class ConstGroupContRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kId = 8;       // u16 group id
  static constexpr int kCount = 10;   // byte: stems in the group
  static constexpr int kIndex = 11;   // byte: index of this stem, 1 for the second
  static constexpr int kActual = 12;  // "tup~" byte
  static constexpr int kNormal = 13;  // "tup~" byte
  static constexpr int kReserved = 14;
  static constexpr int kBeamSize = 12;
  static constexpr int kTupletSize = 16;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t Id() const { return U16(kId); }
  uint8_t Count() const { return m_p[kCount]; }
  uint8_t Index() const { return m_p[kIndex]; }
  uint8_t Actual() const { return m_p[kActual]; }
  uint8_t Normal() const { return m_p[kNormal]; }
};

class GroupContRecordView : public ConstGroupContRecordView {
 public:
  explicit GroupContRecordView(uint8_t* bytes) : ConstGroupContRecordView(bytes) {}
  /// The common head, for its writes.
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetId(uint16_t v) const { SetU16(kId, v); }
  void SetCount(uint8_t v) const { Writable()[kCount] = v; }
  void SetIndex(uint8_t v) const { Writable()[kIndex] = v; }
  void SetRatio(uint8_t actual, uint8_t normal) const
  {
    Writable()[kActual] = actual;
    Writable()[kNormal] = normal;
  }
  void ClearTupletLayout() const { SetU16(kReserved, 0); }
};

/// "temk" (20 bytes): a tempo mark, beat = bpm.
class ConstTempoMarkRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kBeatWord = 16;   // u16: low byte note value code, high byte dots
  static constexpr int kBeatValue = 16;  // byte: note value code of the beat, 4 = quarter
  static constexpr int kBeatDots = 17;   // low 4 bits: dots of the beat
  static constexpr int kBpm = 18;        // u16: beats per minute, 0 = none
  static constexpr int kSize = 20;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t BeatWord() const { return U16(kBeatWord); }
  uint8_t BeatValue() const { return m_p[kBeatValue]; }
  int BeatDots() const { return m_p[kBeatDots] & 0x0f; }
  bool HasDotsByte() const { return m_p[kBeatDots] != 0; }
  uint16_t Bpm() const { return U16(kBpm); }
};

class TempoMarkRecordView : public ConstTempoMarkRecordView {
 public:
  explicit TempoMarkRecordView(uint8_t* bytes) : ConstTempoMarkRecordView(bytes) {}
  void SetBeatWord(uint16_t v) const { SetU16(kBeatWord, v); }
  void SetBpm(uint16_t v) const { SetU16(kBpm, v); }
};

/// "text" (20 bytes): a text block whose text lives in the string pool.
class ConstTextRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kHandle = 16;  // i16: string pool handle, 0 or below none
  static constexpr int kLayout = 18;  // u16: 0 at creation
  static constexpr int kSize = 20;

  using ConstRecordHeadView::ConstRecordHeadView;
  int16_t Handle() const { return I16(kHandle); }
};

class TextRecordView : public ConstTextRecordView {
 public:
  explicit TextRecordView(uint8_t* bytes) : ConstTextRecordView(bytes) {}
  RecordHeadView Head() const { return RecordHeadView(Writable()); }
  void SetHandle(int16_t v) const { SetI16(kHandle, v); }
  void SetLayout(uint16_t v) const { SetU16(kLayout, v); }
};

/// Staff marks with one value byte ("pedl", "fing", "bowg", "brth"; 18 bytes).
class ConstStaffMarkRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kValue = 16;  // byte: the mark's symbol or style
  static constexpr int kSize = 18;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint8_t Value() const { return m_p[kValue]; }
};

class StaffMarkRecordView : public ConstStaffMarkRecordView {
 public:
  explicit StaffMarkRecordView(uint8_t* bytes) : ConstStaffMarkRecordView(bytes) {}
  void SetValue(uint8_t v) const { Writable()[kValue] = v; }
};

/// The head of a '^' group ("all8", "pedd", "sfzd", "ritt", "acct", "cres";
/// 22 bytes).
class ConstSpanHeadRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kId = 16;     // u16 group id, 0 = none yet
  static constexpr int kCount = 18;  // u16 parts, head included
  static constexpr int kValue = 20;  // i16 style ("pedd": the low byte)
  static constexpr int kSize = 22;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t Id() const { return U16(kId); }
  uint16_t Count() const { return U16(kCount); }
  int16_t Value() const { return I16(kValue); }
  uint8_t ValueByte() const { return m_p[kValue]; }
};

class SpanHeadRecordView : public ConstSpanHeadRecordView {
 public:
  explicit SpanHeadRecordView(uint8_t* bytes) : ConstSpanHeadRecordView(bytes) {}
  void SetId(uint16_t v) const { SetU16(kId, v); }
  void SetCount(uint16_t v) const { SetU16(kCount, v); }
  void SetValue(int16_t v) const { SetI16(kValue, v); }
  void SetValueByte(uint8_t v) const { Writable()[kValue] = v; }
};

/// The octaves an "all8" line moves the notes under it: up for its "8va"
/// style (0x1000), down for the others.
inline int OctaveLineShift(const uint8_t* all8)
{
  return all8[RecordHeadView::kLength] >= ConstSpanHeadRecordView::kSize &&
                 ConstSpanHeadRecordView(all8).Value() == 0x1000
             ? 1
             : -1;
}

/// A '^' continuation of a span group (16 bytes, no rectangle).
class ConstSpanContRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kDistance = 8;  // i16: x distance from the head's left, pixels
  static constexpr int kId = 10;       // u16 group id
  static constexpr int kIndex = 12;    // u16 part index
  static constexpr int kValue = 14;    // i16 style ("ped^": the low byte)
  static constexpr int kSize = 16;

  using ConstRecordHeadView::ConstRecordHeadView;
  int16_t Distance() const { return I16(kDistance); }
  uint16_t Id() const { return U16(kId); }
  uint16_t Index() const { return U16(kIndex); }
  int16_t Value() const { return I16(kValue); }
};

class SpanContRecordView : public ConstSpanContRecordView {
 public:
  explicit SpanContRecordView(uint8_t* bytes) : ConstSpanContRecordView(bytes) {}
  void SetDistance(int16_t v) const { SetI16(kDistance, v); }
  void SetId(uint16_t v) const { SetU16(kId, v); }
  void SetIndex(uint16_t v) const { SetU16(kIndex, v); }
  void SetValue(int16_t v) const { SetI16(kValue, v); }
  void SetValueByte(uint8_t v) const { Writable()[kValue] = v; }
};

/// The start and end records of a paired marking or tie ("slur"/"slu-",
/// "tieb"/"tie-", "tril"/"tri-", ...): the id both carry.
class ConstPairRecordView : public ConstRecordHeadView {
 public:
  static constexpr int kId = 16;  // u16 shared by the start and end records
  static constexpr int kSize = 18;

  using ConstRecordHeadView::ConstRecordHeadView;
  uint16_t Id() const { return U16(kId); }
};

/// The group id of a "beam"/"tupl" (at 16) or "bea~"/"tup~" (at 8); 0 for
/// other kinds.
inline uint16_t GroupIdOf(const uint8_t* record)
{
  const int length = record ? record[RecordHeadView::kLength] : 0;
  switch (GetObjectType(record)) {
    case kKindBeam:
    case kKindTupl:
      return length >= ConstGroupHeadRecordView::kId + 2 ? ConstGroupHeadRecordView(record).Id() : 0;
    case kKindBeamCont:
    case kKindTuplCont:
      return length >= ConstGroupContRecordView::kId + 2 ? ConstGroupContRecordView(record).Id() : 0;
    default:
      return 0;
  }
}
