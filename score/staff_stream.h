// The object stream of a staff and the stream cursor.
//
// A staff block is a 44-byte head (StaffHeadView, store_blocks.h), then the
// stream of records from stream offset 0 (block byte 44) to the used-bytes
// offset, then free bytes, then the string pool at the block's end:
//
//   | head 44 | "sbeg" ... records ... "send" | free | pool |
//   size = 44 + used + free + pool, and the block is exactly size bytes.
//
// Every record starts with a 16-byte head (RecordHeadView): tag, length,
// flags, x anchor, Rect16 relative to the staff's left x and top line; the
// kind data follows. The first record is always "sbeg", the last (at the
// head's last-record offset) always "send".
//
// Stream positions are offsets from the stream start, never addresses: a
// staff block moves when it grows. A cursor row keeps one ObjectPosition per
// staff index (cursors.h); the functions here move it. Addresses returned
// are valid until the next change of that staff's block.
//
// Space for new records: AllocStaffBytes(score, row, n) opens n zero bytes
// at the row's current record (growing the block in 1024-byte steps while
// fewer than 256 bytes, or fewer than n, are free) and returns their address;
// the position keeps its offset and so now points at the gap. The caller
// then writes the record there (StampObjectTag + fields). A block never grows
// past 32767 bytes: such a request is refused with the allocation message and
// the stream is left unchanged. DeleteBytesAtObject removes bytes at the
// current record; neither moves other rows' positions.
//
// Every walk is bounded by the used bytes and stops at a record of length 0,
// so a corrupt stream ends a walk early instead of reading outside it.
#pragma once

#include <cstdint>

#include "score/cursors.h"
#include "score/rect16.h"
#include "score/store_blocks.h"

/// Kind numbers of the ObjectTagTable, named after their tags: ...Cont is a
/// '~' record ("bea~", "tup~"), ...End a '-' or '^' end record, kKindNote "not~".
enum ObjectKind : int {
  kKindArpg = 0,
  kKindBarl = 1,
  kKindBeam = 2,
  kKindBeamCont = 3,
  kKindClef = 4,
  kKindGrcn = 5,
  kKindKysg = 6,
  kKindNote = 7,
  kKindSbeg = 8,
  kKindSend = 9,
  kKindStem = 10,
  kKindStdr = 11,
  kKindTmsg = 12,
  kKindTupl = 13,
  kKindTuplCont = 14,
  kKindVrte = 15,
  kKindDyns = 16,
  kKindTemp = 17,
  kKindRepe = 18,
  kKindTieb = 19,
  kKindTieEnd = 20,
  kKindTril = 21,
  kKindTrilEnd = 22,
  kKindSlur = 23,
  kKindSlurEnd = 24,
  kKindDyna = 25,
  kKindDynaEnd = 26,
  kKindAll8 = 27,
  kKindAll8End = 28,
  kKindRept = 29,
  kKindReptEnd = 30,
  kKindText = 31,
  kKindGuch = 32,
  kKindPedl = 33,
  kKindPedd = 34,
  kKindPeddEnd = 35,
  kKindFing = 36,
  kKindTemk = 37,
  kKindBowg = 38,
  kKindBrth = 39,
  kKindSfzd = 40,
  kKindSfzdEnd = 41,
  kKindRitt = 42,
  kKindRittEnd = 43,
  kKindAcct = 44,
  kKindAcctEnd = 45,
  kKindCres = 46,
  kKindCresEnd = 47,
};
inline constexpr int kObjectKinds = 48;

struct ObjectTagEntry {
  char tag[5];
  uint8_t defaultLength;
};
/// The 48 kinds; the kind number of a tag is its index.
extern const ObjectTagEntry ObjectTagTable[kObjectKinds];

/// The common 16-byte head of a record.
class ConstRecordHeadView : public ConstBlockView {
 public:
  static constexpr int kTag = 0;     // char[4], no terminator; 4th '~' or '^': continuation
  static constexpr int kLength = 4;  // bytes, head included (1..255; 0 ends every walk)
  static constexpr int kFlags = 5;   // 1 selected, 2 hidden; other bits per kind
  static constexpr int kAnchor = 6;  // reference x minus left, pixels
  static constexpr int kRect = 8;    // Rect16 relative to the staff; not for continuations
  static constexpr int kKindData = 16;
  static constexpr int kIdentifier = 16;  // i16 of records the MIDI mirror tracks
  static constexpr int kHeadSize = 16;
  // A '^' record: i16 x offset from its start record at 8, start identifier at 10.
  static constexpr int kSpanOffset = 8;
  static constexpr int kSpanStart = 10;

  using ConstBlockView::ConstBlockView;
  /// The four tag bytes as a little-endian value (compare with kv::FourCC).
  uint32_t Tag() const { return U32(kTag); }
  uint8_t Length() const { return m_p[kLength]; }
  uint8_t Flags() const { return m_p[kFlags]; }
  int16_t Anchor() const { return I16(kAnchor); }
  Rect16 Rect() const { return Rect16::Load(m_p + kRect); }
  int16_t Identifier() const { return I16(kIdentifier); }
  char TagChar(int i) const { return char(m_p[kTag + (i & 3)]); }
  bool IsContinuation() const { return TagChar(3) == '~' || TagChar(3) == '^'; }
  bool IsSpanEnd() const { return TagChar(3) == '^'; }
};

