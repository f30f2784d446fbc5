/*
 * Parses a big-endian RIFF form into flat tables of pages, systems and staves, and reads chunk
 * fields, tags and strings from the buffer on request. Load checks the form header on disk and
 * passes the bytes to LoadBytes, whose steps run in a fixed order because later ones use what
 * earlier ones stored. Chunks are remembered as offsets into m_buffer and tags as spans over it,
 * so both go stale when the buffer is replaced. Finding tags depends on the chunk length table
 * from the setup section. When the headers lack geometry, staff rectangles are worked out from the
 * time slices, and page sizes are adjusted last.
 */
#include "niff/niff_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStrSizeMismatch = 57360;
constexpr uint32_t kStrBadSetup = 57361;
constexpr uint32_t kStrBadData = 57362;
constexpr uint32_t kStrBadVersion = 57363;
constexpr uint32_t kStrNoGraphics = 57364;
constexpr uint32_t kStrNotNiff = 57365;
constexpr uint32_t kStrCannotOpen = 57375;
constexpr uint32_t kStrNoMemory = 57366;
constexpr uint32_t kStrUnknown = 57369;

constexpr uint32_t kList = NiffId("LIST");

// The position in this table is the value NiffChunkIndex returns, so "pghd" is 1 and "sthd" is 3.
// Reordering or inserting entries changes the result for callers. Slot 0 is reserved for unknown
// ids.
constexpr std::array<uint32_t, 41> kChunkIds = {
    0,
    NiffId("pghd"), NiffId("syhd"), NiffId("sthd"), NiffId("barl"), NiffId("clef"), NiffId("time"),
    NiffId("keys"), NiffId("stem"), NiffId("note"), NiffId("tmsl"), NiffId("rest"), NiffId("beam"),
    NiffId("slur"), NiffId("tie "), NiffId("acdl"), NiffId("augd"), NiffId("artc"), NiffId("ornm"),
    NiffId("rept"), NiffId("dynm"), NiffId("hrpn"), NiffId("tmlo"), NiffId("tupl"), NiffId("arpg"),
    NiffId("fing"), NiffId("glis"), NiffId("gttb"), NiffId("port"), NiffId("chrd"), NiffId("figb"),
    NiffId("pren"), NiffId("pdlo"), NiffId("text"), NiffId("tmpo"), NiffId("altg"), NiffId("pdlp"),
    NiffId("lyrc"), NiffId("octv"), NiffId("gtgr"), NiffId("user"),
};

// The order matches consecutive string resources: GetFileInfo adds the position here to 57382 to
// find the label, so ICOP at position 1 takes string 57383.
constexpr std::array<uint32_t, 8> kInfoIds = {NiffId("IART"), NiffId("ICOP"), NiffId("IENG"), NiffId("IGNR"),
                                              NiffId("INAM"), NiffId("ISFT"), NiffId("ISRF"), NiffId("ITCH")};

