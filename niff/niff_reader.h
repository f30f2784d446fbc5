// CNiffReader: one NIFF file (big-endian RIFX form of type "NIFF") loaded
// into memory and made navigable: the setup section (information, chunk
// length table, string table, parts, fonts, INFO texts), the version and
// units checks, and tables of the pages, systems and staves of the data
// section with their rectangles in NIFF units.
//
// Every size, offset and count comes from the file and is treated as
// hostile: offsets are 64-bit, every chunk, member and tag read is bounded
// by its parent and by the buffer, strings by their table, counts are int,
// and the form is refused above kMaxFormSize before anything is allocated.
// A chunk handed out is a position into the reader's buffer, which stays
// unchanged until the reader is destroyed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

/// Four-character id as stored, big-endian ("RIFX" is 0x52494658).
constexpr uint32_t NiffId(const char (&s)[5])
{
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

/// Load results; the negative ones have messages (except kNiffBadVersion,
/// which the loader reports itself).
enum NiffResult : int {
  kNiffOk = 0,
  kNiffSizeMismatch = -1,
  kNiffNotNiff = -2,
  kNiffNoMemory = -3,
  kNiffBadSetup = -4,
  kNiffBadData = -5,
  kNiffBadVersion = -6,
  kNiffNoGraphics = -7,
};

/// The chunk kinds the importer knows (0: any other id).
enum NiffKind : int {
  kNiffPghd = 1, kNiffSyhd, kNiffSthd, kNiffBarl, kNiffClef, kNiffTime, kNiffKeys, kNiffStem, kNiffNote,
  kNiffTmsl, kNiffRest, kNiffBeam, kNiffSlur, kNiffTie, kNiffAcdl, kNiffAugd, kNiffArtc, kNiffOrnm, kNiffRept,
  kNiffDynm, kNiffHrpn, kNiffTmlo, kNiffTupl, kNiffArpg, kNiffFing, kNiffGlis, kNiffGttb, kNiffPort, kNiffChrd,
  kNiffFigb, kNiffPren, kNiffPdlo, kNiffText, kNiffTmpo, kNiffAltg, kNiffPdlp, kNiffLyrc, kNiffOctv, kNiffGtgr,
  kNiffUser,
};
/// The kind of a chunk id; 0 when it is not one of the 40.
int NiffChunkIndex(uint32_t id);

/// Tag ids the reader and the importer use.
enum NiffTagId : int {
  kTagPlacement = 1, kTagBucket = 2, kTagAnchor = 3, kTagEndControl = 5, kTagStartControl = 6, kTagGrace = 14,
  kTagHeight = 17, kTagId = 18, kTagMark = 19, kTagDirection = 22, kTagFlags = 27, kTagSpanStart = 28,
  kTagLines = 29, kTagPart = 32, kTagMultiRest = 35, kTagTieDirection = 44, kTagTuplet = 45, kTagVoice = 47,
  kTagWidth = 48,
};

/// A chunk: id, start (of its id) and size of its data, both bounded by the
/// chunk's parent when it was found.
struct NiffChunk {
  uint32_t id = 0;
  uint64_t start = 0;
  uint64_t size = 0;
  /// List type of a "LIST" chunk; 0 for others.
  uint32_t listType = 0;

  uint64_t Data() const { return start + 8; }
  /// End of the data, unpadded.
  uint64_t End() const { return start + 8 + size; }
  bool IsList(uint32_t type) const { return id == NiffId("LIST") && listType == type; }
};

/// A tag of a chunk: its id and its data.
struct NiffTag {
  int id = 0;
  std::span<const uint8_t> data;

  /// The signed 16-bit value at byte 2 i; nullopt when the tag is shorter.
  std::optional<int16_t> I16(int i = 0) const;
  /// Byte i; nullopt when the tag is shorter.
  std::optional<uint8_t> U8(int i = 0) const;
};

struct NiffRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct NiffPageEntry {
  int32_t width = 0, height = 0;
  int firstSystem = 0;
  int systemCount = 0;
  NiffChunk chunk;
};
struct NiffSystemEntry {
  NiffRect rect;
  int page = 0;
  int firstStaff = 0;
  int staffCount = 0;
  NiffChunk chunk;
};
struct NiffStaffEntry {
  NiffRect rect;
  int system = 0;
  int lines = 5;
  int partTag = -1;  // tag 32, -1 when absent
  int slotTag = -1;  // tag 18, -1 when absent
  NiffChunk chunk;
};

/// The summary texts of a loaded file.
struct NIFFINFO {
  std::string version, programType, units, midiResolution;
  int infoCount = 0;
  std::array<std::string, 8> infoLabels, infoTexts;
  std::string pages, systems, staves;
};

class CNiffReader {
 public:
  /// Forms above this size are refused before the buffer is allocated.
  static constexpr uint64_t kMaxFormSize = 64ull << 20;

  /// Reads and checks the file; 1, or 0 after its message was shown.
  int Load(const std::string& path);
  /// The same checks on bytes already in memory (name: for the messages);
  /// a NiffResult. Messages are not shown.
  int LoadBytes(std::vector<uint8_t> bytes);
  /// Shows the message of a negative code; 0 after showing it, nonzero for
  /// codes that have none.
  static int ReportError(int code, const std::string& path);
  /// The padded total size of the form the header gives, or 0 with code
  /// set to kNiffNotNiff or kNiffSizeMismatch.
  static uint64_t CheckNiffForm(std::span<const uint8_t> head, uint64_t fileSize, int& code);

  int GetPageCount() const { return int(m_pages.size()); }
  int GetSystemCount(int page) const;
  int GetStaffCount(int page, int system) const;
  int GetStaffLineCount(int page, int system, int staff) const;
  const NiffPageEntry& Page(int page) const { return m_pages[size_t(page)]; }
  const NiffSystemEntry& System(int page, int system) const;
  const NiffStaffEntry& Staff(int page, int system, int staff) const;

  /// The member of list after previous (the first with none); nullopt at
  /// the list's end or when the member would not fit in it.
  std::optional<NiffChunk> NextListMember(const NiffChunk& list, const NiffChunk* previous) const;
  /// The members of a list in order.
  std::vector<NiffChunk> ListMembers(const NiffChunk& list) const;
  /// The object chunks of a staff (the members after its header).
  std::vector<NiffChunk> StaffObjects(const NiffStaffEntry& staff) const;
  /// Tag of a chunk, or nullopt.
  std::optional<NiffTag> FindTag(const NiffChunk& chunk, int tag) const;
  /// All tags of a chunk in order (none when its id has no fixed length).
  std::vector<NiffTag> Tags(const NiffChunk& chunk) const;
  /// Tag 1's x and y; false (x = y = 0) without it.
  bool GetPlacement(const NiffChunk& chunk, int& x, int& y) const;
  /// Fixed-part fields; nullopt when the chunk's data is too short.
  std::optional<uint8_t> U8(const NiffChunk& chunk, int offset) const;
  std::optional<int8_t> I8(const NiffChunk& chunk, int offset) const;
  std::optional<int16_t> I16(const NiffChunk& chunk, int offset) const;
  std::optional<int32_t> I32(const NiffChunk& chunk, int offset) const;
  /// A string reference of the file's form at the offset.
  std::optional<int32_t> StringRef(const NiffChunk& chunk, int offset) const;
  /// Size of a string reference in this file (2 or 4).
  int StringRefSize() const { return m_partForm32 ? 4 : 2; }
  /// The string at a reference; empty for a negative reference, one past
  /// the table or a file without a string table. Stops at the table's end
  /// when the string has no NUL.
  std::string GetString(int64_t reference) const;
  /// Index of id in the chunk length table and its fixed length; -1 when
  /// the id has no entry.
  int LookupChunkLength(uint32_t id, int64_t& length) const;

  const std::vector<NiffChunk>& Parts() const { return m_parts; }
  const std::vector<NiffChunk>& Fonts() const { return m_fonts; }
  /// The INFO list's members (id and text), in file order.
  std::vector<std::pair<uint32_t, std::string>> InfoTexts() const;
  int UnitsCode() const { return m_unitsCode; }
  int UnitsValue() const { return m_unitsValue; }
  bool PartForm32() const { return m_partForm32; }
  bool Compatibility() const { return m_compatibility; }
  const std::string& VersionText() const { return m_versionText; }
  /// Fills the summary record.
  void GetFileInfo(NIFFINFO& info) const;

 private:
  int ReadSetupSection();
  int CheckVersion();
  int ReadUnits();
  int ReadDataSection();
  int ReadHeaders();
  int LayoutFallback();
  void FixPageRects();
  /// The chunk starting at offset, bounded by end; nullopt when its header
  /// does not fit or its data runs past end.
  std::optional<NiffChunk> ChunkAt(uint64_t offset, uint64_t end) const;
  bool Fits(uint64_t offset, uint64_t length, const NiffChunk& chunk) const;

  std::vector<uint8_t> m_buffer;
  uint64_t m_total = 0;
  std::optional<NiffChunk> m_nnfo;
  std::optional<NiffChunk> m_clt;
  std::optional<NiffChunk> m_info;
  std::optional<NiffChunk> m_stbl;
  std::optional<NiffChunk> m_setup;
  std::vector<NiffChunk> m_parts;
  std::vector<NiffChunk> m_fonts;
  std::vector<NiffPageEntry> m_pages;
  std::vector<NiffSystemEntry> m_systems;
  std::vector<NiffStaffEntry> m_staves;
  int m_versionIndex = -1;
  int m_unitsCode = 0;
  int m_unitsValue = 0;
  bool m_partForm32 = false;
  bool m_compatibility = false;
  std::string m_versionText;
};
