/*
 * Converts stored records, one per call, into their in-memory form and places them in a staff's
 * stream. ReadVavRecord reads the head that the records share, lets ReadVavObjectBody choose the
 * body's layout by tag, and then settles any difference between stored and built length in the
 * staff head. Fields land at fixed offsets in a zeroed buffer, so the file's field order need not
 * match the order in memory. The staff block must be allocated and its head filled in beforehand,
 * and the caller moves its position by the result.
 */
#include "editor/vav_records.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editor/slur_control_points.h"
#include "editor/vav_strings.h"
#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/chord_record.h"
#include "score/store_blocks.h"

namespace {

using kv::FourCC;

// Tag, length byte, flag byte and one word make 8 bytes; a full head adds a rectangle of four
// words, which makes 16.
constexpr int kHeadLength = 16;
constexpr int kContinuationHeadLength = 8;

// The record being built, as it will lie in memory; every field write lands
// inside its 256 bytes.
class RecordImage {
 public:
  explicit RecordImage(uint8_t* bytes) : m_p(bytes) {}
  void Byte(CVavFile& file, int off) { m_p[off] = VavReadU8(file); }
  void Bytes(CVavFile& file, int off, int n)
  {
    for (int i = 0; i < n; ++i) Byte(file, off + i);
  }
  void Word(CVavFile& file, int off) { kv::StoreU16LE(m_p, size_t(off), VavReadU16(file)); }
  // A byte zero-extended into a 16-bit value.
  void ByteAsWord(CVavFile& file, int off) { kv::StoreU16LE(m_p, size_t(off), VavReadU8(file)); }
  void DWord(CVavFile& file, int off) { kv::StoreU32LE(m_p, size_t(off), VavReadU32(file)); }
  void Rect(CVavFile& file, int off)
  {
    for (int i = 0; i < 4; ++i) Word(file, off + 2 * i);
  }
  uint8_t& At(int off) { return m_p[off]; }
  int16_t I16(int off) const { return kv::LoadI16LE(m_p, size_t(off)); }
  uint16_t U16(int off) const { return kv::LoadU16LE(m_p, size_t(off)); }
  void SetI16(int off, int v) { kv::StoreI16LE(m_p, size_t(off), int16_t(v)); }
  uint32_t Tag() const { return kv::LoadU32LE(m_p, 0); }

 private:
  uint8_t* m_p;
};

uint32_t WithLastChar(uint32_t tag, char c)
{
  // The tag is held little-endian, so its fourth character is the top byte: "ped~" with '^'
  // becomes "ped^".
  return (tag & 0x00ffffffu) | uint32_t(uint8_t(c)) << 24;
}

bool IsLineMark(uint32_t tag)
{
  return tag == FourCC("all8") || tag == FourCC("ritt") || tag == FourCC("acct") || tag == FourCC("cres");
}

bool IsLineMarkContinuation(uint32_t tag)
{
  return tag == FourCC("all^") || tag == FourCC("rit^") || tag == FourCC("acc^") || tag == FourCC("cre^");
}

bool IsCurve(uint32_t tag)
{
  return tag == FourCC("slur") || tag == FourCC("slu-") || tag == FourCC("tieb") || tag == FourCC("tie-");
}

// Records whose value at 16 is a group id.
bool CarriesGroupId(uint32_t tag)
{
  return tag == FourCC("tril") || tag == FourCC("rept") || tag == FourCC("dyna") || tag == FourCC("tupl") ||
         tag == FourCC("beam") || IsCurve(tag);
}

// Old curve records hold only the end points, in the second rectangle; the
// control points are computed as the layout would.
void RebuildCurveControlPoints(RecordImage& r)
{
  // Copied out first, because the loop below writes offsets 20 to 35 and so overwrites the end
  // points.
  int e1x = r.I16(28), e1y = r.I16(30), e2x = r.I16(32), e2y = r.I16(34);
  int top = r.I16(10);
  // The curve counts as above when either end lies on the top edge of the record's rectangle. The
  // flag then serves as an index: above runs from the first end to the second, otherwise the order
  // is reversed. With ends (10,50) and (90,40) and a top of 40, offset 20 receives 10 and offset
  // 32 receives 90.
  bool above = e2y == top || e1y == top;
  bool tie = r.Tag() == FourCC("tieb") || r.Tag() == FourCC("tie-");
  int a[2], b[2];
  GetSlurControlPoints(e1x, e1y, e2x, e2y, above, a, b, tie);
  const int order[2][4][2] = {{{e2x, e2y}, {b[0], b[1]}, {a[0], a[1]}, {e1x, e1y}},
                              {{e1x, e1y}, {a[0], a[1]}, {b[0], b[1]}, {e2x, e2y}}};
  for (int i = 0; i < 4; ++i) {
    r.SetI16(20 + 4 * i, order[above][i][0]);
    r.SetI16(22 + 4 * i, order[above][i][1]);
  }
}

std::string PrintableTag(const uint8_t* tag)
{
  std::string text(reinterpret_cast<const char*>(tag), 4);
  // Control characters would upset the message text, so each becomes '?'; other bytes stay as they
  // are.
  for (char& c : text) {
    if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7f)
      c = '?';
  }
  return text;
}

}  // namespace