// Needs four readable bytes at p. Each byte is widened before its shift, so a top byte of 0x80 or
// more does not shift into a sign bit.
uint32_t Be32(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Chunk and tag data take an even number of bytes in the file while their stored size leaves out
// the pad byte: 5 becomes 6, 6 stays 6.
uint64_t Padded(uint64_t size)
{
  return size + (size & 1);
}

std::string ToText(int64_t value)
{
  return std::to_string(value);
}

// "%u"-style texts of the string table.
std::string FormatUnsigned(uint32_t id, int64_t value)
{
  std::string text(kv::LoadString(id));
  const size_t at = text.find("%u");
  // A text without the placeholder comes back as loaded, and just the first placeholder is
  // replaced.
  if (at != std::string::npos)
    text.replace(at, 2, ToText(value));
  return text;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

int NiffChunkIndex(uint32_t id)
{
  for (size_t i = 1; i < kChunkIds.size(); ++i)
    if (kChunkIds[i] == id)
      return int(i);
  return 0;
}

// The index counts 16-bit values, not bytes: index 1 reads data bytes 2 and 3. Bytes FF FE give
// -2. A value that is not completely inside the tag's data gives nullopt.
std::optional<int16_t> NiffTag::I16(int i) const
{
  const size_t at = size_t(i) * 2;
  if (i < 0 || at + 2 > data.size())
    return std::nullopt;
  return int16_t(uint16_t(data[at] << 8 | data[at + 1]));
}

std::optional<uint8_t> NiffTag::U8(int i) const
{
  if (i < 0 || size_t(i) >= data.size())
    return std::nullopt;
  return data[size_t(i)];
}

// Tests the 12-byte form header and returns the bytes the form occupies, or 0 with the reason in
// code. The span may be just the start of the file, since the length is compared with fileSize;
// Load passes 13 bytes and LoadBytes the whole buffer.
uint64_t CNiffReader::CheckNiffForm(std::span<const uint8_t> head, uint64_t fileSize, int& code)
{
  code = kNiffNotNiff;
  if (head.size() <= 12 || std::memcmp(head.data(), "RIFX", 4) != 0 || std::memcmp(head.data() + 8, "NIFF", 4) != 0)
    return 0;
  const uint64_t size = Be32(head.data() + 4);
  // The stored size excludes the first 8 bytes and may be odd: 101 is rounded to 102 and gives a
  // total of 110. The sum is done in 64 bits, so a size near the 32-bit limit does not wrap to a
  // small total.
  const uint64_t total = ((size + 1) & ~uint64_t(1)) + 8;
  code = kNiffSizeMismatch;
  // A file longer than the form is accepted and its tail ignored; a shorter one is refused. The
  // lower limit keeps room for the form header itself.
  if (fileSize < total || total < 12)
    return 0;
  code = kNiffOk;
  return total;
}

// Returns 0 once a message has been shown and 1 for a code that has none here. A bad version falls
// in the second group, because its message also needs the version text and Load shows it itself.
int CNiffReader::ReportError(int code, const std::string& path)
{
  uint32_t id = 0;
  kv::MessageIcon icon = kv::MessageIcon::Warning;
  switch (code) {
    case kNiffSizeMismatch: id = kStrSizeMismatch; break;
    case kNiffNotNiff: id = kStrNotNiff; break;
    case kNiffNoMemory: id = kStrNoMemory; icon = kv::MessageIcon::Error; break;
    case kNiffBadSetup: id = kStrBadSetup; break;
    case kNiffBadData: id = kStrBadData; break;
    case kNiffNoGraphics: id = kStrNoGraphics; icon = kv::MessageIcon::Information; break;
    default: return 1;
  }
  kv::ShowMessage(kv::FormatString(id, {path}), {}, icon);
  return 0;
}

// Returns 1 when the file is loaded and 0 after showing a message. The header is examined before
// the buffer is allocated, so a wrong file type or an excessive stored size is refused without
// reserving memory for it.
int CNiffReader::Load(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // The file system's reason (missing, no permission, a folder), not a
    // verdict on contents that were never read.
    const int error = errno;
    // A stream failure may leave errno at 0, in which case EIO stands in so that the message still
    // gives a reason.
    kv::ShowMessage(kv::FormatString(kStrCannotOpen, {path, std::strerror(error != 0 ? error : EIO)}), {},
                    kv::MessageIcon::Warning);
    return 0;
  }
  in.seekg(0, std::ios::end);
  // tellg gives -1 when the seek failed; clamping turns that into size 0 instead of a huge
  // unsigned number, and the form check then refuses the file.
  const auto fileSize = static_cast<uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  in.seekg(0);
  std::array<uint8_t, 13> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  int code = kNiffOk;
  const uint64_t total = CheckNiffForm(std::span(head.data(), size_t(in.gcount())), fileSize, code);
  if (code == kNiffOk && total > kMaxFormSize)
    code = kNiffNoMemory;
  if (code != kNiffOk) {
    ReportError(code, path);
    return 0;
  }
  std::vector<uint8_t> bytes(total);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(total));
  // The size was measured earlier, so a read that fails or stops short is still possible and is
  // reported as a size mismatch.
  if (uint64_t(in.gcount()) != total) {
    ReportError(kNiffSizeMismatch, path);
    return 0;
  }
  code = LoadBytes(std::move(bytes));
  if (code == kNiffBadVersion) {
    kv::ShowMessage(kv::FormatString(kStrBadVersion, {path, m_versionText.substr(0, 7)}), {},
                    kv::MessageIcon::Information);
    return 0;
  }
  if (code != kNiffOk) {
    ReportError(code, path);
    return 0;
  }
  return 1;
}

