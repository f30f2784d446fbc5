/*
 * Flattens a score tree from the block store into one big-endian byte image held in memory. Writer
 * descends from score to part, page, system, staff and record, each level appending to the shared
 * buffer. Scalar fields carry no names or offsets, so the order of the appends, together with the
 * version tests on v, is the format itself. A missing or undersized block, or lengths that
 * disagree, throws DamagedTree; WriteVav turns that into an empty vector, which both file
 * functions treat as failure before they touch the disk.
 */
#include "editor/vav_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "editor/score_session.h"
#include "editor/vav_reader.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/core/file_replace.h"
#include "score/instruments.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/text_style_table.h"

VavBytes& VavBytes::U8(int v)
{
  // Keeps the low eight bits only, so -1 is stored as FF.
  bytes.push_back(uint8_t(v));
  return *this;
}
VavBytes& VavBytes::U16(int v)
{
  // High byte first, upper bits of the int dropped: 0x1234 gives 12 34, and -2 gives FF FE.
  bytes.push_back(uint8_t(v >> 8));
  bytes.push_back(uint8_t(v));
  return *this;
}
VavBytes& VavBytes::U32(uint32_t v)
{
  U16(int(v >> 16));
  return U16(int(v & 0xffff));
}
VavBytes& VavBytes::Tag(const char* tag)
{
  // Takes exactly four bytes and no terminator, so a shorter tag must be padded, as in "VAV ".
  return Raw(reinterpret_cast<const uint8_t*>(tag), 4);
}
VavBytes& VavBytes::Raw(const uint8_t* p, size_t n)
{
  bytes.insert(bytes.end(), p, p + n);
  return *this;
}
VavBytes& VavBytes::Str(const std::string& text)
{
  // The count has 16 bits: text must not exceed 65535 bytes, or count and data disagree.
  U16(int(text.size()));
  return Raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

// A score tree the writer cannot walk: a missing block or a staff whose
// stream does not add up. Nothing is written then.
struct DamagedTree {};

class Writer {
 public:
  explicit Writer(int version) : v(version) {}

  int v;
  VavBytes out;

  // The block of a slot; a score that names a missing block is damaged.
  static const uint8_t* Block(kv::BlockId id, size_t least)
  {
    const uint8_t* data = kv::BlockTable::Global().Data(id);
    // Callers pass the size their fixed offsets reach, such as the end of a child id array, so the
    // later reads at those offsets stay inside the block.
    if (!data || kv::BlockTable::Global().Size(id) < least)
      throw DamagedTree{};
    return data;
  }
  // Words lie little-endian in the store, so W followed by U16 swaps them for the file. Bytes and
  // Raw copy without swapping and suit only byte fields or data kept in its stored order.
  static int W(const uint8_t* p, int off) { return kv::LoadU16LE(p, size_t(off)); }

  // A fixed text field as a counted string, up to its NUL.
  void Field(const uint8_t* p, int n)
  {
    // strnlen stops at n when the field is full and has no NUL. A four-byte field holding "AB" and
    // two NULs becomes 00 02 41 42.
    out.Str(
        std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size_t(n))));
  }
  void Words(const uint8_t* p, int off, int n)
  {
    for (int i = 0; i < n; ++i) out.U16(W(p, off + 2 * i));
  }
  void Bytes(const uint8_t* p, int off, int n) { out.Raw(p + off, size_t(n)); }
  // Elements 1 to 11; the present flag is not stored.
  void Descriptor(const uint8_t* d) { Words(d, 2, LevelDescriptor::kWords - 1); }

  void WriteStaffList(const uint8_t* bytes)
  {
    StaffList list(const_cast<uint8_t*>(bytes));
    // Null bytes stand for an empty list: both indents and the count go out as zero, six bytes in
    // all.
    int n = bytes ? list.Count() : 0;
    out.U16(bytes ? list.LeftIndent() : 0).U16(bytes ? list.RightIndent() : 0).U16(n);
    for (int i = 0; i < n; ++i) {
      StaffListEntry e = list.Entry(i);
      out.U8(e.PartNumber()).U8(e.StaffNumber()).U8(e.StaffType());
      for (int voice = 0; voice < 4; ++voice) out.U8(e.VoiceInstrument(voice));
      if (v < 273)
        out.U32(0);
      out.U16(uint16_t(e.Distance()));
      // Flags and joins share one word: a nonzero Flags sets only the top bit, and joins keep 15
      // bits. Flags 2 with joins 5 gives 0x8005.
      out.U16((e.Flags() ? 0x8000 : 0) | (e.Joins() & 0x7fff));
    }
  }

  void Score(ScoreBuffer* score, const VavWriteOptions& options)
  {
    ConstScoreView view(score);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(score);
    out.Tag(options.magic2 ? "VAV2" : "VAV ").U16(v);
    if (v >= 267) {
      std::vector<uint8_t> raw = options.styles ? options.styles->SaveRaw() : std::vector<uint8_t>();
      // The count is in entries, not bytes. Without a style table raw is empty, so a zero count is
      // still written and the fields after it keep their place.
      out.U16(int(raw.size() / TextStyleEntry::kSize)).Raw(raw.data(), raw.size());
    }
    StaffTypeTable types(const_cast<uint8_t*>(view.StaffTypes()));
    out.U16(types.Count());
    for (int i = 0; i < types.Count(); ++i) out.U16(types.Lines(i)).U16(types.Height(i));
    InstrumentTable instruments(const_cast<uint8_t*>(view.Instruments()));
    out.U16(instruments.Count()).U16(W(instruments.Bytes(), 2));
    for (int i = 0; i < instruments.Count(); ++i) {
      const uint8_t* e = instruments.Entry(i);
      out.U16((e[InstrumentTable::kFlag] ? 0x8000 : 0) | (W(e, InstrumentTable::kNumber) & 0x7fff));
      Field(e + InstrumentTable::kName, InstrumentTable::kNameSize);
      Field(e + InstrumentTable::kShortName, InstrumentTable::kShortNameSize);
      out.U16(W(e, InstrumentTable::kProgram));
      if (v < 276)
        out.U32(0);
      out.U16(W(e, InstrumentTable::kTranspose)).U32(kv::LoadU32LE(e, InstrumentTable::kColour));
    }
    Descriptor(s + ScoreView::kDescriptor);
    if (v < 276)
      WriteStaffList(nullptr);
    int parts = view.PartCount();
    out.U16(parts);
    Field(s + ScoreView::kTitle, 48);
    Field(s + ScoreView::kSubtitle, 48);
    if (v >= 286)
      out.U16(W(s, ScoreView::kMeasureOffset));
    out.U16(W(s, ScoreView::kTempo));
    if (v >= 265)
      out.U16(W(s, ScoreView::kTempoBeat));
    if (v >= 271) {
      int size = std::max(0, int(view.TempoListSize()));
      kv::BlockId list = view.TempoList();
      // A list without a block, or with a size of zero or less, is written as empty. A block that
      // is named but shorter than the size still counts as damage.
      if (size > 0 && list != kv::kNoBlock) {
        out.U16(size).Raw(Block(list, size_t(size)), size_t(size));
      } else {
        out.U16(0);
      }
    }
    if (v >= 276) {
      Bytes(s, ScoreView::kMidiNextPort, 2);
      out.U16(W(s, ScoreView::kMidiDirection));
      Bytes(s, ScoreView::kSoloPort, 2);
      Bytes(s, ScoreView::kChannelTable, 512);
    }
    if (v >= 287) {
      Bytes(s, ScoreView::kPortTable, 32);
      out.U8(s[ScoreView::kMidiFlag]);
    }
    for (int i = 0; i < parts; ++i) Part(Block(view.Part(i), ConstPartView::kPages + 4 * kMaxPages));
  }

  void Part(const uint8_t* p)
  {
    ConstPartView part(p);
    Bytes(p, ConstPartView::kFlags, 4);
    Descriptor(part.Descriptor());
    if (v < 276)
      WriteStaffList(nullptr);
    const uint8_t* table = part.StaffTable();
    WriteStaffList(table + PartStaffTableLayout::kStaffList);
    int staves = StaffList(const_cast<uint8_t*>(table)).Count();
    // No separate slot count is written ahead of these slots.
    for (int k = 0; k < staves; ++k) {
      ConstStaffSlotView slot(table, k);
      if (v >= 276)
        out.U16(uint16_t(slot.InstrumentIndex()));
      Field(slot.Bytes() + ConstStaffSlotView::kName, ConstStaffSlotView::kNameSize);
      Field(slot.Bytes() + ConstStaffSlotView::kShortName, ConstStaffSlotView::kShortNameSize);
    }
    // The voice settings of all kStaffSlots slots go out, however many staves the part has, so
    // this area has a fixed length.
    if (v >= 276)
      Bytes(table, PartStaffTableLayout::kVoiceSettings,
            kStaffSlots * kVoicesPerSlot * PartStaffTableLayout::kVoiceSettingSize);
    if (v >= 282) {
      out.U16(W(p, ConstPartView::kTitleWord));
      out.U8(p[ConstPartView::kTitleFlags]);
    }
    if (v >= 283)
      out.U8(p[ConstPartView::kRecognitionFlags]);
    Field(p + ConstPartView::kName, ConstPartView::kNameSize);
    Field(p + ConstPartView::kShortName, ConstPartView::kShortNameSize);
    out.U16(part.PageCount());
    for (int i = 0; i < part.PageCount(); ++i) Page(Block(part.Page(i), ConstPageView::kSystems + 4 * kMaxSystems));
  }

  void Page(const uint8_t* p)
  {
    ConstPageView page(p);
    Bytes(p, ConstPageView::kFlags, 2);
    Descriptor(page.Descriptor());
    Field(p + ConstPageView::kImageFile, 256);
    out.U16(W(p, ConstPageView::kImagePage));
    out.U16(page.SystemCount());
    for (int i = 0; i < page.SystemCount(); ++i)
      System(Block(page.System(i), ConstSystemView::kStaves + 4 * kMaxStaves));
  }

  void System(const uint8_t* p)
  {
    ConstSystemView system(p);
    Bytes(p, ConstSystemView::kFlags, 2);
    WriteStaffList(system.StaffList());
    Words(p, ConstSystemView::kFrame, 4);
    out.U16(system.StaffCount());
    for (int i = 0; i < system.StaffCount(); ++i) Staff(system.Staff(i));
  }

  void Staff(kv::BlockId id)
  {
    const uint8_t* p = Block(id, ConstStaffHeadView::kHeadSize);
    const size_t blockSize = kv::BlockTable::Global().Size(id);
    ConstStaffHeadView head(p);
    int size = head.Size(), free = head.Free(), used = head.Used(), pool = head.PoolSize();
    // Head, records, free bytes and pool must fill the staff size exactly, and the size must fit
    // its block. The record walk and the pool copy below rely on this. A staff with no record
    // bytes is refused too.
    if (size < ConstStaffHeadView::kHeadSize || size_t(size) > blockSize || free < 0 || used <= 0 || pool < 0 ||
        ConstStaffHeadView::kHeadSize + used + free + pool != size)
      throw DamagedTree{};
    // The reader grows a staff with few free bytes by a whole step before
    // its first record: such a staff is written with the free bytes the
    // reader wants, so that every save and read does not grow it again.
    int padding = std::max(0, kVavMinFreeBeforeRecord - free);
    // A staff that padding would push past the maximum size keeps its real counts.
    if (size + padding > kStaffMaxSize)
      padding = 0;
    // Both counts grow together so that their sum still holds. Only the numbers change: free bytes
    // themselves are never written.
    size += padding;
    free += padding;
    Bytes(p, ConstStaffHeadView::kFlags, 2);
    Words(p, ConstStaffHeadView::kRect, 4);
    if (v >= 279)
      out.U16(W(p, ConstStaffHeadView::kLyricLine));
    out.U16(W(p, ConstStaffHeadView::kNextIdentifier)).U16(W(p, ConstStaffHeadView::kIdentifierBase));
    // Old staves had no pool: its bytes count as free.
    out.U16(size).U16(v >= 266 ? free : free + pool).U16(used).U16(W(p, ConstStaffHeadView::kLast));
    if (v >= 270 && v <= 272)
      out.U16(0);
    if (v >= 266)
      out.U16(pool);
    const uint8_t* stream = head.Stream();
    for (int pos = 0; pos < used;) {
      const uint8_t* r = stream + pos;
      int length = r[ConstRecordHeadView::kLength];
      // A length of at least 8 guarantees that the walk advances; the second test keeps the record
      // inside the used bytes, so the loop can end only exactly at used.
      if (length < 8 || pos + length > used)
        throw DamagedTree{};
      Record(r);
      pos += length;
    }
    // The pool is the tail of the real staff, and size now includes the padding. With a real size
    // of 1000, padding 60 and pool 40, it starts at 1060 - 60 - 40 = 960.
    if (v >= 266)
      out.Raw(p + size - padding - pool, size_t(pool));
  }

  static bool Is(const uint8_t* r, const char* tag) { return std::memcmp(r, tag, 4) == 0; }
  template <typename... T>
  static bool IsAny(const uint8_t* r, T... tags)
  {
    return (Is(r, tags) || ...);
  }

  void Record(const uint8_t* r)
  {
    // Continuation records have an 8-byte head without a rectangle, so their bodies start at byte
    // 8 instead of 16.
    bool continuation = r[3] == '~' || r[3] == '^';
    out.Raw(r, 4);
    if (v >= 285) {
      out.U8(r[4]).U8(r[5]).U16(W(r, 6));
    } else {
      // Older heads have no flags byte and only the low byte of the value: 0x0123 is stored as 23.
      out.U8(r[4] & 0x7f).U8(r[6]);
    }
    if (!continuation)
      Words(r, 8, 4);
    if (IsAny(r, "all8", "ritt", "acct", "cres")) {
      Words(r, 16, 2);
      if (v >= 278)
        out.U16(W(r, 20));
      else
        out.U8(r[20]);
    } else if (IsAny(r, "all^", "rit^", "acc^", "cre^")) {
      Words(r, 8, 3);
      if (v < 278)
        out.U8(0);
      if (v >= 284)
        out.U16(W(r, 14));
    } else if (IsAny(r, "bowg", "brth", "pedl", "fing")) {
      out.U8(r[16]);
    } else if (IsAny(r, "tril", "rept", "dyna", "tri-", "rep-", "dyn-")) {
      out.U16(W(r, 16)).U8(r[18]);
    } else if (IsAny(r, "tupl", "beam")) {
      // The two words at 20 depend on the version, but the six bytes a "tupl" has at 24 are
      // written in every version.
      out.U16(W(r, 16)).U8(r[18]).U8(r[19]);
      if (v >= 280)
        Words(r, 20, 2);
      if (Is(r, "tupl"))
        Bytes(r, 24, 6);
    } else if (Is(r, "barl")) {
      Words(r, 18, 2);
      Bytes(r, 22, 4);
    } else if (Is(r, "stem")) {
      Bytes(r, 16, 6);
      if (v >= 273) {
        Bytes(r, 22, 6);
      } else {
        // Packs the top two bits of bytes 22 and 23 into bits 7 to 4 of one byte: 0x80 and 0xC0
        // give 0x80 | 0x30 = 0xB0. Bytes 26 and 25 follow in that order.
        out.U8((r[22] & 0xC0) | ((r[23] >> 2) & 0x30));
        out.U8(r[26]).U8(r[25]);
      }
    } else if (IsAny(r, "temp", "dyns", "repe", "clef")) {
      Bytes(r, 16, 2);
    } else if (IsAny(r, "text", "temk")) {
      Words(r, 16, 2);
    } else if (Is(r, "bea~")) {
      out.U16(W(r, 8)).U8(r[10]).U8(r[11]);
    } else if (Is(r, "tup~")) {
      out.U16(W(r, 8));
      Bytes(r, 10, 6);
    } else if (Is(r, "not~")) {
      Bytes(r, 8, 6);
      // Byte 14, the velocity in use, is not written; the stored velocity in byte 15 is, from
      // version 274.
      if (v >= 274)
        out.U8(r[15]).U8(r[17]);
    } else if (IsAny(r, "vrte", "grcn")) {
      // File order differs from memory here: the long at 18 comes before bytes 16 and 17.
      out.U32(kv::LoadU32LE(r, 18)).U8(r[16]).U8(r[17]);
      // The chord's text handle; the pool is written with the staff.
      if (v >= 266)
        out.U16(Is(r, "vrte") ? W(r, 22) : 0);
    } else if (Is(r, "tmsg")) {
      out.U16(W(r, 16)).U8(r[18]).U8(r[19]);
    } else if (Is(r, "kysg")) {
      out.U16(W(r, 16));
      Bytes(r, 18, 5);
    } else if (Is(r, "guch")) {
      Bytes(r, 16, 2);
      Field(r + 18, 4);
      Field(r + 22, 6);
      Field(r + 28, 10);
      Bytes(r, 38, 2);
      // The high four bits of byte 38 give the word count: 0x35 writes three words. The greatest
      // count, 15, ends at byte 70, inside the 72-byte record.
      Words(r, 40, r[38] >> 4);
    } else if (Is(r, "pedd")) {
      out.U16(W(r, 16));
      if (v >= 275)
        out.U16(W(r, 18));
      else
        out.U8(r[18]);
      out.U8(r[20]);
    } else if (Is(r, "ped^")) {
      if (v >= 275) {
        Words(r, 8, 3);
        out.U8(r[14]);
      } else {
        // Before version 275 the word at 8 comes last and byte 12 is stored without byte 13.
        out.U16(W(r, 10)).U8(r[12]).U8(r[14]).U16(W(r, 8));
      }
    } else if (IsAny(r, "slur", "slu-", "tieb", "tie-")) {
      out.U16(W(r, 16)).U8(r[18]);
      Words(r, 20, 8);
      Words(r, 36, 2);
    } else if (!IsAny(r, "sbeg", "send", "stdr")) {
      // A kind the format has no body for: its bytes as they are.
      int head = continuation ? 8 : 16;
      // Without this test a length below the head size would turn into a huge unsigned count in
      // the copy. A continuation of length 12 copies four bytes.
      if (r[4] < head)
        throw DamagedTree{};
      out.Raw(r + head, size_t(r[4] - head));
    }
  }
};

}  // namespace

std::vector<uint8_t> WriteVav(ScoreBuffer* score, const VavWriteOptions& options)
{
  if (!score)
    return {};
  Writer writer(options.version);
  try {
    writer.Score(score, options);
  } catch (const DamagedTree&) {
    // Whatever was appended before the damage was found is discarded with the writer.
    return {};
  }
  return std::move(writer.out.bytes);
}

bool WriteVavFile(const std::string& path, ScoreBuffer* score, const VavWriteOptions& options)
{
  std::vector<uint8_t> bytes = WriteVav(score, options);
  // The image is checked before the file is opened, because opening truncates whatever is at path.
  if (bytes.empty())
    return false;
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}

bool SaveVavFile(const CScoreSession& session, const std::filesystem::path& path, std::string* error)
{
  // Only the styles are set, so version and magic keep their defaults.
  std::vector<uint8_t> bytes = WriteVav(session.m_pScore, {.styles = &session.m_Styles});
  if (bytes.empty()) {
    if (error)
      *error = "The score's data is damaged; nothing was written.";
    return false;
  }
  return kv::ReplaceFile(path, bytes, error);
}