int ReadVavGuitarChord(CVavFile& file, uint8_t* record)
{
  RecordImage r(record);
  r.Byte(file, 16);
  r.Byte(file, 17);
  VavReadCountedString(file, record + 18, 4);
  VavReadCountedString(file, record + 22, 6);
  VavReadCountedString(file, record + 28, 10);
  r.Byte(file, 38);
  r.Byte(file, 39);
  // The upper four bits give the number of words that follow: 0x60 means six, at offsets 40 to 51.
  // The length returned is 72 whatever the count, and words not present stay 0.
  int k = std::min(record[38] >> 4, 16);
  for (int i = 0; i < k; ++i) r.Word(file, 40 + 2 * i);
  return 72;
}

// Returns the record's length in memory, or 0 for a tag it does not know. That length can exceed
// the bytes read, and the rest stays zero from the caller's buffer.
int ReadVavObjectBody(CVavFile& file, const VavFormat& f, uint8_t* staffHead, uint8_t* record)
{
  RecordImage r(record);
  uint32_t tag = r.Tag();
  if (IsLineMark(tag)) {
    r.Word(file, 16);
    r.Word(file, 18);
    // The older form has a single byte here. It is widened so that the record looks the same in
    // memory whatever the file's version.
    if (f.wideLineMarkWord)
      r.Word(file, 20);
    else
      r.ByteAsWord(file, 20);
    return 22;
  }
  if (IsLineMarkContinuation(tag)) {
    // Continuation records have no rectangle, so their bodies start at offset 8.
    r.Word(file, 8);
    r.Word(file, 10);
    r.Word(file, 12);
    // A byte that is read only to keep in step and then dropped.
    if (f.lineMarkContSkip)
      VavReadU8(file);
    if (f.lineMarkContWord)
      r.Word(file, 14);
    return 16;
  }
  if (tag == FourCC("bowg") || tag == FourCC("brth") || tag == FourCC("pedl") || tag == FourCC("fing")) {
    r.Byte(file, 16);
    return 18;
  }
  if (tag == FourCC("tril") || tag == FourCC("rept") || tag == FourCC("dyna") || tag == FourCC("tri-") ||
      tag == FourCC("rep-") || tag == FourCC("dyn-")) {
    r.Word(file, 16);
    r.Byte(file, 18);
    return 20;
  }
  if (tag == FourCC("tupl") || tag == FourCC("beam")) {
    r.Word(file, 16);
    r.Byte(file, 18);
    r.Byte(file, 19);
    // When the file lacks these two words, offsets 20 to 23 stay 0 and the length does not change.
    if (f.groupEnds) {
      r.Word(file, 20);
      r.Word(file, 22);
    }
    if (tag == FourCC("beam"))
      return 24;
    r.Bytes(file, 24, 6);
    return 30;
  }
  if (tag == FourCC("barl")) {
    r.Word(file, 18);
    r.Word(file, 20);
    r.Bytes(file, 22, 4);
    return 32;
  }
  if (tag == FourCC("stem")) {
    r.Byte(file, 16);
    r.Byte(file, 17);
    r.Byte(file, 18);
    // The voice is not simply stored: the call is also given the staff head, since the files keep
    // no stem counters and they are rebuilt as the stems come in.
    chord::AssignRecordVoice(staffHead, record, VavReadU8(file));
    r.Byte(file, 20);
    r.Byte(file, 21);
    if (f.wideStemLayout) {
      r.Bytes(file, 22, 6);
    } else {
      // The old form packs two fields into one byte, and each ends up in the top two bits of its
      // own byte: 0xB0 gives 0x80 at 22 and 0xC0 at 23. The two bytes after it are stored in
      // reverse order, 26 before 25.
      uint8_t t = VavReadU8(file);
      r.At(22) = t & 0xC0;
      r.At(23) = uint8_t((t & 0x30) << 2);
      r.Byte(file, 26);
      r.Byte(file, 25);
    }
    return 28;
  }
  if (tag == FourCC("temp") || tag == FourCC("dyns") || tag == FourCC("repe") || tag == FourCC("clef")) {
    r.Byte(file, 16);
    r.Byte(file, 17);
    return 18;
  }
  if (tag == FourCC("stdr"))
    return 16;
  if (tag == FourCC("text") || tag == FourCC("temk")) {
    r.Word(file, 16);
    r.Word(file, 18);
    return 20;
  }
  if (tag == FourCC("bea~")) {
    r.Word(file, 8);
    r.Byte(file, 10);
    r.Byte(file, 11);
    return 12;
  }
  if (tag == FourCC("tup~")) {
    r.Word(file, 8);
    r.Bytes(file, 10, 6);
    return 16;
  }
  if (tag == FourCC("not~")) {
    r.Bytes(file, 8, 6);
    if (f.noteLayoutBytes) {
      r.Byte(file, 15);
      r.Byte(file, 17);
    } else {
      r.At(15) = 0x55;
      r.At(17) = 0;
    }
    // Offsets 14 and 16 are not in the file; they are set from the value at 15 and to 0.
    r.At(14) = r.At(15);
    r.At(16) = 0;
    return 18;
  }
  if (tag == FourCC("sbeg") || tag == FourCC("send"))
    return 18;
  if (tag == FourCC("vrte") || tag == FourCC("grcn")) {
    r.DWord(file, 18);
    r.Byte(file, 16);
    r.Byte(file, 17);
    // The chord's text handle into the staff's pool; the staff reader
    // checks it once the pool is in.
    const uint16_t handle = f.chordStringWord ? VavReadU16(file) : 0;
    // The word is consumed for both tags, but only "vrte" keeps it as a handle.
    r.SetI16(22, tag == FourCC("vrte") ? int16_t(handle) : 0);
    return 24;
  }
  if (tag == FourCC("tmsg")) {
    r.Word(file, 16);
    r.Byte(file, 18);
    r.Byte(file, 19);
    return 20;
  }
  if (tag == FourCC("kysg")) {
    r.Word(file, 16);
    r.Bytes(file, 18, 5);
    return 24;
  }
  if (tag == FourCC("guch"))
    return ReadVavGuitarChord(file, record);
  if (tag == FourCC("pedd")) {
    r.Word(file, 16);
    if (f.widePedalWord)
      r.Word(file, 18);
    else
      r.ByteAsWord(file, 18);
    r.Byte(file, 20);
    return 22;
  }
  // "ped~" is accepted only in the older layout; with the wide word it falls through as an unknown
  // tag.
  if (tag == FourCC("ped^") || (tag == FourCC("ped~") && !f.widePedalWord)) {
    if (f.widePedalWord) {
      r.Word(file, 8);
      r.Word(file, 10);
      r.Word(file, 12);
      r.Byte(file, 14);
    } else {
      // The old spelling is renamed so that only "ped^" exists in memory. The older layout also
      // puts the word for offset 8 last.
      kv::StoreU32LE(record, 0, WithLastChar(tag, '^'));
      r.Word(file, 10);
      r.ByteAsWord(file, 12);
      r.Byte(file, 14);
      r.Word(file, 8);
    }
    return 16;
  }
  if (IsCurve(tag)) {
    r.Word(file, 16);
    r.Byte(file, 18);
    r.Rect(file, 20);
    r.Rect(file, 28);
    r.Word(file, 36);
    r.Word(file, 38);
    if (!f.curveControlPoints)
      RebuildCurveControlPoints(r);
    return 40;
  }
  return 0;
}