// Takes over the bytes and returns a status code without showing a message. The form is checked
// again because this can be called without Load.
int CNiffReader::LoadBytes(std::vector<uint8_t> bytes)
{
  int code = kNiffOk;
  const uint64_t total = CheckNiffForm(bytes, bytes.size(), code);
  if (code != kNiffOk)
    return code;
  if (total > kMaxFormSize)
    return kNiffNoMemory;
  // Drops bytes behind the form, so the buffer size equals m_total and later bounds checks against
  // either agree.
  bytes.resize(total);
  m_buffer = std::move(bytes);
  m_total = total;
  // Setup comes first because it finds the info chunk that the version and units steps read, the
  // length table that tag lookup needs, and the end of the setup list where the data list begins.
  // The header step walks the tables the data step fills. The first failing step ends the load and
  // leaves what was stored before it, including the version text that Load prints.
  for (auto step : {&CNiffReader::ReadSetupSection, &CNiffReader::CheckVersion, &CNiffReader::ReadUnits,
                    &CNiffReader::ReadDataSection, &CNiffReader::ReadHeaders}) {
    code = (this->*step)();
    if (code != kNiffOk)
      return code;
  }
  // Compares page sizes with system rectangles, so it has to wait until ReadHeaders has set both.
  FixPageRects();
  return kNiffOk;
}

// Reads the 8-byte chunk header at offset and accepts the chunk when its data also ends by end. An
// oversized chunk gives nullopt instead of being cut, so callers holding a chunk from here can
// read its stated size.
std::optional<NiffChunk> CNiffReader::ChunkAt(uint64_t offset, uint64_t end) const
{
  end = std::min<uint64_t>(end, m_buffer.size());
  if (offset + 8 > end)
    return std::nullopt;
  NiffChunk c;
  c.start = offset;
  c.id = Be32(&m_buffer[offset]);
  c.size = Be32(&m_buffer[offset + 4]);
  if (c.End() > end)
    return std::nullopt;
  if (c.id == kList && c.size >= 4)
    c.listType = Be32(&m_buffer[offset + 8]);
  return c;
}

// Passing null gives the first member, which starts after the 4-byte list type. Otherwise the next
// start comes from the previous size: a member at 100 with size 5 is followed at 100 + 8 + 6 =
// 114. A damaged member gives nullopt just like the end of the list, so a walk stops there and
// keeps the members before it.
std::optional<NiffChunk> CNiffReader::NextListMember(const NiffChunk& list, const NiffChunk* previous) const
{
  if (list.id != kList || list.size < 4)
    return std::nullopt;
  const uint64_t at = previous ? previous->start + 8 + Padded(previous->size) : list.Data() + 4;
  if (at >= list.End())
    return std::nullopt;
  return ChunkAt(at, list.End());
}

std::vector<NiffChunk> CNiffReader::ListMembers(const NiffChunk& list) const
{
  std::vector<NiffChunk> members;
  for (auto m = NextListMember(list, nullptr); m; m = NextListMember(list, &*m)) members.push_back(*m);
  return members;
}

// The first member is the staff header, so it is removed and the rest stay in file order.
// ReadHeaders is what enforces that this member really is "sthd".
std::vector<NiffChunk> CNiffReader::StaffObjects(const NiffStaffEntry& staff) const
{
  std::vector<NiffChunk> objects = ListMembers(staff.chunk);
  if (!objects.empty())
    objects.erase(objects.begin());
  return objects;
}

// Searches the 8-byte entries of the length table, id then signed length, and returns the entry's
// index or -1. The first entry wins on duplicates. A found entry may still hold a negative length,
// so callers must test both results.
int CNiffReader::LookupChunkLength(uint32_t id, int64_t& length) const
{
  length = -1;
  if (!m_clt)
    return -1;
  const int count = int(m_clt->size / 8);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = &m_buffer[m_clt->Data() + uint64_t(i) * 8];
    if (Be32(e) == id) {
      length = int32_t(Be32(e + 4));
      return i;
    }
  }
  return -1;
}

