/*
 * Builds a score tree in the block store from one front-to-back pass over the file. Both public
 * read methods end in ReadOpenFile, which checks the tag and version, makes the score and then
 * descends through parts, pages, systems and staves. Each level's reader opens its own block
 * through OpenNewChild, fills it and then reads its children, so cursor row 3 always stands on the
 * parent of the block opened next. Failures travel up as a result of 0 or as an exception, and
 * ReadOpenFile turns both into a plain 0 after freeing the partly built score.
 */
#include "editor/vav_reader.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "editor/vav_strings.h"
#include "platform/core/bytes.h"
#include "platform/core/progress.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/staff_neighbours.h"
#include "score/hooks.h"
#include "score/instruments.h"
#include "editor/score_session.h"
#include "score/staff_stream.h"
#include "score/string_pool.h"
#include "editor/pool_handles.h"
#include "score/store_blocks.h"
#include "score/structure_tables.h"

namespace {

constexpr int kRow = 3;  // the row of whole-score work
constexpr int kProgressTotal = 1000;
constexpr int kScratchStaffList = StaffList::kSize;

// Ends the read with the kind of error for which ReadOpenFile shows the corrupted-file message.
[[noreturn]] void Corrupt()
{
  throw VavReadError(VavReadError::kCorrupt);
}

// Ends the read with no message from ReadOpenFile. It serves failed block operations and the cases
// where the user has declined to go on.
[[noreturn]] void Silent()
{
  throw VavReadError(VavReadError::kSilent);
}

void Expect(bool ok)
{
  if (!ok)
    Corrupt();
}

// Callers look the address up again after a Realloc instead of keeping a pointer across it.
uint8_t* Data(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

void ShowError(uint32_t id, kv::MessageIcon icon, std::initializer_list<std::string_view> args = {})
{
  kv::ShowMessage(kv::FormatString(id, args), {}, icon, kv::MessageButtons::Ok);
}

// The staff's stream must be what every walk of the store relies on: records
// of non-zero length from "sbeg" to "send" that end exactly at the used
// bytes, with the head's last-record word on the "send".
void CheckStaffStream(const uint8_t* block, size_t blockSize)
{
  ConstStaffHeadView head(block);
  int used = head.Used(), free = head.Free(), pool = head.PoolSize();
  // The signs are tested before the sum, because a negative field could cancel out another one and
  // still give the right total.
  Expect(used >= 0 && free >= 0 && pool >= 0);
  Expect(size_t(ConstStaffHeadView::kHeadSize + used + free + pool) == blockSize);
  Expect(head.Size() == int(blockSize));
  const uint8_t* stream = head.Stream();
  int pos = 0;
  int last = -1;
  while (pos < used) {
    // A length of 0 would keep the walk in place for ever, and one that passes the used bytes
    // would read beyond the stream. With used at 36 and two records of 18, pos goes 0, 18, 36 and
    // last ends at 18.
    int length = stream[pos + ConstRecordHeadView::kLength];
    Expect(length > 0 && pos + length <= used);
    last = pos;
    pos += length;
  }
  // An empty stream leaves last at -1 and fails here, before last is used as an offset in the next
  // check.
  Expect(last >= 0 && std::memcmp(stream, "sbeg", 4) == 0);
  Expect(std::memcmp(stream + last, "send", 4) == 0 && head.Last() == last);
}

}  // namespace

int VavScoreReader::CheckFileVersion()
{
  if (IsAcceptedVavVersion(m_wVavVersion))
    return 1;
  ShowError(kVavStrBadVersion, kv::MessageIcon::Error);
  return 0;
}

int VavScoreReader::ReadVav(const std::string& path)
{
  CVavFile file;
  // A file that cannot be opened or loaded stops here, before the session has been touched.
  if (!file.Open(path, CVavFile::kRead) || !file.ReadAll()) {
    ShowError(kVavStrFileError, kv::MessageIcon::None, {path});
    return 0;
  }
  return ReadOpenFile(file, path);
}

int VavScoreReader::ReadVavBytes(std::span<const uint8_t> bytes, const std::string& name)
{
  CVavFile file;
  file.OpenBytes(bytes);
  return ReadOpenFile(file, name);
}

int VavScoreReader::ReadOpenFile(CVavFile& file, const std::string& name)
{
  kv::ProgressScope progress(kv::LoadString(kVavStrLoading), kProgressTotal);
  // Cleared first, so that a failure before InitScore cannot make DiscardScore free a score left
  // from an earlier read by the same object.
  m_score = nullptr;
  m_records = {};
  try {
    uint8_t magic[4];
    VavReadTag(file, magic);
    // Taken big-endian, so the first byte of the file is the highest byte of the number compared.
    uint32_t tag = kv::LoadU32BE(magic, 0);
    if (tag != kVavMagic && tag != kVavMagic2) {
      ShowError(kVavStrBadFormat, kv::MessageIcon::Error);
      return 0;
    }
    m_wVavVersion = VavReadU16(file);
    if (!CheckFileVersion())
      return 0;
    // From here on the optional fields are chosen by these flags, so they must be set before the
    // first field is read.
    m_format = VavFormat::ForVersion(m_wVavVersion);

    ScoreHeaderBuffer* engine = m_session.m_pEngine;
    if (!engine)
      return 0;
    ScopedCurrentScore current(engine);
    m_score = InitScore(engine);
    if (!m_score)
      return 0;
    // Set while the score is still incomplete; DiscardScore puts it to null if a later step fails.
    m_session.m_pScore = m_score;

    // Styles and the group-id counter change only when the whole file reads.
    CTextStyleTable styles = m_session.m_Styles;
    ReadScoreFields(file, styles);
    int parts = GetPartCount(m_score);
    for (int i = 0; i < parts; ++i) {
      // A 0 from a page, system or staff is handed up unchanged to this point and becomes an
      // exception here, so it takes the same clean-up path as a corrupt file.
      if (!ReadVavPart(file, i))
        Silent();
    }
    ResetCursor(m_score, kRow);
    // Older files get these values computed once all parts are in: version 270 goes through both
    // steps, 280 only through the first and 287 through neither.
    if (m_format.version < 287)
      InitMidiVoiceSettings(m_score);
    if (m_format.version < 276)
      AssignMidiChannels(m_score);
    m_session.ReloadTempoBuffer();
    m_session.m_Styles = std::move(styles);
    // The new counter must lie above both the session's own and every group id met in the file.
    // With 5 in the session and 12 in the file it becomes 13; 0xffff goes to 1, so that 0 is never
    // handed out by the wrap.
    uint16_t next = std::max(m_session.m_nNextGroupId, m_records.highestGroupId);
    m_session.m_nNextGroupId = next == 0xffff ? 1 : uint16_t(next + 1);
    m_session.TakeFirstSnapshot();
    return 1;
  } catch (const VavShortRead&) {
    // The bytes ran out before a field that the file promised. The user sees the same message as
    // for a file that cannot be opened.
    ShowError(kVavStrFileError, kv::MessageIcon::None, {name});
  } catch (const VavReadError& e) {
    if (e.GetKind() == VavReadError::kCorrupt)
      ShowError(kVavStrCorrupted, kv::MessageIcon::Error);
  }
  // Both handlers arrive here. The early returns inside the try block skip it, which is in order
  // because m_score is still null at each of them.
  DiscardScore();
  return 0;
}

void VavScoreReader::DiscardScore()
{
  if (!m_score)
    return;
  ScoreHeaderBuffer* engine = m_session.m_pEngine;
  // The reader holds only the score's address, so the ring slot is found by comparing addresses.
  // The slot is emptied along with the blocks, so that the ring does not keep an id that has been
  // freed.
  for (kv::BlockId& slot : engine->m_ring) {
    if (slot != kv::kNoBlock && Data(slot) == reinterpret_cast<uint8_t*>(m_score)) {
      FreeScoreTreeBlocks(slot);
      slot = kv::kNoBlock;
    }
  }
  m_session.m_pScore = nullptr;
  m_score = nullptr;
}

void VavScoreReader::ReadScoreFields(CVavFile& file, CTextStyleTable& styles)
{
  if (m_format.styles) {
    int count = VavReadU16(file);
    size_t bytes = size_t(count) * TextStyleEntry::kSize;
    // Compared with what remains before the buffer is allocated, so a wrong count ends as a short
    // read.
    if (file.Remaining() < bytes)
      throw VavShortRead();
    std::vector<uint8_t> raw(bytes);
    file.Read(raw.data(), bytes);
    styles.LoadRaw(raw, size_t(count));
  }

  ScoreView score(m_score);
  StaffTypeTable types(score.StaffTypes());
  int typeCount = VavReadU16(file);
  // Counts are tested before they are stored or used as an index, here and for the tables that
  // follow.
  Expect(typeCount <= kMaxStaffTypes);
  types.SetCount(typeCount);
  for (int i = 0; i < typeCount; ++i) {
    int lines = VavReadU16(file);
    int height = VavReadU16(file);
    // The file has only two of an entry's three values; the third is written back as it stood.
    types.SetEntry(i, lines, height, types.Third(i));
  }

  uint8_t* instruments = score.Instruments();
  int instrumentCount = VavReadU16(file);
  Expect(instrumentCount <= kMaxInstruments);
  kv::StoreU16LE(instruments, 0, uint16_t(instrumentCount));
  // The word at 0 is the count just checked; the word at 2 is taken from the file as it is.
  kv::StoreU16LE(instruments, 2, VavReadU16(file));
  InstrumentTable table(instruments);
  for (int i = 0; i < instrumentCount; ++i) ReadVavInstrument(file, table.Entry(i));

  ReadVavLevelDescriptor(file, score.Descriptor());
  // The old default list is read only to move the file position past it.
  if (m_format.oldDefaultStaffList)
    ReadVavStaffList(file, nullptr);
  int parts = VavReadU16(file);
  // A score needs at least one part, whereas the page, system and staff counts may be 0.
  Expect(parts >= 1 && parts <= kMaxParts);
  score.SetPartCount(parts);
  uint8_t* bytes = score.Bytes();
  VavReadCountedString(file, bytes + ScoreView::kTitle, 48);
  VavReadCountedString(file, bytes + ScoreView::kSubtitle, 48);
  if (m_format.measureOffset)
    kv::StoreU16LE(bytes, ScoreView::kMeasureOffset, VavReadU16(file));
  kv::StoreU16LE(bytes, ScoreView::kTempo, VavReadU16(file));
  // Files without this field get a beat value of 4.
  kv::StoreU16LE(bytes, ScoreView::kTempoBeat, m_format.tempoNoteValue ? VavReadU16(file) : 4);
  if (m_format.tempoList) {
    int size = VavReadU16(file);
    // The size is a signed word in the score.
    Expect(size <= 0x7fff);
    kv::BlockId list = kv::kNoBlock;
    if (!VavReadGlobalBlock(file, &list, size, false))
      Silent();
    // Block and size must agree: when no block came back, the size is stored as 0.
    score.SetTempoList(list, int16_t(list == kv::kNoBlock ? 0 : size));
  }
  if (m_format.midiArea) {
    bytes[ScoreView::kMidiNextPort] = VavReadU8(file);
    bytes[ScoreView::kMidiNextChannel] = VavReadU8(file);
    kv::StoreU16LE(bytes, ScoreView::kMidiDirection, VavReadU16(file));
    bytes[ScoreView::kSoloPort] = VavReadU8(file);
    bytes[ScoreView::kSoloChannel] = VavReadU8(file);
    for (int i = 0; i < kMidiPorts * kMidiChannels; ++i)
      bytes[ScoreView::kChannelTable + i] = VavReadU8(file);
  }
  if (m_format.midiArea2) {
    for (int i = 0; i < kMidiPorts; ++i) bytes[ScoreView::kPortTable + i] = VavReadU8(file);
    bytes[ScoreView::kMidiFlag] = VavReadU8(file);
  }
}

void VavScoreReader::ReadVavInstrument(CVavFile& file, uint8_t* entry)
{
  // One word holds two fields, a flag in the top bit and a number in the other fifteen: 0x8005
  // gives flag 1 and number 5.
  uint16_t id = VavReadU16(file);
  entry[InstrumentTable::kFlag] = id & 0x8000 ? 1 : 0;
  kv::StoreU16LE(entry, InstrumentTable::kNumber, id & 0x7fff);
  VavReadCountedString(file, entry + InstrumentTable::kName, InstrumentTable::kNameSize);
  VavReadCountedString(file, entry + InstrumentTable::kShortName, InstrumentTable::kShortNameSize);
  kv::StoreU16LE(entry, InstrumentTable::kProgram, VavReadU16(file));
  // Four bytes that have no place in the entry; without the skip every later field would be read
  // out of step.
  if (m_format.instrumentOldWords)
    VavSkip(file, 4);
  kv::StoreU16LE(entry, InstrumentTable::kTranspose, VavReadU16(file));
  kv::StoreU32LE(entry, InstrumentTable::kColour, VavReadU32(file));
}

void VavScoreReader::ReadVavRect(CVavFile& file, uint8_t* rect)
{
  for (int i = 0; i < 4; ++i) kv::StoreU16LE(rect, size_t(2 * i), VavReadU16(file));
}

void VavScoreReader::ReadVavLevelDescriptor(CVavFile& file, uint8_t* descriptor)
{
  LevelDescriptor d(descriptor);
  d.SetWord(LevelDescriptor::kSetWord, 1);
  // Index 0 has no counterpart in the file, so reading starts at 1.
  for (int i = 1; i < LevelDescriptor::kWords; ++i) d.SetWord(i, int16_t(VavReadU16(file)));
}

void VavScoreReader::ReadVavStaffList(CVavFile& file, uint8_t* target)
{
  // A list read without a target consumes the same bytes.
  uint8_t scratch[kScratchStaffList] = {};
  StaffList list(target ? target : scratch);
  list.SetSetWord(1);
  kv::StoreU16LE(list.Bytes(), StaffList::kLeftIndent, VavReadU16(file));
  kv::StoreU16LE(list.Bytes(), StaffList::kRightIndent, VavReadU16(file));
  int count = VavReadU16(file);
  // The scratch list is as large as a real one, so the same bound protects both targets.
  Expect(count <= kMaxStaffListEntries);
  list.SetCount(count);
  for (int i = 0; i < count; ++i) {
    StaffListEntry entry = list.Entry(i);
    entry.SetPartNumber(VavReadU8(file));
    entry.SetStaffNumber(VavReadU8(file));
    entry.SetStaffType(VavReadU8(file));
    for (int v = 0; v < 4; ++v) entry.SetVoiceInstrument(v, VavReadU8(file));
    // Old entries have four more bytes between the voice instruments and the distance.
    if (m_format.oldVoiceBytes)
      VavSkip(file, 4);
    entry.SetDistance(int16_t(VavReadU16(file)));
    // The top bit becomes the flags value and the rest the joins: 0x8003 gives flags 1 and joins
    // 3.
    uint16_t bracket = VavReadU16(file);
    entry.SetFlags(bracket & 0x8000 ? 1 : 0);
    entry.SetJoins(bracket & 0x7fff);
  }
}

void VavScoreReader::ReadVavPartStaves(CVavFile& file, uint8_t* table)
{
  // The number of names comes from the staff list in the same table, so ReadVavStaffList must have
  // filled that list first.
  int count = StaffList(table + PartStaffTableLayout::kStaffList).Count();
  for (int k = 0; k < count; ++k) {
    StaffSlotView slot(table, k);
    // -1 marks a slot for which the file gives no instrument index.
    slot.SetInstrumentIndex(m_format.slotInstrumentIndex ? int16_t(VavReadU16(file)) : int16_t(-1));
    VavReadCountedString(file, slot.Bytes() + StaffSlotView::kName, StaffSlotView::kNameSize);
    VavReadCountedString(file, slot.Bytes() + StaffSlotView::kShortName, StaffSlotView::kShortNameSize);
  }
}

// The cursor must already stand on the parent, which is looked up at level >> 1, the level above.
// Blocks therefore have to be opened from the top down, with siblings read one after the other.
kv::BlockId VavScoreReader::OpenNewChild(int level, int i)
{
  kv::BlockId id = level == kLevelPart     ? AllocPartRecord()
                   : level == kLevelPage   ? AllocPageRecord()
                   : level == kLevelSystem ? AllocSystemRecord()
                                           : AllocStaffRecord();
  if (id == kv::kNoBlock)
    return kv::kNoBlock;
  // Stored in its slot at once, so a failure later frees it with the tree.
  uint8_t* parent = level == kLevelPart ? ScoreView(m_score).Bytes() : CursorBlock(m_score, kRow, level >> 1);
  switch (level) {
    case kLevelPart:
      ScoreView(m_score).SetPart(i, id);
      break;
    case kLevelPage:
      PartView(parent).SetPage(i, id);
      break;
    case kLevelSystem:
      PageView(parent).SetSystem(i, id);
      break;
    default:
      SystemView(parent).SetStaff(i, id);
      break;
  }
  int16_t (*seek)(ScoreBuffer*, int, int) = level == kLevelPart     ? SeekPart
                                            : level == kLevelPage   ? SeekPage
                                            : level == kLevelSystem ? SeekSystem
                                                                    : SeekStaff;
  // A failed seek counts as a failed allocation for the caller. The block already hangs in its
  // parent by then, so it goes when the tree is freed.
  return seek(m_score, kRow, i) > 0 ? id : kv::kNoBlock;
}

int VavScoreReader::ReadVavPart(CVavFile& file, int i)
{
  kv::BlockId id = OpenNewChild(kLevelPart, i);
  if (id == kv::kNoBlock)
    return 0;
  PartView part(Data(id));
  uint8_t* bytes = part.Bytes();
  for (int b = 0; b < 4; ++b) bytes[ConstPartView::kFlags + b] = VavReadU8(file);
  ReadVavLevelDescriptor(file, part.Descriptor());
  if (m_format.oldDefaultStaffList)
    ReadVavStaffList(file, nullptr);
  ReadVavStaffList(file, part.StaffTable() + PartStaffTableLayout::kStaffList);
  ReadVavPartStaves(file, part.StaffTable());
  if (m_format.midiArea) {
    uint8_t* settings = part.StaffTable() + PartStaffTableLayout::kVoiceSettings;
    for (int b = 0; b < kStaffSlots * kVoicesPerSlot * PartStaffTableLayout::kVoiceSettingSize; ++b)
      settings[b] = VavReadU8(file);
  }
  if (m_format.partTitleBlock) {
    kv::StoreU16LE(bytes, ConstPartView::kTitleWord, VavReadU16(file));
    bytes[ConstPartView::kTitleFlags] = VavReadU8(file);
  }
  // Stored whole for the moment; the mask further down turns a stored 0xff into 0x84.
  if (m_format.partDisplayByte)
    bytes[ConstPartView::kRecognitionFlags] = VavReadU8(file);
  VavReadCountedString(file, bytes + ConstPartView::kName, ConstPartView::kNameSize);
  VavReadCountedString(file, bytes + ConstPartView::kShortName, ConstPartView::kShortNameSize);
  int pages = VavReadU16(file);
  Expect(pages <= kMaxPages);
  part.SetPageCount(pages);
  // Only bit 7 of the flag byte is kept, and bit 2 is always set.
  bytes[ConstPartView::kRecognitionFlags] = uint8_t((bytes[ConstPartView::kRecognitionFlags] & 0x80) | 0x04);
  for (int p = 0; p < pages; ++p) {
    if (!ReadVavPage(file, p))
      return 0;
  }
  return 1;
}

int VavScoreReader::ReadVavPage(CVavFile& file, int i)
{
  kv::BlockId id = OpenNewChild(kLevelPage, i);
  if (id == kv::kNoBlock)
    return 0;
  PageView page(Data(id));
  uint8_t* bytes = page.Bytes();
  bytes[ConstPageView::kFlags] = VavReadU8(file);
  bytes[ConstPageView::kFlags2] = VavReadU8(file);
  ReadVavLevelDescriptor(file, page.Descriptor());
  VavReadCountedString(file, bytes + ConstPageView::kImageFile, 256);
  kv::StoreU16LE(bytes, ConstPageView::kImagePage, VavReadU16(file));
  int systems = VavReadU16(file);
  Expect(systems <= kMaxSystems);
  page.SetSystemCount(systems);
  for (int s = 0; s < systems; ++s) {
    if (!ReadVavSystem(file, s))
      return 0;
  }
  return 1;
}

int VavScoreReader::ReadVavSystem(CVavFile& file, int i)
{
  kv::BlockId id = OpenNewChild(kLevelSystem, i);
  if (id == kv::kNoBlock)
    return 0;
  SystemView system(Data(id));
  uint8_t* bytes = system.Bytes();
  bytes[ConstSystemView::kFlags] = VavReadU8(file);
  bytes[ConstSystemView::kFlags2] = VavReadU8(file);
  ReadVavStaffList(file, system.StaffList());
  ReadVavRect(file, bytes + ConstSystemView::kFrame);
  int staves = VavReadU16(file);
  Expect(staves <= kMaxStaves);
  system.SetStaffCount(staves);
  // All staves must be in before the recount below, since a head can lie on a neighbouring staff
  // that is read later than its own.
  for (int s = 0; s < staves; ++s) {
    if (!ReadVavStaff(file, s))
      return 0;
  }
  // The files keep no cross-staff counters (head words 30 and 32): count
  // the heads drawn on a neighbouring staff again, so that a clef change
  // re-syncs the staff whose heads it moves.
  for (int s = 0; s < staves; ++s)
    if (SeekStaff(m_score, kRow, s) > 0)
      RecountCrossStaffLinks(m_score, kRow);
  return 1;
}

int VavScoreReader::ReadVavStaff(CVavFile& file, int i)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  kv::BlockId id = OpenNewChild(kLevelStaff, i);
  if (id == kv::kNoBlock)
    return 0;
  {
    // The view lives only in this inner scope, because the Realloc that follows makes a new lookup
    // of the block necessary.
    StaffHeadView head(Data(id));
    uint8_t* bytes = head.Bytes();
    bytes[ConstStaffHeadView::kFlags] = VavReadU8(file);
    bytes[ConstStaffHeadView::kFlags2] = VavReadU8(file);
    ReadVavRect(file, bytes + ConstStaffHeadView::kRect);
    // Files without the field get 0, and nothing is read for it.
    kv::StoreU16LE(bytes, ConstStaffHeadView::kLyricLine, m_format.lyricLineOffset ? VavReadU16(file) : 0);
    kv::StoreU16LE(bytes, ConstStaffHeadView::kNextIdentifier, VavReadU16(file));
    kv::StoreU16LE(bytes, ConstStaffHeadView::kIdentifierBase, VavReadU16(file));
    // Bytes 22..33 stay 0: the stem counters are rebuilt from the stems.
    int size = VavReadU16(file), free = VavReadU16(file), used = VavReadU16(file), last = VavReadU16(file);
    // This block starts with its own length word, which says how many bytes to pass over.
    if (m_format.oldExtraBlock)
      VavSkip(file, VavReadU16(file));
    // With no stored pool size, 4 bytes move from free to pool: 100 free bytes become 96 plus a
    // pool of 4, and the total stays the same. Fewer than 4 free bytes turn negative and fail the
    // check below.
    int pool = 4;
    if (m_format.stringPool)
      pool = VavReadU16(file);
    else
      free -= 4;  // old staves had no pool: it is taken from the free bytes
    Expect(size <= kStaffMaxSize && free >= 0 && used <= 0x7fff && last <= 0x7fff && pool <= 0x7fff);
    // The parts must fill the stated size exactly, because the block is resized to that figure and
    // the pool is later found by counting back from its end.
    Expect(ConstStaffHeadView::kHeadSize + used + free + pool == size);
    head.SetSize(size);
    head.SetFree(free);
    head.SetUsed(used);
    head.SetLast(last);
    head.SetPoolSize(pool);
  }
  // The block is exactly the size its head states.
  if (!table.Realloc(id, size_t(StaffHeadView(Data(id)).Size())))
    return 0;