int ReadVavRecord(CVavFile& file, const VavFormat& f, kv::BlockId staff, int pos, VavRecordState& state)
{
  // Zeroed, so a field that the file's version lacks reads as 0.
  uint8_t record[256] = {};
  RecordImage r(record);
  VavReadTag(file, record);
  uint8_t length = VavReadU8(file);
  if (f.recordFlags) {
    record[5] = VavReadU8(file);
    r.Word(file, 6);
  } else {
    // Older files use only the low seven bits for the length: 0x92 means 18.
    length &= 0x7f;
    r.ByteAsWord(file, 6);
  }
  record[4] = length;
  // Only '~' and '^' mark the short head; tags that end in '-' have a rectangle like a full
  // record.
  bool continuation = record[3] == '~' || record[3] == '^';
  int headLength = continuation ? kContinuationHeadLength : kHeadLength;
  if (!continuation)
    r.Rect(file, 8);

  kv::BlockTable& table = kv::BlockTable::Global();
  int stored = length;
  int built = ReadVavObjectBody(file, f, table.Data(staff), record);
  if (built == 0) {
    // A record this reader does not know: its stored bytes are passed over.
    if (stored < headLength)
      throw VavReadError(VavReadError::kCorrupt);
    // The test above keeps this difference from going negative. An unknown record of 40 bytes with
    // a full head has 24 left to skip.
    VavSkip(file, size_t(stored - headLength));
    std::string tag = PrintableTag(record);
    kv::MessageAnswer answer = kv::ShowMessage(kv::FormatString(kVavStrUnknownChunk, {tag}), {},
                                               kv::MessageIcon::Warning, kv::MessageButtons::YesNo);
    // Yes drops the record and reports its stored length, which is what the file counted in the
    // used bytes; any other answer stops the read.
    return answer == kv::MessageAnswer::Yes ? -stored : 0;
  }
  if (CarriesGroupId(r.Tag()))
    state.highestGroupId = std::max(state.highestGroupId, r.U16(16));

  StaffHeadView head(table.Data(staff));
  // The staff's figures came from the file and count stored lengths. A record stored as 18 bytes
  // and built as 20 takes 2 from free and adds 2 to used and last. This has to come before the
  // text case below, which reports the built length.
  if (built != stored) {
    int grow = built - stored;
    record[4] = uint8_t(built);
    head.SetFree(head.Free() - grow);
    head.SetUsed(head.Used() + grow);
    // The last-record word is the offset where "send" starts, so a change in the length of "send"
    // itself does not move it.
    if (r.Tag() != FourCC("send"))
      head.SetLast(head.Last() + grow);
  }
  // Before string pools there was nowhere to keep a text block's text.
  if (r.Tag() == FourCC("text") && !f.stringPool)
    return -built;

  // The pool at the end of the block is left out of the capacity, so a record can never be written
  // over it.
  int capacity = int(table.Size(staff)) - ConstStaffHeadView::kHeadSize - std::max<int>(head.PoolSize(), 0);
  if (pos < 0 || pos + built > capacity)
    throw VavReadError(VavReadError::kCorrupt);
  std::memcpy(head.Stream() + pos, record, size_t(built));
  return built;
}