// Tags follow the fixed part of a chunk, whose length the file's own table gives. Without an
// entry, or with a negative length, the start of the tags is unknown and the result is empty. The
// tags point into m_buffer instead of copying from it.
std::vector<NiffTag> CNiffReader::Tags(const NiffChunk& chunk) const
{
  std::vector<NiffTag> tags;
  int64_t fixed = -1;
  if (LookupChunkLength(chunk.id, fixed) < 0 || fixed < 0)
    return tags;
  for (uint64_t at = chunk.Data() + uint64_t(fixed); at + 2 <= chunk.End();) {
    const int id = m_buffer[at];
    const uint64_t length = m_buffer[at + 1];
    // A tag running past its chunk is not there.
    if (at + 2 + length > chunk.End())
      break;
    tags.push_back({id, std::span(m_buffer.data() + at + 2, size_t(length))});
    // Steps over the id byte, the length byte and the padded data: a tag with 1 data byte takes 2
    // + 2 = 4 bytes.
    at += 2 + Padded(length);
  }
  return tags;
}

// Returns the first match when a tag is repeated. The tag list is rebuilt on each call.
std::optional<NiffTag> CNiffReader::FindTag(const NiffChunk& chunk, int tag) const
{
  for (const NiffTag& t : Tags(chunk))
    if (t.id == tag)
      return t;
  return std::nullopt;
}

bool CNiffReader::GetPlacement(const NiffChunk& chunk, int& x, int& y) const
{
  x = y = 0;
  const auto tag = FindTag(chunk, kTagPlacement);
  // If the second value fits, the first does too, so one test covers both dereferences below. On
  // failure x and y stay 0.
  if (!tag || !tag->I16(1))
    return false;
  x = *tag->I16(0);
  y = *tag->I16(1);
  return true;
}

// The other typed reads go through this test. Offsets count from the chunk's data, and the 64-bit
// sum cannot wrap for the int offsets passed here.
bool CNiffReader::Fits(uint64_t offset, uint64_t length, const NiffChunk& chunk) const
{
  return chunk.Data() + offset + length <= chunk.End() && chunk.End() <= m_buffer.size();
}

std::optional<uint8_t> CNiffReader::U8(const NiffChunk& chunk, int offset) const
{
  if (offset < 0 || !Fits(uint64_t(offset), 1, chunk))
    return std::nullopt;
  return m_buffer[chunk.Data() + uint64_t(offset)];
}

std::optional<int8_t> CNiffReader::I8(const NiffChunk& chunk, int offset) const
{
  const auto v = U8(chunk, offset);
  return v ? std::optional<int8_t>(int8_t(*v)) : std::nullopt;
}

std::optional<int16_t> CNiffReader::I16(const NiffChunk& chunk, int offset) const
{
  if (offset < 0 || !Fits(uint64_t(offset), 2, chunk))
    return std::nullopt;
  const uint8_t* p = &m_buffer[chunk.Data() + uint64_t(offset)];
  return int16_t(uint16_t(p[0] << 8 | p[1]));
}

std::optional<int32_t> CNiffReader::I32(const NiffChunk& chunk, int offset) const
{
  if (offset < 0 || !Fits(uint64_t(offset), 4, chunk))
    return std::nullopt;
  return int32_t(Be32(&m_buffer[chunk.Data() + uint64_t(offset)]));
}

// The width of a string reference depends on the form of the part chunk that ReadSetupSection
// detected. The 16-bit form is sign-extended, so a stored FFFF becomes -1, which GetString answers
// with an empty string.
std::optional<int32_t> CNiffReader::StringRef(const NiffChunk& chunk, int offset) const
{
  if (m_partForm32)
    return I32(chunk, offset);
  const auto v = I16(chunk, offset);
  return v ? std::optional<int32_t>(*v) : std::nullopt;
}

// The reference is a byte offset into the string table. The text ends at the first zero byte or at
// the end of the table, so a missing terminator does not run into the next chunk.
std::string CNiffReader::GetString(int64_t reference) const
{
  if (!m_stbl || reference < 0 || uint64_t(reference) >= m_stbl->size)
    return {};
  const uint8_t* begin = m_buffer.data() + m_stbl->Data() + uint64_t(reference);
  const uint8_t* end = m_buffer.data() + m_stbl->End();
  const uint8_t* nul = std::find(begin, end, uint8_t(0));
  return std::string(reinterpret_cast<const char*>(begin), size_t(nul - begin));
}

