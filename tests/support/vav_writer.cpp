/*
 * Writes a score as file bytes, turning the little-endian fields of the blocks into big-endian
 * ones. One Writer goes down from score to part, page, system, staff and record, adding to a
 * single buffer, so the order of the statements is the file layout. Each level writes its count
 * before its children, whose blocks are looked up by id. The version decides which fields appear
 * and how wide they are, and it must stay the same for the whole run.
 */
#include "support/vav_writer.h"

#include <cstring>
#include <fstream>

#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/store_blocks.h"
#include "score/text_style_table.h"

namespace kvtest {

VavBytes& VavBytes::U8(int v)
{
  bytes.push_back(uint8_t(v));
  return *this;
}
// The high byte comes first: version 264 is 0x0108 and becomes 01 08. Higher bits are dropped.
VavBytes& VavBytes::U16(int v)
{
  bytes.push_back(uint8_t(v >> 8));
  bytes.push_back(uint8_t(v));
  return *this;
}
VavBytes& VavBytes::U32(uint32_t v)
{
  U16(int(v >> 16));
  return U16(int(v & 0xffff));
}
// Takes exactly four bytes, with no length and no terminator.
VavBytes& VavBytes::Tag(const char* tag)
{
  return Raw(reinterpret_cast<const uint8_t*>(tag), 4);
}
VavBytes& VavBytes::Raw(const uint8_t* p, size_t n)
{
  bytes.insert(bytes.end(), p, p + n);
  return *this;
}
// The length goes before the text as a word and there is no terminator: "Vln." becomes 00 04 and
// four letters.
VavBytes& VavBytes::Str(const std::string& text)
{
  U16(int(text.size()));
  return Raw(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

namespace {

// Offsets are those of the in-memory blocks (store_blocks.h) and records.
class Writer {
 public:
  explicit Writer(int version) : v(version) {}

  int v;
  VavBytes out;

  uint8_t* Data(kv::BlockId id) { return kv::BlockTable::Global().Data(id); }
  static int W(const uint8_t* p, int off) { return kv::LoadU16LE(p, size_t(off)); }

  // The text ends at the first zero or after n bytes, so a field filled to its end needs no
  // terminator.
  void Field(const uint8_t* p, int n)
  {
    out.Str(
        std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size_t(n))));
  }
  void Words(const uint8_t* p, int off, int n)
  {
    for (int i = 0; i < n; ++i) out.U16(W(p, off + 2 * i));
  }
  void Bytes(const uint8_t* p, int off, int n)
  {
    for (int i = 0; i < n; ++i) out.U8(p[off + i]);
  }
  // A descriptor has 12 words in memory. The first, which marks it present, is left out of the
  // file.
  void Descriptor(const uint8_t* d) { Words(d, 2, 11); }

  void StaffList(const uint8_t* list)
  {
    // A null list is written as three zero words and no entries.
    int n = list ? W(list, 6) : 0;
    out.U16(list ? W(list, 2) : 0).U16(list ? W(list, 4) : 0).U16(n);
    for (int i = 0; i < n; ++i) {
      const uint8_t* e = list + 8 + 12 * i;
      Bytes(e, 1, 7);
      if (v < 273)
        out.U32(0);
      out.U16(W(e, 8));
      // The entry's first byte was skipped above and travels as the top bit here: a set byte and
      // the value 5 give 0x8005.
      out.U16((e[0] ? 0x8000 : 0) | (W(e, 10) & 0x7fff));
    }
  }

  void Score(ScoreBuffer* score, const VavWriteOptions& options)
  {
    const uint8_t* s = reinterpret_cast<const uint8_t*>(score);
    out.Tag(options.magic2 ? "VAV2" : "VAV ").U16(v);
    if (v >= 267) {
      // Without styles the count is 0 and no entries follow.
      std::vector<uint8_t> raw = options.styles ? options.styles->SaveRaw() : std::vector<uint8_t>();
      out.U16(int(raw.size() / TextStyleEntry::kSize)).Raw(raw.data(), raw.size());
    }
    int types = W(s, 0);
    out.U16(types);
    // Entries are 6 bytes apart in memory, but only their first two words are written.
    for (int i = 0; i < types; ++i) Words(s, 2 + 6 * i, 2);
    int instruments = W(s, 50);
    out.U16(instruments).U16(W(s, 52));
    for (int i = 0; i < instruments; ++i) {
      // The table starts at 50 with 8 bytes of head, of which bytes 4 to 7 are not written.
      const uint8_t* e = s + 58 + 52 * i;
      // Byte 48 is folded into the top bit, as in the staff list entries.
      out.U16((e[48] ? 0x8000 : 0) | (W(e, 0) & 0x7fff));
      Field(e + 2, 26);
      Field(e + 28, 12);
      out.U16(W(e, 40));
      if (v < 276)
        out.U32(0);
      out.U16(W(e, 42)).U32(kv::LoadU32LE(e, 44));
    }
    Descriptor(s + ScoreView::kDescriptor);
    // Before 276 an empty staff list stands here, and one stands in each part as well.
    if (v < 276)
      StaffList(nullptr);
    int parts = W(s, ScoreView::kPartCount);
    // Only the count goes here. The parts themselves come after all the score's own fields.
    out.U16(parts);
    Field(s + ScoreView::kTitle, 48);
    Field(s + ScoreView::kSubtitle, 48);
    if (v >= 286)
      out.U16(W(s, ScoreView::kMeasureOffset));
    out.U16(W(s, ScoreView::kTempo));
    if (v >= 265)
      out.U16(W(s, ScoreView::kTempoBeat));
    if (v >= 271) {
      int size = W(s, ScoreView::kTempoListSize);
      out.U16(size);
      // The block is looked up only for a size above zero, so a score without a list needs no
      // valid id.
      if (size > 0)
        out.Raw(Data(kv::LoadU32LE(s, ScoreView::kTempoList)), size_t(size));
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
    for (int i = 0; i < parts; ++i) Part(Data(kv::LoadU32LE(s, ScoreView::kParts + 4 * i)));
  }

  void Part(const uint8_t* p)
  {
    Bytes(p, 0, 4);
    Descriptor(p + 4);
    if (v < 276)
      StaffList(nullptr);
    // The table follows 4 bytes and the 24-byte descriptor.
    const uint8_t* table = p + 28;
    StaffList(table);
    int staves = W(table, 6);
    for (int k = 0; k < staves; ++k) {
      // There is one name slot for each list entry. The slots start at 392, after room for 32
      // entries, however many are in use.
      const uint8_t* slot = table + 392 + 146 * k;
      if (v >= 276)
        out.U16(W(slot, 0));
      Field(slot + 2, 128);
      Field(slot + 130, 16);
    }
    if (v >= 276)
      Bytes(table, 5064, 1280);
    if (v >= 282) {
      out.U16(W(p, 6372));
      out.U8(p[6374]);
    }
    if (v >= 283)
      out.U8(p[6375]);
    Field(p + 6376, 128);
    Field(p + 6504, 16);
    int pages = W(p, 6520);
    out.U16(pages);
    for (int i = 0; i < pages; ++i) Page(Data(kv::LoadU32LE(p, 6522 + 4 * i)));
  }

  void Page(const uint8_t* p)
  {
    Bytes(p, 0, 2);
    Descriptor(p + 2);
    Field(p + 26, 256);
    out.U16(W(p, 282));
    int systems = W(p, 284);
    out.U16(systems);
    for (int i = 0; i < systems; ++i) System(Data(kv::LoadU32LE(p, 286 + 4 * i)));
  }

  void System(const uint8_t* p)
  {
    Bytes(p, 0, 2);
    // A system holds only the 392 bytes of head and entries, so no names follow its list.
    StaffList(p + 2);
    Words(p, 394, 4);
    int staves = W(p, 402);
    out.U16(staves);
    for (int i = 0; i < staves; ++i) Staff(Data(kv::LoadU32LE(p, 404 + 4 * i)));
  }

  void Staff(const uint8_t* p)
  {
    Bytes(p, 0, 2);
    Words(p, 8, 4);
    if (v >= 279)
      out.U16(W(p, 16));
    Words(p, 18, 2);
    int size = W(p, 34), free = W(p, 36), used = W(p, 38), pool = W(p, 42);
    // Old staves had no pool: its bytes count as free.
    out.U16(size).U16(v >= 266 ? free : free + pool).U16(used).U16(W(p, 40));
    // These three versions have an extra word here, written as zero.
    if (v >= 270 && v <= 272)
      out.U16(0);
    if (v >= 266)
      out.U16(pool);
    for (int pos = 0; pos < used;) {
      const uint8_t* r = p + 44 + pos;
      Record(r);
      // The step is the length in memory, not the number of bytes written, and it must not be zero
      // or the loop would not end.
      pos += r[4];
    }
    // The pool is the last part of the block, so it is found by counting back from the size.
    if (v >= 266)
      out.Raw(p + size - pool, size_t(pool));
  }

  static bool Is(const uint8_t* r, const char* tag) { return std::memcmp(r, tag, 4) == 0; }
  template <typename... T>
  static bool IsAny(const uint8_t* r, T... tags)
  {
    return (Is(r, tags) || ...);
  }

  // Writes the tag, a head that depends on the version, the box unless it is a continuation, and
  // then the fields of the kind. The length byte is the one from memory, so for older versions it
  // can exceed the bytes written: a "stem" says 28 but takes 23 in version 272.
  void Record(const uint8_t* r)
  {
    bool continuation = r[3] == '~' || r[3] == '^';
    out.Raw(r, 4);
    if (v >= 285) {
      out.U8(r[4]).U8(r[5]).U16(W(r, 6));
    } else {
      // The older head has seven bits of length, the low byte of the anchor and no flags.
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
      // Continuations have no box, so their own fields start at offset 8.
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
      out.U16(W(r, 16)).U8(r[18]).U8(r[19]);
      if (v >= 280)
        Words(r, 20, 2);
      // Both kinds share the fields above, and only "tupl" has six more bytes.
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
        // The top two bits of byte 22 stay in place and those of byte 23 move down to bits 5 and
        // 4: C0 and 80 give E0.
        out.U8((r[22] & 0xC0) | ((r[23] >> 2) & 0x30));
        // Byte 26 comes before byte 25 in this older layout.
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
      // Bytes 14 and 16 are left out in all versions.
      if (v >= 274)
        out.U8(r[15]).U8(r[17]);
    } else if (IsAny(r, "vrte", "grcn")) {
      // The long value at offset 18 goes ahead of the two bytes that precede it in memory.
      out.U32(kv::LoadU32LE(r, 18)).U8(r[16]).U8(r[17]);
      if (v >= 266)
        out.U16(0);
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
      // The high half of byte 38 says how many words follow, so 0x32 writes three.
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
        // The older layout puts the word at offset 8 last and keeps one byte of the word at 12.
        // The sample's values come out as 62, 80, 2, 61.
        out.U16(W(r, 10)).U8(r[12]).U8(r[14]).U16(W(r, 8));
      }
    } else if (IsAny(r, "slur", "slu-", "tieb", "tie-")) {
      out.U16(W(r, 16)).U8(r[18]);
      Words(r, 20, 8);
      Words(r, 36, 2);
    } else if (!IsAny(r, "sbeg", "send", "stdr")) {
      // A kind the format has no body for: its bytes as they are.
      int head = continuation ? 8 : 16;
      // What is left after the 8 or 16 bytes already covered, so the record must be at least that
      // long.
      out.Raw(r + head, size_t(r[4] - head));
    }
  }
};

}  // namespace

std::vector<uint8_t> WriteVav(ScoreBuffer* score, const VavWriteOptions& options)
{
  Writer writer(options.version);
  writer.Score(score, options);
  return std::move(writer.out.bytes);
}

bool WriteVavFile(const std::string& path, ScoreBuffer* score, const VavWriteOptions& options)
{
  std::vector<uint8_t> bytes = WriteVav(score, options);
  // Binary mode keeps line-end bytes in the data from being translated on platforms that do so.
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // If the file could not be opened the write fails too, so this one test covers both.
  return bool(file);
}

}  // namespace kvtest