  // In the file the records come before the pool bytes. The staff may grow while they are read, so
  // head, size and pool position are all taken afresh afterwards.
  ReadVavStaffRecords(file, id);

  StaffHeadView head(Data(id));
  int pool = head.PoolSize();
  // The pool lies at the very end of the block: with a size of 500 and a pool of 40 it starts at
  // 460.
  uint8_t* poolStart = head.Bytes() + head.Size() - pool;
  if (m_format.stringPool && pool >= string_pool::kSentinelSize) {
    if (file.Read(poolStart, size_t(pool)) != size_t(pool))
      throw VavShortRead();
  } else {
    // No pool to keep: an empty one, the rest given back to the free bytes.
    if (m_format.stringPool)
      VavSkip(file, size_t(pool));
    std::memset(poolStart, 0, size_t(pool));
    // What the pool gives up goes to the free bytes, so head, used, free and pool still add up to
    // the block's size.
    head.SetFree(head.Free() + pool - string_pool::kSentinelSize);
    head.SetPoolSize(string_pool::kSentinelSize);
  }
  // Checked after the last change to the head's figures, and before DropUnknownTextHandles is
  // given the stream.
  CheckStaffStream(head.Bytes(), table.Size(id));
  // Lyric marks are kept as stored: each syllable's mark says how it joins
  // the next one, so shifting them to agree with the following syllable
  // would undo every hyphen a file holds.
  DropUnknownTextHandles(std::span<uint8_t>(head.Bytes(), table.Size(id)));
  StepProgress(file);
  return 1;
}