std::vector<std::pair<uint32_t, std::string>> CNiffReader::InfoTexts() const
{
  std::vector<std::pair<uint32_t, std::string>> texts;
  if (!m_info)
    return texts;
  for (const NiffChunk& m : ListMembers(*m_info)) {
    const uint8_t* begin = m_buffer.data() + m.Data();
    const uint8_t* end = begin + m.size;
    texts.emplace_back(m.id, std::string(reinterpret_cast<const char*>(begin),
                                         size_t(std::find(begin, end, uint8_t(0)) - begin)));
  }
  return texts;
}

int CNiffReader::ReadSetupSection()
{
  // The setup list starts right behind the 12-byte form header.
  m_setup = ChunkAt(12, m_total);
  if (!m_setup || !m_setup->IsList(NiffId("setp")))
    return kNiffBadSetup;
  // Members may come in any order, and a repeated single chunk replaces the earlier one. Parts and
  // fonts are appended, so their file order becomes their index.
  for (const NiffChunk& m : ListMembers(*m_setup)) {
    if (m.id == NiffId("nnfo"))
      m_nnfo = m;
    else if (m.id == NiffId("clt "))
      m_clt = m;
    else if (m.id == NiffId("stbl"))
      m_stbl = m;
    else if (m.IsList(NiffId("prts")))
      for (const NiffChunk& p : ListMembers(m)) {
        if (p.id == NiffId("part"))
          m_parts.push_back(p);
      }
    else if (m.IsList(NiffId("fnts")))
      for (const NiffChunk& f : ListMembers(m)) {
        if (f.id == NiffId("fntd"))
          m_fonts.push_back(f);
      }
    else if (m.IsList(NiffId("INFO")))
      m_info = m;
  }
  // The 14 bytes of the info chunk hold the version text at 0 to 7, program type at 8, units code
  // at 9, units value at 10 and tick resolution at 12. CheckVersion and ReadUnits read them
  // without testing again, so this minimum must not be lowered.
  if (!m_nnfo || m_nnfo->size < 14 || !m_clt || m_clt->size / 8 == 0 || m_parts.empty())
    return kNiffBadSetup;
  int64_t partLength = -1;
  // A fixed part length of 14 marks the form with 32-bit string references; other lengths, or no
  // table entry, mean 16-bit ones.
  m_partForm32 = LookupChunkLength(NiffId("part"), partLength) >= 0 && partLength == 14;
  static constexpr std::string_view kCompatibleSoftware = "ALMERIN's TEMBRALO";
  // Compares just the beginning of the software text, so a version number behind it does not
  // matter. The flag makes ReadHeaders stretch staves to their system's right edge.
  for (const auto& [id, text] : InfoTexts())
    if (id == NiffId("ISFT") && text.compare(0, kCompatibleSoftware.size(), kCompatibleSoftware) == 0)
      m_compatibility = true;
  return kNiffOk;
}

int CNiffReader::CheckVersion()
{
  const uint8_t* v = &m_buffer[m_nnfo->Data()];
  // The text need not be zero-terminated: without a zero, the full 8 bytes are taken.
  m_versionText.assign(reinterpret_cast<const char*>(v), size_t(std::find(v, v + 8, uint8_t(0)) - v));
  for (int i = 0; i < 2; ++i)
    if (EqualNoCase(m_versionText, i == 0 ? "6a" : "6b")) {
      m_versionIndex = i;
      return kNiffOk;
    }
  return kNiffBadVersion;
}

int CNiffReader::ReadUnits()
{
  m_unitsCode = *I8(*m_nnfo, 9);
  if (m_unitsCode < 0 || m_unitsCode > 3)
    return kNiffNoGraphics;
  m_unitsValue = *I16(*m_nnfo, 10);
  if (m_unitsValue < 0)
    return kNiffNoGraphics;
  // A value of 0 means the default for the units code. The defaults for codes 1 and 2 describe the
  // same resolution, since 300 per inch is about 118 per centimetre. Code 0 has no default and is
  // refused here, though it passes with a positive value.
  if (m_unitsValue == 0) {
    static constexpr int kDefaults[4] = {0, 300, 118, 1};
    m_unitsValue = kDefaults[m_unitsCode];
    if (m_unitsValue == 0)
      return kNiffNoGraphics;
  }
  return kNiffOk;
}

