/*
 * Implements what each kind of single record does beyond a plain cursor: texts, stems, tempo
 * arithmetic, copying, layout and drawing. Chord and text records hold just a handle, and
 * PooledTextObj reaches the characters through the staff's string pool; since a pool change can
 * move the block, record pointers are fetched again after it. Copying runs from Pack, which puts
 * the text behind the record, to CopyFrom on the receiving object, which stores it in that staff's
 * pool and returns the bytes consumed. Layout that depends on the staff is left to
 * ObjectServices(), and CreateObjectForTag picks the class for a tag.
 */
#include "score/object_kinds.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/core/bytes.h"
#include "platform/core/painter.h"
#include "score/chord_record.h"
#include "score/guitar_chord_record.h"
#include "score/note_value_units.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"

namespace {

// Rounded a * b / c, as the tempo arithmetic has always rounded; 0 for c = 0.
int MulDiv(int a, int b, int c)
{
  if (c == 0)
    return 0;
  // The product is formed in 64 bits so that two large ints cannot overflow it. Halves round away
  // from zero: 5 * 1 / 2 gives 3 and -5 * 1 / 2 gives -3.
  long long product = static_cast<long long>(a) * b;
  long long divisor = c;
  bool negative = (product < 0) != (divisor < 0);
  long long magnitude = (std::llabs(product) + std::llabs(divisor) / 2) / std::llabs(divisor);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

}  // namespace

// ---- pooled texts

uint8_t* PooledTextObj::PooledRecord()
{
  if (IsDetached())
    return nullptr;
  return GetTyped(GetTag(), GetSize());
}

const uint8_t* PooledTextObj::PooledRecord() const
{
  if (IsDetached())
    return nullptr;
  return GetTyped(GetTag(), GetSize());
}

int PooledTextObj::Handle() const
{
  // Reads the handle bytes without checking the record's tag, so the callers here test
  // PooledRecord() as well.
  std::span<const uint8_t> record = GetRecordBytes();
  if (record.size() < HandleOffset() + 2)
    return 0;
  return kv::LoadI16LE(record.data(), HandleOffset());
}

int PooledTextObj::SetString(std::optional<std::string_view> text)
{
  uint8_t* record = PooledRecord();
  if (!record)
    return 0;
  CObjStringPool pool(m_pContext, m_nRow);
  const int handle = kv::LoadI16LE(record, HandleOffset());
  // Stays 0 when the text is removed, which leaves the record marked as having none.
  int result = 0;
  if (!text) {
    if (handle > 0)
      pool.Remove(handle);
  } else if (handle <= 0) {
    result = pool.Add(*text);
  } else {
    result = pool.Replace(handle, text);
  }
  // The pool may have grown and moved the block.
  if (uint8_t* again = PooledRecord())
    kv::StoreI16LE(again, HandleOffset(), static_cast<int16_t>(result));
  return result;
}

std::optional<std::string_view> PooledTextObj::GetString() const
{
  if (!PooledRecord() || Handle() <= 0)
    return std::nullopt;
  // The result is a view, not a copy, so use it before the pool is changed again.
  return CObjStringPool(m_pContext, m_nRow).GetText(Handle());
}

int PooledTextObj::SetStyle(int index)
{
  if (!PooledRecord())
    return 0;
  // With no text there is no pool entry to carry a style; the index comes back as given and
  // nothing is stored.
  if (Handle() <= 0)
    return index;
  return CObjStringPool(m_pContext, m_nRow).SetStyle(Handle(), index);
}

int PooledTextObj::GetStyle(bool check) const
{
  if (!PooledRecord() || Handle() <= 0)
    return 0;
  return CObjStringPool(m_pContext, m_nRow).GetStyle(Handle(), check);
}

const TextStyleEntry* PooledTextObj::GetStyleRecord() const
{
  if (!PooledRecord() || Handle() <= 0)
    return nullptr;
  return CObjStringPool(m_pContext, m_nRow).GetStyleEntry(Handle());
}

long PooledTextObj::PackedTextLength(std::span<const uint8_t> packed, size_t at)
{
  // Also keeps the subtraction below from wrapping around. The search is bounded by what is left
  // of packed, so an unterminated text gives -1 instead of a read past the end.
  if (at >= packed.size())
    return -1;
  const void* nul = std::memchr(packed.data() + at, 0, packed.size() - at);
  if (!nul)
    return -1;
  return static_cast<const uint8_t*>(nul) - (packed.data() + at);
}

// ---- chords

int CVrteObj::GetPackedSize(std::span<const uint8_t> packed) const
{
  // The packed form is the 24-byte record, the text and a NUL: a three-letter text takes 24 + 3 +
  // 1 = 28 bytes. Without packed data the size comes from this object's own text.
  if (packed.empty()) {
    std::optional<std::string_view> text = GetString();
    return kSize + static_cast<int>(text ? text->size() : 0) + 1;
  }
  long length = PackedTextLength(packed, kSize);
  return length < 0 ? 0 : kSize + static_cast<int>(length) + 1;
}

int CVrteObj::Pack(std::span<uint8_t> out)
{
  std::span<uint8_t> record = GetRecordBytes();
  if (record.size() != kSize)
    return 0;
  std::optional<std::string_view> text = GetString();
  const size_t length = text ? text->size() : 0;
  const int total = kSize + static_cast<int>(length) + 1;
  // An empty buffer asks for the size; a non-empty one that is too small gives 0 and stays
  // untouched.
  if (out.empty())
    return total;
  if (out.size() < static_cast<size_t>(total))
    return 0;
  std::memcpy(out.data(), record.data(), kSize);
  if (length)
    std::memcpy(out.data() + kSize, text->data(), length);
  out[kSize + length] = 0;
  return total;
}

int CVrteObj::CopyFrom(CScoreObj&, std::span<const uint8_t> packed)
{
  // Without packed data there is no text to take.
  if (packed.empty())
    return kSize;
  // 0 here means the NUL is missing, and 25 a record with no characters; neither touches the pool.
  // Otherwise the text length is the consumed bytes less 25.
  const int consumed = GetPackedSize(packed);
  // The chord record keeps what its insertion wrote; only its text comes
  // from the packed form.
  if (consumed > kSize + 1 && PooledRecord()) {
    const char* text = reinterpret_cast<const char*>(packed.data() + kSize);
    SetString(std::string_view(text, static_cast<size_t>(consumed - kSize - 1)));
  }
  return consumed;
}

int CVrteObj::Delete()
{
  uint8_t* record = PooledRecord();
  if (!record)
    return CScoreObj::Delete();
  std::span<uint8_t> stream = StreamBytes();
  // Limits the scan to the part of the block in use, and to the stream itself should Last() lie
  // beyond it.
  const size_t last = static_cast<size_t>(std::max<int>(0, StaffHeadView(GetBlock()).Last()));
  // The chord's extent is measured before its text is removed, so a chord that cannot be measured
  // returns 0 with its text intact. The text must go while the record still exists, because
  // SetString finds the handle there.
  int length = chord::SkipChord(stream.first(std::min(last, stream.size())), static_cast<size_t>(m_nOffset));
  if (length <= 0)
    return 0;
  // The chord's text goes with it; handles of later texts are lowered.
  if (Handle() > 0)
    SetString(std::nullopt);
  return DeleteRecord(length);
}

uint8_t* CVrteObj::FirstStem()
{
  uint8_t* record = GetTyped(kVrteTag, kSize);
  // Both fields are reset first, so that after a failed start NextStem gives null and not a stem
  // from an earlier walk.
  m_nStemsLeft = 0;
  m_nStemOffset = kNone;
  if (!record || IsDetached() || record[chord::kChordStemCount] == 0)
    return nullptr;
  // A copy does the walking; this cursor stays on the chord, and the stem's position is kept in
  // m_nStemOffset for NextStem.
  CScoreObj walker(*this);
  if (walker.NextOfType(kStemTag) < 0)
    return nullptr;
  m_nStemOffset = walker.Offset();
  m_nStemsLeft = record[chord::kChordStemCount] - 1;
  return walker.GetTyped(kStemTag, CStemObj::kSize);
}

uint8_t* CVrteObj::NextStem()
{
  // The count, not the stream, ends the walk, or it would run on into the next chord's stems. With
  // 2 stems FirstStem leaves 1, the next call leaves 0 and the third gives null.
  if (m_nStemsLeft <= 0 || m_nStemOffset < 0)
    return nullptr;
  CScoreObj walker(*this);
  walker.SetOffset(m_nStemOffset);
  if (walker.NextOfType(kStemTag) < 0)
    return nullptr;
  m_nStemOffset = walker.Offset();
  --m_nStemsLeft;
  return walker.GetTyped(kStemTag, CStemObj::kSize);
}

int CVrteObj::GetBoundsRect(RECT& out)
{
  Rect16 bounds;
  // Starts inverted so that the first stem's rectangle replaces it. The loop restarts the stem
  // walk, so do not call this in the middle of another one; a chord without stems gives its own
  // rectangle.
  bounds.SetInverted();
  bool any = false;
  for (uint8_t* stem = FirstStem(); stem; stem = NextStem()) {
    bounds.UnionShort(Rect16::Load(stem + chord::kRectOffset));
    any = true;
  }
  if (any)
    bounds.ToRect(out);
  else
    GetRect(out);
  return 1;
}

int CVrteObj::ApplyToStems(int mode)
{
  int result = -1;
  bool first = true;
  for (uint8_t* stem = FirstStem(); stem; stem = NextStem()) {
    // FirstStem and NextStem leave m_nStemOffset on the stem they return, which is where this
    // object is placed. The first stem's result stands for the chord, -1 when it has none.
    CStemObj stemObj(m_pContext, m_nRow, m_nStemOffset);
    int before = stemObj.SetMarkWithNotes(mode);
    if (first)
      result = before;
    first = false;
  }
  return result;
}

// ---- texts

int CTextObj::GetPackedSize(std::span<const uint8_t> packed) const
{
  // Without packed data this is the bare record, text not counted; the size of a buffer to pack
  // into comes from Pack with an empty span.
  if (packed.empty())
    return kSize;
  // A two-byte style lies between record and text, so the text starts at 22 and three letters make
  // 20 + 2 + 3 + 1 = 26 bytes.
  long length = PackedTextLength(packed, kSize + 2);
  return length < 0 ? 0 : kSize + 2 + static_cast<int>(length) + 1;
}

int CTextObj::Pack(std::span<uint8_t> out)
{
  std::span<uint8_t> record = GetRecordBytes();
  if (record.size() != kSize)
    return 0;
  std::optional<std::string_view> text = GetString();
  const size_t length = text ? text->size() : 0;
  const int total = kSize + 2 + static_cast<int>(length) + 1;
  if (out.empty())
    return total;
  if (out.size() < static_cast<size_t>(total))
    return 0;
  std::memcpy(out.data(), record.data(), kSize);
  // The style is kept with the pool entry, not in the record, so it has to be written separately.
  kv::StoreU16LE(out.data(), kSize, static_cast<uint16_t>(GetStyle(true)));
  if (length)
    std::memcpy(out.data() + kSize + 2, text->data(), length);
  out[kSize + 2 + length] = 0;
  return total;
}

int CTextObj::CopyFrom(CScoreObj& source, std::span<const uint8_t> packed)
{
  uint8_t* record = PooledRecord();
  if (!record)
    return kSize;
  std::span<uint8_t> from = source.GetRecordBytes();
  if (from.size() < static_cast<size_t>(kSize))
    return kSize;
  // The source's handle belongs to the pool of its own staff. This record's handle is therefore
  // saved across the copy and put back, and SetString then works on the right entry.
  const int16_t handle = ConstTextRecordView(record).Handle();
  std::memcpy(record, from.data(), kSize);
  TextRecordView(record).SetHandle(handle);
  // Without a whole packed form there is no text to take.
  const int consumed = packed.empty() ? 0 : GetPackedSize(packed);
  if (consumed <= 0)
    return kSize;
  const char* text = reinterpret_cast<const char*>(packed.data() + kSize + 2);
  SetString(std::string_view(text, static_cast<size_t>(consumed - kSize - 3)));
  if (ObjectServices().EditTextBlock(*m_pContext, m_nRow, m_nOffset) == -1) {
    // SetString may have moved the block, so the pointer taken at the top can no longer be used.
    if (uint8_t* again = PooledRecord())
      RecordHeadView(again).SetAnchor(0);
  }
  return consumed;
}

int CTextObj::Create(const RECT& pageRect, std::string_view text)
{
  if (!GetBlock())
    return kNone;
  RECT rect = pageRect;
  RECT staff = rect;
  RectToStaff(staff);
  const int x = staff.left;
  // The shift must fit in 16 bits: a left edge of -32766 needs 32767 and is the last one accepted.
  if (1 - static_cast<long>(x) > 32767)
    return kNone;
  // A text starting left of the staff is inserted with its left edge at 1 and moved back
  // afterwards: at x = -10 the shift is 11.
  const int shift = x < 0 ? 1 - x : 0;
  rect.left += shift;
  rect.right += shift;
  int offset = InsertAt(rect, kTextTag, kSize);
  if (offset < 0)
    return offset;
  // Ordering by x can move the new record. The service returns the record's end, and the cursor
  // must be set from it before SetString, which writes the handle at the cursor.
  int end = ObjectServices().MoveRecordToXOrder(*m_pContext, m_nRow, m_nOffset);
  if (end > 0)
    m_nOffset = end - kSize;
  SetString(text);
  if (uint8_t* record = PooledRecord()) {
    TextRecordView(record).SetLayout(0);
    if (shift) {
      RECT stored;
      GetRect(stored);
      stored.left -= shift;
      stored.right -= shift;
      SetRect(stored, shift);
    }
  }
  return m_nOffset;
}

int CTextObj::DeleteAtPoint(int x, int y)
{
  POINT16 point;
  ToStaffCoords(point, x, y);
  // A hit leaves this cursor on the text found, which is what Delete() then removes.
  if (FindAtPoint(point.x, point.y, kTextTag) < 0)
    return 0;
  return Delete();
}

int CTextObj::Delete()
{
  if (!PooledRecord())
    return CScoreObj::Delete();
  // Done first, since the handle of the pool entry is in the record about to go.
  SetString(std::nullopt);
  return DeleteRecord(-1);
}

// ---- tempo marks

int CTemkObj::CopyFrom(CScoreObj& source, std::span<const uint8_t> packed)
{
  CScoreObj::CopyFrom(source, packed);
  // A detached mark has no staff to be laid out on and stays a plain copy.
  if (m_pContext && !IsDetached()) {
    RECT rect;
    GetRect(rect);
    ObjectServices().RelayoutTempoMarking(*m_pContext, m_nRow, m_nOffset, rect.left);
  }
  return kSize;
}

int CTemkObj::Create(const RECT& rect, int noteValue, int bpm)
{
  int offset = InsertAt(rect, kTemkTag, kSize);
  uint8_t* record = offset >= 0 ? GetTyped(kTemkTag, kSize) : nullptr;
  if (record) {
    TempoMarkRecordView mark(record);
    // Values of 0 or below are replaced, so a new mark holds 120 and a quarter unless told
    // otherwise.
    mark.SetBpm(static_cast<uint16_t>(bpm > 0 ? bpm : kDefaultBpm));
    mark.SetBeatWord(static_cast<uint16_t>(noteValue > 0 ? noteValue : 4));
  }
  return offset;
}

int CTemkObj::GetQuarterBpm() const
{
  const uint8_t* record = GetTyped(kTemkTag, kSize);
  if (!record)
    return -1;
  ConstTempoMarkRecordView mark(record);
  int bpm = mark.Bpm();
  if (bpm == 0)
    bpm = kDefaultBpm;
  // Scales by the beat's length in quarters: 60 half notes a minute are 60 * 0x8000 / 0x4000 = 120
  // quarters. A stored 0 has been read as 120 by now.
  return MulDiv(bpm, NoteValueToUnits(mark.BeatWord()), NoteValueToUnits(4));
}

int CTemkObj::SetBpm(int quarterBpm, int noteValue)
{
  uint8_t* record = GetTyped(kTemkTag, kSize);
  if (!record)
    return -1;
  // A missing note value becomes a quarter and the dots in the upper bits are kept: 0x100 turns
  // into 0x104.
  if ((noteValue & 0xff) == 0)
    noteValue = (noteValue & ~0xff) | 4;
  // A value without a length would divide by zero: refused, record unchanged.
  const int units = NoteValueToUnits(noteValue);
  if (units == 0)
    return -1;
  TempoMarkRecordView(record).SetBeatWord(static_cast<uint16_t>(noteValue));
  // The reverse of GetQuarterBpm: 120 quarters a minute with a half-note beat are stored as 60.
  // The sign of the argument is dropped.
  int bpm = MulDiv(std::abs(quarterBpm), NoteValueToUnits(4), units);
  TempoMarkRecordView(record).SetBpm(static_cast<uint16_t>(bpm));
  return bpm;
}

// ---- stems

CStemObj::CStemObj(ScoreSessionCore* context, int row, int offset) : CScoreObj(context, row, offset)
{
  uint8_t* record = GetData();
  if (record && kv::LoadU32LE(record, 0) == kStemTag)
    return;
  // The heads follow their stem in the stream, so the offset of a note also leads to the stem it
  // hangs on.
  FindPrevBefore(offset, kStemTag);
}

int CStemObj::SetMarkWithNotes(int mode)
{
  uint8_t* stem = IsDetached() ? nullptr : GetTyped(kStemTag, kSize);
  if (!stem)
    return -1;
  int heads = stem[chord::kStemFlags] >> 4;
  int result = SetMark(mode);
  CScoreObj walker(*this);
  // Counts note records only; other records in between are passed over unmarked. The next stem
  // ends the walk even if fewer heads were found than the nibble says, so another stem's notes
  // stay as they are.
  for (int i = 0; i < heads && walker.Next() >= 0;) {
    uint8_t* record = walker.GetData();
    if (!record || kv::LoadU32LE(record, 0) == kStemTag)
      break;
    if (kv::LoadU32LE(record, 0) == chord::kNoteTag) {
      walker.SetMark(mode);
      ++i;
    }
  }
  return result;
}

// ---- guitar chords and marks

int CGuchObj::CopyFrom(CScoreObj& source, std::span<const uint8_t> packed)
{
  CScoreObj::CopyFrom(source, packed);
  if (m_pContext && !IsDetached()) {
    RECT rect;
    // The rectangle is read after the base copy, so the left edge handed on is the one now stored
    // in this record.
    GetRect(rect);
    ObjectServices().RelayoutGuitarChord(*m_pContext, m_nRow, m_nOffset, rect.left);
  }
  return kSize;
}

int CGuchObj::CreateDefault()
{
  if (!CScoreObj::CreateDetached(kGuchTag, kSize))
    return 0;
  ObjectServices().InitGuitarChord(GetData(), m_option1, m_option2);
  return 1;
}

uint8_t* CGuchObj::Chord()
{
  uint8_t* record = GetTyped(kGuchTag, kSize);
  // Points into the record, 16 bytes in, where the 56 chord bytes fill the rest of the 72; it goes
  // stale once the stream moves.
  return record ? record + kChordAt : nullptr;
}

const uint8_t* CGuchObj::Chord() const
{
  const uint8_t* record = GetTyped(kGuchTag, kSize);
  return record ? record + kChordAt : nullptr;
}

bool CGuchObj::SetLabel(uint8_t root, uint8_t bass, std::string_view tonality, std::string_view extension,
                        std::string_view augmentation)
{
  uint8_t* chord = Chord();
  return chord && guitar_chord::SetLabel(chord, root, bass, tonality, extension, augmentation);
}

std::string CGuchObj::ComposeLabel() const
{
  const uint8_t* chord = Chord();
  // The display flags decide the form of the label, such as the short minor.
  return chord ? guitar_chord::ComposeLabel(chord, m_option1) : std::string();
}

int CKindObj::CopyFrom(CScoreObj& source, std::span<const uint8_t> packed)
{
  CScoreObj::CopyFrom(source, packed);
  // One class serves several marks, so the service is told the tag as well as the place.
  if (m_pContext && !IsDetached())
    ObjectServices().RelayoutStaffMark(*m_pContext, m_nRow, m_tag, m_nOffset);
  return kSize;
}

int CKindObj::Create(const RECT& rect, int value)
{
  int offset = InsertAt(rect, m_tag, kSize);
  if (offset >= 0) {
    if (uint8_t* record = GetTyped(m_tag, kSize))
      StaffMarkRecordView(record).SetValue(static_cast<uint8_t>(value));
  }
  return offset;
}

std::unique_ptr<CScoreObj> CreateObjectForTag(uint32_t tag)
{
  switch (tag) {
    case kVrteTag:
      return std::make_unique<CVrteObj>();
    case kTextTag:
      return std::make_unique<CTextObj>();
    case kTemkTag:
      return std::make_unique<CTemkObj>();
    case kStemTag:
      return std::make_unique<CStemObj>();
    case kGuchTag:
      // Label and diagram both shown (1 + 2) at 90 percent, as CGuchObj::CreateInstance has it.
      return std::make_unique<CGuchObj>(3, 90);
    case kPedlTag:
      return std::make_unique<CSymbolPedal>();
    case kFingTag:
      return std::make_unique<CSymbolFingering>();
    case kBowgTag:
      return std::make_unique<CSymbolBowing>();
    case kBrthTag:
      return std::make_unique<CSymbolBreath>();
    default:
      return std::make_unique<CScoreObj>();
  }
}

// ---- chord text helpers

void NotifyObjChanged(ScoreSessionCore* context, int value)
{
  // Without a context or an open editor there is nothing to refresh.
  if (context && ObjectServices().HasEditor(*context))
    ObjectServices().RefreshLyricsLine(*context, value);
}

// ---- drawing a tempo mark

namespace {

constexpr int kDotGlyph = 0x42;
constexpr int kNoNote = 255;
constexpr std::string_view kTempoTextFace = "Times New Roman";

// The point at which a glyph drawn on its baseline puts its ink's left and
// bottom at (x, y); (x, y) when the glyph has no metrics.
kv::Point GlyphOriginPoint(kv::Painter& painter, int x, int y, char32_t glyph, int em,
                           std::optional<kv::GlyphMetrics>& metrics)
{
  // Glyph 0 stands for no glyph and is not looked up. The metrics go back to the caller, who needs
  // the advance to place what follows.
  metrics = glyph ? painter.MusicGlyphMetrics(glyph, em) : std::nullopt;
  if (!metrics)
    return {x, y};
  return {x - metrics->ink.left, y - metrics->ink.bottom};
}

// The music font's complete notes, stem and flags on, by note value: the
// font's note heads and flags alone would float apart beside the text.
char32_t TempoNoteCodePoint(int value)
{
  // These are SMuFL's code points for single notes; 10 shares the glyph of 9, and values without a
  // case of their own are drawn as a quarter.
  switch (value) {
    case 2:
      return U'\uE1D2';  // whole
    case 3:
      return U'\uE1D3';  // half, stem up
    case 5:
      return U'\uE1D7';  // eighth
    case 6:
      return U'\uE1D9';
    case 7:
      return U'\uE1DB';
    case 8:
      return U'\uE1DD';
    case 9:
    case 10:
      return U'\uE1DF';
    case kNoNote:
      return 0;
    default:
      return U'\uE1D5';  // quarter
  }
}

}  // namespace

int CTemkObj::Draw(kv::Painter& painter, const RECT& rect, int, int)
{
  uint8_t* record = GetTyped(kTemkTag, kSize);
  if (!record)
    return 0;
  ConstTempoMarkRecordView mark(record);
  const int value = mark.BeatValue();
  const int dots = mark.BeatDots();
  const int bpm = mark.Bpm();
  // Unlike GetQuarterBpm, drawing puts no default in place of a 0 and leaves the mark out.
  if (mark.BeatWord() == 0 || bpm == 0)
    return 0;
  // A box 80 high gives size 20, a music em of 80 and a text height of 40.
  const int size = (rect.bottom - rect.top) / 4;
  // The music font at that size has an em of four times it (four staff
  // spaces): the note then stands as high as the mark's box.
  const int em = 4 * size;
  IObjectServices& services = ObjectServices();
  bool ok = true;

  std::optional<kv::GlyphMetrics> head;
  const char32_t headGlyph = TempoNoteCodePoint(value);
  kv::Point at = GlyphOriginPoint(painter, rect.left, rect.bottom, headGlyph, em, head);
  // A glyph without metrics lowers the result to 0, but the rest of the mark is still drawn.
  ok = ok && head && headGlyph;
  if (headGlyph)
    painter.DrawMusicGlyph(at, headGlyph, em);
  int x = rect.left + (head ? head->advance : 0);
  const int headWidth = head ? head->ink.Width() : 0;

  if (mark.HasDotsByte()) {
    const char32_t dotGlyph = services.MusicGlyphCodePoint(kDotGlyph);
    std::optional<kv::GlyphMetrics> dot;
    kv::Point p = GlyphOriginPoint(painter, x, rect.bottom, dotGlyph, em, dot);
    const int c = dot ? dot->advance : 0;
    ok = ok && dot && dotGlyph;
    // Starts one advance to the left so that the first step of 1.5 leaves half an advance before
    // the first dot. With p.x = 100 and c = 10, two dots land at 105 and 120 and x becomes 130.
    double dotX = p.x - c;
    for (int i = 0; i < dots && dotGlyph; ++i) {
      dotX += 1.5 * c;
      painter.DrawMusicGlyph({static_cast<int32_t>(dotX), p.y}, dotGlyph, em);
    }
    x = static_cast<int>(dotX) + c;
  }

  // " = bpm" in bold italic Times, 20 tenths of a point per unit of size.
  painter.Save();
  kv::FontSpec font;
  font.face = std::string(kTempoTextFace);
  font.weight = 700;
  font.italic = true;
  font.height = -(20 * size) / 10;
  painter.SetFont(font);
  painter.SetTextAlign(kv::kAlignLeft | kv::kAlignBaseline);
  // Half the note's ink width separates note and text, and both stand on the bottom of the box.
  painter.DrawText({x + headWidth / 2, rect.bottom}, " = " + std::to_string(bpm) + "  ");
  painter.Restore();
  return ok ? 1 : 0;
}