void VavScoreReader::ReadVavStaffRecords(CVavFile& file, kv::BlockId staff)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  int pos = 0;
  // Used() is read again on each pass because ReadVavRecord changes it. The file counts stored
  // lengths while pos counts lengths in memory: if used is 60 and a record stored as 18 bytes is
  // built as 20, used becomes 62 while pos moves on by 20.
  while (pos < StaffHeadView(Data(staff)).Used()) {
    StaffHeadView head(Data(staff));
    if (head.Free() < kVavMinFreeBeforeRecord) {
      int size = head.Size();
      int pool = std::max<int>(head.PoolSize(), 0);
      // Tested before the Realloc, so a staff at its limit is left as it is and can still be cut
      // to a valid end.
      if (size + kStaffGrowStep > kStaffMaxSize) {
        // The staff cannot hold its records: it keeps those read so far.
        ShowError(kVavStrOldVersionProblems, kv::MessageIcon::Warning);
        // This reads the staff's remaining records from the file too, so the caller finds the file
        // position at the pool, as after a full staff.
        CutStaffShort(file, staff, pos);
        return;
      }
      if (!table.Realloc(staff, size_t(size + kStaffGrowStep)))
        Silent();
      head = StaffHeadView(Data(staff));
      uint8_t* bytes = head.Bytes();
      // The pool has to stay at the end of the block, so it moves up by one step before the gap is
      // cleared. With a size of 1000 and a pool of 40 it leaves offset 960, and the step's worth
      // of bytes from 960 on becomes zeroed free space.
      std::memmove(bytes + size + kStaffGrowStep - pool, bytes + size - pool, size_t(pool));
      std::memset(bytes + size - pool, 0, size_t(kStaffGrowStep));
      head.SetSize(size + kStaffGrowStep);
      head.SetFree(head.Free() + kStaffGrowStep);
    }
    // A positive result is the length placed at pos, a negative one the length of a record that
    // was dropped, and 0 means the user chose not to continue.
    int result = ReadVavRecord(file, m_format, staff, pos, m_records);
    if (result == 0)
      Silent();
    if (result > 0) {
      pos += result;
    } else {
      // A dropped record of 20 bytes returns -20: free rises by 20 while used and last fall by 20.
      // pos stays, so the next record takes the place.
      head = StaffHeadView(Data(staff));
      head.SetFree(head.Free() - result);
      head.SetUsed(head.Used() + result);
      head.SetLast(head.Last() + result);
    }
  }
}