int CNiffReader::ReadDataSection()
{
  // The data list must directly follow the setup list, after its pad byte if the setup size is
  // odd.
  const auto data = ChunkAt(m_setup->start + 8 + Padded(m_setup->size), m_total);
  if (!data || !data->IsList(NiffId("data")))
    return kNiffBadData;
  for (const NiffChunk& page : ListMembers(*data)) {
    if (!page.IsList(NiffId("page")))
      continue;
    NiffPageEntry p;
    p.chunk = page;
    // Systems and staves of the whole file share two flat tables, and an entry stores its first
    // child's index and a count. If page 0 has two systems of three staves, page 1 starts at
    // system 2 and staff 6.
    p.firstSystem = int(m_systems.size());
    for (const NiffChunk& system : ListMembers(page)) {
      if (!system.IsList(NiffId("syst")))
        continue;
      NiffSystemEntry s;
      s.chunk = system;
      s.page = int(m_pages.size());
      s.firstStaff = int(m_staves.size());
      for (const NiffChunk& staff : ListMembers(system)) {
        if (!staff.IsList(NiffId("staf")))
          continue;
        NiffStaffEntry t;
        t.chunk = staff;
        // The system is appended after its staves, so the current table size is already the index
        // it will get. The page index above works the same way.
        t.system = int(m_systems.size());
        // Part, line count and slot are optional tags of the staff's first member; the entry keeps
        // its initial values for those that are absent.
        if (const auto head = NextListMember(staff, nullptr)) {
          if (const auto tag = FindTag(*head, kTagPart); tag && tag->I16())
            t.partTag = *tag->I16();
          if (const auto tag = FindTag(*head, kTagLines); tag && tag->U8())
            t.lines = *tag->U8();
          if (const auto tag = FindTag(*head, kTagId); tag && tag->I16())
            t.slotTag = *tag->I16();
        }
        m_staves.push_back(t);
        ++s.staffCount;
      }
      m_systems.push_back(s);
      ++p.systemCount;
    }
    m_pages.push_back(p);
  }
  return kNiffOk;
}

// Sets page sizes, then staff rectangles, then system rectangles built from the staves. A page
// without its header or size fails the load, while a staff without placement or size switches to
// the computed layout.
int CNiffReader::ReadHeaders()
{
  bool fallback = false;
  for (NiffPageEntry& page : m_pages) {
    const auto head = NextListMember(page.chunk, nullptr);
    if (!head || head->id != NiffId("pghd"))
      return kNiffBadData;
    const auto width = FindTag(*head, kTagWidth), height = FindTag(*head, kTagHeight);
    if (!width || !width->I16() || !height || !height->I16())
      return kNiffNoGraphics;
    page.width = *width->I16();
    page.height = *height->I16();
  }
  for (NiffStaffEntry& staff : m_staves) {
    const auto head = NextListMember(staff.chunk, nullptr);
    if (!head || head->id != NiffId("sthd"))
      return kNiffBadData;
    int x = 0, y = 0;
    const auto width = FindTag(*head, kTagWidth), height = FindTag(*head, kTagHeight);
    if (!GetPlacement(*head, x, y) || !width || !width->I16() || !height || !height->I16()) {
      fallback = true;
      continue;
    }
    // The edges are inclusive: x 100 with width 1200 gives right 1299.
    staff.rect = {x, y, x + *width->I16() - 1, y + *height->I16() - 1};
  }
  // One incomplete staff header is enough to replace the rectangles of all staves, including those
  // already read, so that the two ways of placing staves are not mixed.
  if (fallback)
    if (const int code = LayoutFallback(); code != kNiffOk)
      return code;
  for (NiffSystemEntry& system : m_systems) {
    if (system.staffCount == 0)
      continue;
    const NiffStaffEntry* first = &m_staves[size_t(system.firstStaff)];
    // Top comes from the first staff and bottom from the last, which relies on the staves being
    // listed downwards. Left and right are widened over the staves below.
    system.rect = {first->rect.left, first->rect.top, first->rect.right,
                   m_staves[size_t(system.firstStaff + system.staffCount - 1)].rect.bottom};
    for (int i = 0; i < system.staffCount; ++i) {
      const NiffRect& r = first[i].rect;
      system.rect.left = std::min(system.rect.left, r.left);
      system.rect.right = std::max(system.rect.right, r.right);
    }
  }
  // Runs after the system rectangles are complete, because it copies their right edge back to the
  // staves.
  if (m_compatibility)
    for (NiffStaffEntry& staff : m_staves) staff.rect.right = m_systems[size_t(staff.system)].rect.right;
  return kNiffOk;
}