class RecordHeadView : public ConstRecordHeadView {
 public:
  explicit RecordHeadView(uint8_t* bytes) : ConstRecordHeadView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetLength(uint8_t v) const { Writable()[kLength] = v; }
  void SetFlags(uint8_t v) const { Writable()[kFlags] = v; }
  void SetAnchor(int16_t v) const { SetI16(kAnchor, v); }
  void SetRect(const Rect16& r) const { r.Store(Writable() + kRect); }
  void SetIdentifier(int16_t v) const { SetI16(kIdentifier, v); }
};

/// Saved position of a row: its indices and its stream offsets.
struct SavedCursorPosition {
  int16_t part = -1;
  int16_t page = -1;
  int16_t system = -1;
  int16_t staff = -1;
  int16_t prevObject = 0;
  int16_t object = 0;
  int16_t stem = 0;
  int16_t note = 0;
  int16_t prevRecord = 0;
  int16_t record = 0;
  int16_t recordAgain = 0;
};

inline constexpr int kStaffGrowStep = 1024;
inline constexpr int kStaffMinFree = 256;
inline constexpr int kStaffMaxSize = 32767;

// Space.
int GrowStaffRecord(ScoreBuffer* score, int row);
uint8_t* AllocStaffBytes(ScoreBuffer* score, int row, int n);
uint8_t* DeleteBytesAtObject(ScoreBuffer* score, int row, int n);

// Creating records.
void StampObjectTag(uint8_t* record, int kind);
uint8_t* CreateRawObject(ScoreBuffer* score, int row, int n, int kind);
uint8_t* CreateObjectAt(ScoreBuffer* score, int row, int x, int n, int kind);

// Reading records.
int GetObjectType(const uint8_t* record);
int GetRecordLength(const uint8_t* record);
/// The chord's records together for "vrte" and "grcn", else the length byte.
/// limit: the bytes from the record to the end of the used stream; the
/// chord's records are looked for only inside them.
int GetObjectLength(const uint8_t* record, int limit);
/// GetObjectLength of the record at a stream offset of the row's staff.
int GetStaffObjectLength(ScoreBuffer* score, int row, int offset);
int GetObjectX(const uint8_t* record);
int FindSpanStartX(const uint8_t* staffRecord, const uint8_t* tag, int identifier);
int GetRecordXInStaff(const uint8_t* staffRecord, int offset);
int GetStaffObjectX(ScoreBuffer* score, int row, int offset);

// Moving the position.
uint8_t* FirstObject(ScoreBuffer* score, int row);
uint8_t* NextRecord(ScoreBuffer* score, int row);
uint8_t* PrevRecord(ScoreBuffer* score, int row);
uint8_t* NextObject(ScoreBuffer* score, int row);
uint8_t* GetPrevObject(ScoreBuffer* score, int row);
uint8_t* GetCurrentObject(ScoreBuffer* score, int row);
uint8_t* GetStaffObjectStream(ScoreBuffer* score, int row);
int16_t SeekObjectOffset(ScoreBuffer* score, int row, int offset);
int16_t GetCurrentObjectOffset(ScoreBuffer* score, int row);
int16_t GetChordOffset(ScoreBuffer* score, int row);
int16_t GetCurrentStemOffset(ScoreBuffer* score, int row);
int16_t FindObjectSpanOffsets(ScoreBuffer* score, int row, int chordOffset, int stemOffset, int noteOffset);
int16_t FindChordOfStem(ScoreBuffer* score, int row, int offset);
int16_t FindChordAtX(ScoreBuffer* score, int row, POINT16 point);

// Seeking by x (staff coordinates).
uint8_t* SeekObjectAtX(ScoreBuffer* score, int row, int x);
uint8_t* GetStaffRecordAtX(ScoreBuffer* score, int row, int x);

// Positions of a row.
int16_t CopyCursorPosition(ScoreBuffer* score, int fromRow, int toRow);
int16_t SaveCursorPosition(ScoreBuffer* score, int row, SavedCursorPosition* saved);
int16_t RestoreCursorPosition(ScoreBuffer* score, int row, const SavedCursorPosition* saved);
uint8_t* GoToPosition(ScoreBuffer* score, int row, int part, int page, int system, int staff, int offset,
                      bool byPartNumber);
/// The staff of the row's effective StaffList with that part number; -1 when none.
int FindStaffByPartNumber(ScoreBuffer* score, int row, int partNumber);

// Walking without a cursor.
uint8_t* NextRecordInBlock(uint8_t* staffRecord, int16_t* offset);
uint8_t* FindMeasureStartBefore(uint8_t* staffRecord, int16_t* offset);