void VavScoreReader::CutStaffShort(CVavFile& file, kv::BlockId staff, int pos)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  // The records left of this staff are read, one at a time, into a scratch
  // block of their own and dropped, so that the next staff is read in step.
  // Their in-memory lengths add up to the used bytes still to come.
  constexpr int kScratchStream = 256;
  // A record's length is a single byte, so 256 stream bytes hold any record.
  const kv::BlockId scratch = table.Alloc(size_t(ConstStaffHeadView::kHeadSize + kScratchStream));
  if (scratch == kv::kNoBlock)
    Silent();
  // Frees the scratch block on every way out, the exceptions below included.
  struct Release {
    kv::BlockId id;
    ~Release() { kv::BlockTable::Global().Free(id); }
  } release{scratch};
  std::vector<uint8_t> send;
  uint32_t firstSkipped = 0;
  {
    StaffHeadView head(Data(scratch));
    head.SetSize(ConstStaffHeadView::kHeadSize + kScratchStream);
    // ReadVavRecord corrects the used bytes of whichever head it is given, so the scratch head
    // carries the remainder and the loop below ends just as the normal one does. Stems read here
    // are also given to this head, which keeps them out of the real staff's voice counters.
    head.SetUsed(StaffHeadView(Data(staff)).Used() - pos);
    head.SetFree(0);
    head.SetLast(0);
    head.SetPoolSize(0);
  }
  for (int skipped = 0; skipped < StaffHeadView(Data(scratch)).Used();) {
    // Always placed at offset 0, so each record overwrites the one before it.
    const int result = ReadVavRecord(file, m_format, scratch, 0, m_records);
    if (result == 0)
      Silent();
    StaffHeadView head(Data(scratch));
    if (result < 0) {
      head.SetUsed(head.Used() + result);
      continue;
    }
    const uint8_t* record = head.Stream();
    // The first record left out tells whether the cut fell inside an object; 0 means that none has
    // been met yet.
    if (firstSkipped == 0)
      firstSkipped = chord::TagAt(std::span<const uint8_t>(record, size_t(result)), 0);
    // Copied out because the scratch block is used again, and the shortened staff needs this
    // record as its end.
    if (std::memcmp(record, "send", 4) == 0)
      send.assign(record, record + result);
    skipped += result;
  }
  if (send.empty())
    Corrupt();

  // The staff ends at the start of an object: not inside one whose stems or
  // heads were not all read, and early enough to leave the free bytes that
  // reading it again asks for, so that the score saved reads back whole.
  StaffHeadView head(Data(staff));
  const std::span<const uint8_t> kept(head.Stream(), size_t(pos));
  std::vector<int> starts;
  // The walk starts behind the first record, so "sbeg" is never listed as a place to cut. A chord
  // counts as one object, and continuation records belong to the object before them. After an
  // "sbeg" of 18, a "clef" of 18 and a "barl" of 32, starts holds 18 and 36.
  for (int at = chord::RecordLengthAt(kept, 0); at > 0 && at < pos;) {
    starts.push_back(at);
    int length = chord::SkipChord(kept, size_t(at));
    if (!length)
      length = chord::RecordLengthAt(kept, size_t(at));
    while (length && at + length < pos && chord::IsContinuationTag(chord::TagAt(kept, size_t(at + length))))
      length += chord::RecordLengthAt(kept, size_t(at + length));
    if (!length)
      Corrupt();
    at += length;
  }
  const int stream = head.Size() - ConstStaffHeadView::kHeadSize - std::max<int>(head.PoolSize(), 0);
  int cut = pos;
  // The last object kept goes on in the skipped records, so it is given up whole and the cut moves
  // back to its start, in the example above from 68 to 36.
  if (chord::IsChordPartTag(firstSkipped) || chord::IsContinuationTag(firstSkipped)) {
    if (starts.empty())
      Corrupt();
    cut = starts.back();
    starts.pop_back();
  }
  // Goes back one object at a time until enough bytes stay free behind the end record. With a
  // "send" of 18 bytes and a minimum of 128, the cut must be at least 146 bytes before the end of
  // the stream area.
  while (stream - cut - int(send.size()) < kVavMinFreeBeforeRecord) {
    if (starts.empty())
      Corrupt();
    cut = starts.back();
    starts.pop_back();
  }
  // The stems dropped no longer count in the staff's per-voice counters.
  uint8_t* bytes = head.Bytes();
  for (int at = cut; at < pos;) {
    const int length = chord::RecordLengthAt(kept, size_t(at));
    if (!length)
      break;
    if (chord::TagAt(kept, size_t(at)) == kv::FourCC("stem")) {
      // The explicit bit is removed and the voice reduced to 0..3, then doubled because the
      // counters are 16-bit words: voice 3 lies 6 bytes after the first counter.
      const size_t counter =
          chord::kStaffVoiceCounters + 2 * ((kept[size_t(at) + chord::kStemVoice] & ~chord::kVoiceExplicit) % 4);
      kv::StoreI16LE(bytes, counter, int16_t(std::max(kv::LoadI16LE(bytes, counter) - 1, 0)));
    }
    at += length;
  }
  // Only now may these bytes be cleared, because the loop above still read tags and lengths from
  // them.
  std::memset(head.Stream() + cut, 0, size_t(stream - cut));
  std::memcpy(head.Stream() + cut, send.data(), send.size());
  // The head is made to agree with the new end: a stream area of 1000, a cut at 700 and a "send"
  // of 18 give used 718, last 700 and free 282.
  head.SetUsed(cut + int(send.size()));
  head.SetLast(cut);
  head.SetFree(stream - head.Used());
}

void VavScoreReader::StepProgress(CVavFile& file)
{
  // At least 1, so that an empty file does not cause a division by zero.
  size_t length = std::max<size_t>(file.GetLength(), 1);
  // Adding half the length rounds to the nearest step: position 2000 of 3000 gives 667. The
  // product is 64 bits wide so that large files do not overflow it, and an answer of 0 ends the
  // read.
  if (kv::SetProgressPos(int((uint64_t(kProgressTotal) * file.GetPosition() + length / 2) / length)) == 0)
    Silent();
}