// Staff rectangles from the time slices when some staff header lacks its
// placement or size: widths from the measure-start slices, heights from
// their y, the staves spread evenly over the page.
int CNiffReader::LayoutFallback()
{
  for (const NiffPageEntry& page : m_pages) {
    if (page.systemCount == 0)
      return kNiffBadData;
    struct Size {
      int64_t width = 0, height = 0;
    };
    std::vector<Size> sizes;
    int systems = 0;
    for (int s = 0; s < page.systemCount; ++s) {
      const NiffSystemEntry& system = m_systems[size_t(page.firstSystem + s)];
      ++systems;
      for (int t = 0; t < system.staffCount; ++t) {
        // One running width for each possible bucket value. A measure start with a bucket tag
        // counts towards that bucket alone, one without it counts towards all. With x 300 untagged
        // and 400 and 500 in bucket 1, bucket 1 reaches 1200, the others stay at 300, and the
        // staff is 1200 wide.
        std::array<int64_t, 256> sums{};
        int64_t yTotal = 0, count = 0;
        for (const NiffChunk& c : StaffObjects(m_staves[size_t(system.firstStaff + t)])) {
          if (c.id == NiffId("tmsl")) {
            int x = 0, y = 0;
            // Tested before the slice type, so a slice of another type that lacks a placement also
            // fails the load.
            if (!GetPlacement(c, x, y))
              return kNiffNoGraphics;
            if (U8(c, 0) != 1)
              continue;
            const auto bucket = FindTag(c, kTagBucket);
            if (bucket && bucket->U8())
              sums[*bucket->U8()] += x;
            else
              for (int64_t& sum : sums) sum += x;
            yTotal += y;
            ++count;
          } else if (c.id == NiffId("stem") && (!FindTag(c, kTagHeight) || !FindTag(c, kTagDirection))) {
            return kNiffNoGraphics;
          }
        }
        if (count == 0)
          return kNiffBadData;
        sizes.push_back({std::max<int64_t>(0, *std::max_element(sums.begin(), sums.end())),
                         int64_t(double(yTotal) / double(count) + 0.5)});
      }
    }
    int64_t widest = 0, heights = 0;
    for (const Size& s : sizes) {
      widest = std::max(widest, s.width);
      heights += s.height;
    }
    const int64_t staves = int64_t(sizes.size());
    if (staves == 0 || widest > page.width || heights > page.height)
      return kNiffBadData;
    const int64_t margin = (page.width - widest) >> 1;
    // Counts the gaps to fill: one between neighbouring staves plus one extra between systems. Two
    // systems of two staves give 2 + 4 - 2 = 4. A page with a single staff has no gap and is
    // refused.
    const int64_t divisor = systems + staves - 2;
    if (divisor <= 0)
      return kNiffBadData;
    // The side margin is also kept at top and bottom. With page height 3000, margin 100, four
    // staves 200 high and 4 gaps, each gap is (3000 - 200 - 800) / 4 = 500, and the last staff
    // ends at 2900.
    const int64_t gap = int64_t(double(page.height - 2 * margin - heights) / double(divisor) + 0.5);
    if (gap < 1)
      return kNiffBadData;
    int64_t y = margin;
    size_t k = 0;
    for (int s = 0; s < page.systemCount; ++s) {
      const NiffSystemEntry& system = m_systems[size_t(page.firstSystem + s)];
      // k must visit the staves in the same order as the measuring pass, because sizes carries no
      // staff index.
      for (int t = 0; t < system.staffCount; ++t, ++k) {
        const Size& size = sizes[k];
        // Staves are aligned at the right margin, so a narrower one starts further right.
        const int64_t left = page.width - size.width - margin;
        m_staves[size_t(system.firstStaff + t)].rect = {int32_t(left), int32_t(y), int32_t(left + size.width),
                                                        int32_t(y + size.height)};
        y += size.height + gap;
      }
      y += gap;
    }
  }
  return kNiffOk;
}

// Handles pages whose systems do not fit the stated size. Unequal sides are taken as exchanged: a
// 2100 by 2970 page with a system reaching x 2800 becomes 2970 by 2100.
void CNiffReader::FixPageRects()
{
  for (NiffPageEntry& page : m_pages) {
    if (page.systemCount == 0)
      continue;
    NiffRect u = m_systems[size_t(page.firstSystem)].rect;
    for (int s = 1; s < page.systemCount; ++s) {
      const NiffRect& r = m_systems[size_t(page.firstSystem + s)].rect;
      u = {std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
           std::max(u.bottom, r.bottom)};
    }
    if (u.right >= 0 && u.right < page.width - 1 && u.bottom >= 0 && u.bottom < page.height - 1)
      continue;
    if (page.width != page.height) {
      std::swap(page.width, page.height);
    } else {
      const NiffSystemEntry& last = m_systems[size_t(page.firstSystem + page.systemCount - 1)];
      int32_t staffHeight = 0;
      if (last.staffCount > 0) {
        const NiffRect& r = m_staves[size_t(last.firstStaff + last.staffCount - 1)].rect;
        staffHeight = r.bottom - r.top;
      }
      // Exchanging equal sides would change nothing, so the height is set from the content with
      // two staff heights below it: bottom 2100 and a last staff 100 high give 2301.
      page.height = u.bottom + 2 * staffHeight + 1;
    }
  }
}

int CNiffReader::GetSystemCount(int page) const
{
  return page < 0 || page >= GetPageCount() ? -1 : m_pages[size_t(page)].systemCount;
}

int CNiffReader::GetStaffCount(int page, int system) const
{
  // A bad page makes GetSystemCount return -1, which is below any valid system index, so this test
  // catches both. GetStaffLineCount builds on this result in the same way.
  if (GetSystemCount(page) <= system || system < 0)
    return -1;
  return System(page, system).staffCount;
}

int CNiffReader::GetStaffLineCount(int page, int system, int staff) const
{
  if (GetStaffCount(page, system) <= staff || staff < 0)
    return -1;
  return Staff(page, system, staff).lines;
}

// The indexes are not checked, here or in Staff; callers must stay within the counts given by
// GetSystemCount and GetStaffCount.
const NiffSystemEntry& CNiffReader::System(int page, int system) const
{
  return m_systems[size_t(m_pages[size_t(page)].firstSystem + system)];
}

const NiffStaffEntry& CNiffReader::Staff(int page, int system, int staff) const
{
  return m_staves[size_t(System(page, system).firstStaff + staff)];
}

void CNiffReader::GetFileInfo(NIFFINFO& info) const
{
  info = {};
  info.version = m_versionText;
  const int type = m_nnfo ? I8(*m_nnfo, 8).value_or(0) : 0;
  // Types 1 to 6 use strings 57376 to 57381; other values show the unknown text.
  info.programType = std::string(kv::LoadString(type >= 1 && type <= 6 ? 57375 + uint32_t(type) : kStrUnknown));
  // The stored values, before a units value of 0 took its default.
  const int code = m_nnfo ? I8(*m_nnfo, 9).value_or(0) : 0;
  const int value = m_nnfo ? I16(*m_nnfo, 10).value_or(0) : 0;
  switch (code) {
    case 1: info.units = FormatUnsigned(57371, value); break;
    case 2: info.units = FormatUnsigned(57372, int64_t(value) * 100); break;
    case 3: info.units = FormatUnsigned(57373, value); break;
    default: info.units = std::string(kv::LoadString(kStrUnknown)); break;
  }
  const int ticks = m_nnfo ? I16(*m_nnfo, 12).value_or(0) : 0;
  // A resolution of -1 has a text of its own, so it is tested before the other values that are not
  // positive.
  info.midiResolution = ticks == -1 ? std::string(kv::LoadString(57370))
                        : ticks <= 0 ? std::string(kv::LoadString(kStrUnknown))
                                     : FormatUnsigned(57374, ticks);
  for (const auto& [id, text] : InfoTexts()) {
    const auto known = std::find(kInfoIds.begin(), kInfoIds.end(), id);
    // Unknown ids are skipped without using a slot, while a repeated known id takes another one.
    // The limit of 8 guards the label and text arrays.
    if (known == kInfoIds.end() || info.infoCount >= 8)
      continue;
    info.infoLabels[size_t(info.infoCount)] = kv::LoadString(57382 + uint32_t(known - kInfoIds.begin()));
    info.infoTexts[size_t(info.infoCount)] = text;
    ++info.infoCount;
  }
  info.pages = ToText(GetPageCount());
  info.systems = ToText(int64_t(m_systems.size()));
  info.staves = ToText(int64_t(m_staves.size()));
}
