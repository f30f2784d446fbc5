/*
 * Keeps a score's tempo list in memory, sorted by measure and offset, and moves it to and from the
 * block held by the score. AttachScore reads the block and can add entries derived from the
 * staves' markings; edits change the list alone until StoreEntries writes the stored entries back.
 * Lookups stop at the first later entry, so the sort order must hold. After entries are inserted
 * or removed, IndexMeasures has to run before NextTempoInRange can rely on the measure index.
 */
#include "midi_ui/tempo/tempo_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "editor/pos_guard.h"
#include "editor/score_session.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "platform/core/bytes.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/score_view.h"

namespace {

// The fixed limits of Normalize Tempo.
constexpr int kSmoothLowest = 20;
constexpr int kSmoothHighest = 300;
constexpr int kDefaultTempo = 120;

}  // namespace

// Needs a whole record at bytes. The part is not in the record, so a loaded entry has the default
// part.
TEMPOENTRY TEMPOENTRY::Load(const uint8_t* bytes)
{
  TEMPOENTRY e;
  e.nMeasure = kv::LoadI16LE(bytes, kMeasure);
  e.dX = kv::LoadU32LE(bytes, kOffset);
  e.nValue = kv::LoadI16LE(bytes, kValue);
  e.bFlags = kv::LoadU16LE(bytes, kFlags);
  return e;
}

void TEMPOENTRY::Store(uint8_t* bytes) const
{
  kv::StoreI16LE(bytes, kMeasure, nMeasure);
  kv::StoreU32LE(bytes, kOffset, dX);
  kv::StoreI16LE(bytes, kValue, nValue);
  kv::StoreU16LE(bytes, kFlags, bFlags);
}

// ---- the value buffer

CGrCtValueBuffer::~CGrCtValueBuffer() = default;

void CGrCtValueBuffer::AttachBlock(kv::BlockId handle, uint32_t size)
{
  m_hBuffer = handle;
  m_dwSize = size;
  m_pBuffer = handle != kv::kNoBlock ? kv::BlockTable::Global().Data(handle) : nullptr;
  // One below the range, 19 for a minimum of 20, so it cannot be mistaken for a value in the
  // range.
  m_nCurrent = int16_t(m_nMin - 1);
}

// Forgets the block without freeing it, and drops the curve.
void CGrCtValueBuffer::DetachBlock()
{
  m_hBuffer = kv::kNoBlock;
  m_pBuffer = nullptr;
  m_dwSize = 0;
  m_bOwnsBlock = 0;
  m_pCurve.reset();
}

int CGrCtValueBuffer::BuildCurve()
{
  if (!m_pCurve) {
    m_pCurve = std::make_unique<CGrCtCurve>();
    // Set on creation only; a curve that is used again keeps its start value while its points and
    // ranges are renewed.
    m_pCurve->m_nStartValue = m_nDefault;
  }
  m_pCurve->RemoveAll();
  m_pCurve->SetRange(m_nOrigin, m_nWidth, m_nMin, m_nMax);
  if (m_hBuffer != kv::kNoBlock && !m_pBuffer)
    m_pBuffer = kv::BlockTable::Global().Data(m_hBuffer);
  return 1;
}

// When Alloc or Realloc fails, the id, size and pointer stay as they were.
bool CGrCtValueBuffer::ResizeBlock(uint32_t bytes)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  if (bytes == m_dwSize && (bytes == 0 || m_hBuffer != kv::kNoBlock))
    return true;
  if (bytes == 0) {
    if (m_hBuffer != kv::kNoBlock)
      table.Free(m_hBuffer);
    m_hBuffer = kv::kNoBlock;
  } else if (m_hBuffer == kv::kNoBlock) {
    kv::BlockId id = table.Alloc(bytes);
    if (id == kv::kNoBlock)
      return false;
    m_hBuffer = id;
    m_bOwnsBlock = 1;
  } else if (!table.Realloc(m_hBuffer, bytes)) {
    return false;
  }
  m_dwSize = bytes;
  // Fetched again because a reallocation may have moved the bytes.
  m_pBuffer = m_hBuffer != kv::kNoBlock ? table.Data(m_hBuffer) : nullptr;
  return true;
}

void CGrCtValueBuffer::UpdateCurrentValue(int x)
{
  if (!m_bTrack || !m_pCurve) {
    m_nCurrent = m_nDefault;
    return;
  }
  // std::clamp needs an upper bound that is not below the lower one, hence the max for a curve
  // whose XMax is less than its XMin.
  double at = std::clamp<double>(x, m_pCurve->XMin(), std::max(m_pCurve->XMin(), m_pCurve->XMax()));
  m_nCurrent = int16_t(m_pCurve->ValueAt(at, m_nDefault));
}

// ---- the tempo list

CGrCtTempoBuffer::CGrCtTempoBuffer(CScoreSession* owner)
{
  RegisterTempoBuffer(this);
  if (owner)
    AttachScore(owner, 1);
}

CGrCtTempoBuffer::~CGrCtTempoBuffer()
{
  UnregisterTempoBuffer(this);
  if (m_pScore)
    DetachScore();
}

void CGrCtTempoBuffer::AttachToScore(ScoreBuffer* score, bool reload)
{
  // The list belongs to its engine context's score.
  if (m_pScore && m_pScore->m_pScore == score)
    AttachScore(m_pScore, reload ? 1 : 0);
}

// The block belongs to the score, so its id is dropped and nothing is freed. m_pScore stays set,
// which lets AttachToScore attach the list again.
void CGrCtTempoBuffer::DetachScore()
{
  ReleaseStave();
  m_aEntries.clear();
  m_mapFirstEntry.clear();
  m_hBuffer = kv::kNoBlock;
  m_pBuffer = nullptr;
  m_dwSize = 0;
  m_bOwnsBlock = 0;
  m_pScoreBuffer = nullptr;
}

int CGrCtTempoBuffer::AttachScore(CScoreSession* owner, int withMarkings)
{
  m_pScore = owner;
  if (!owner)
    return 0;
  DetachScore();
  ScoreBuffer* score = owner->m_pScore;
  if (!score)
    return 0;
  ScopedCurrentScore current(owner->m_pEngine);
  m_pScoreBuffer = score;
  ConstScoreView view(score);
  // 0 means the score has no tempo: the list keeps its own default, so no
  // caller ever gets a tempo of 0 to divide by.
  int tempo = std::abs(int(view.Tempo()));
  m_nDefault = int16_t(tempo == 0 ? kDefaultTempo : std::clamp(tempo, int(m_nMin), int(m_nMax)));
  kv::BlockId id = view.TempoList();
  uint32_t size = uint16_t(view.TempoListSize());
  if (id != kv::kNoBlock && !kv::BlockTable::Global().IsLive(id)) {
    id = kv::kNoBlock;  // a handle that names no block holds no entries
    size = 0;
  }
  // Taking the smaller of the recorded size and the block's real size keeps LoadEntries inside the
  // block.
  AttachBlock(id, std::min<uint32_t>(size, id != kv::kNoBlock ? kv::BlockTable::Global().Size(id) : 0));
  LoadEntries();
  if (withMarkings) {
    // The walk below moves cursor 0 through the parts, pages, systems and staves, so the guard is
    // held until it ends.
    CScorePosGuard guard(owner, 0, false);
    ClosePart(score, 0);
    while (SeekPart(score, 0, kNextIndex)) {
      ClosePage(score, 0);
      while (SeekPage(score, 0, kNextIndex)) {
        CloseSystem(score, 0);
        while (SeekSystem(score, 0, kNextIndex)) {
          CloseStaff(score, 0);
          while (SeekStaff(score, 0, kNextIndex)) ScanStave(CursorBlock(score, 0, kLevelStaff), 0, 1, -1, -1);
          CloseStaff(score, 0);
        }
        CloseSystem(score, 0);
      }
      ClosePage(score, 0);
    }
    ClosePart(score, 0);
  }
  // Done last, since the map holds list indexes and each entry inserted by the scan would shift
  // them.
  IndexMeasures();
  return 0;
}

void CGrCtTempoBuffer::LoadEntries()
{
  m_aEntries.clear();
  m_loadIrregularities = 0;
  if (!m_pBuffer)
    return;
  // Only whole records are read: 25 bytes give two entries and one irregularity.
  int count = static_cast<int>(m_dwSize / TEMPOENTRY::kStoredSize);
  if (m_dwSize % TEMPOENTRY::kStoredSize)
    ++m_loadIrregularities;
  m_aEntries.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    TEMPOENTRY e = TEMPOENTRY::Load(m_pBuffer + i * TEMPOENTRY::kStoredSize);
    // The block holds stored entries in order, one per position, 20 to 300;
    // file data that does not is mended as it is read.
    int16_t value = int16_t(std::clamp<int>(e.nValue, m_nMin, m_nMax));
    uint16_t flags = uint16_t(e.bFlags & ~(TEMPOENTRY::kOriginMask | TEMPOENTRY::kEditedBit));
    if (value != e.nValue || flags != e.bFlags)
      ++m_loadIrregularities;
    e.nValue = value;
    e.bFlags = flags;
    // An entry that does not lie after the last one goes through InsertEntry, which sorts it in or
    // replaces the entry at its position, so the later of two duplicates wins.
    bool inOrder =
        m_aEntries.empty() || !AtOrBefore(e.nMeasure, e.dX, m_aEntries.back().nMeasure, m_aEntries.back().dX);
    if (inOrder)
      m_aEntries.push_back(e);
    else {
      ++m_loadIrregularities;
      InsertEntry(e, false);
    }
  }
}

// Empties the list in memory; the score's block keeps its entries until the next StoreEntries.
void CGrCtTempoBuffer::ClearEntries()
{
  if (!m_aEntries.empty()) {
    m_aEntries.clear();
    m_mapFirstEntry.clear();
  }
}

// The offsets are widened to 64 bits so that adding the tolerance cannot wrap. Two positions
// within the tolerance are each "at or before" the other, which is why InsertEntry tests
// SamePosition first.
bool CGrCtTempoBuffer::AtOrBefore(int measureA, uint32_t offsetA, int measureB, uint32_t offsetB) const
{
  if (measureA != measureB)
    return measureA < measureB;
  return int64_t(offsetA) <= int64_t(offsetB) + m_nTolerance;
}

bool CGrCtTempoBuffer::SamePosition(const TEMPOENTRY& a, const TEMPOENTRY& b) const
{
  return a.nMeasure == b.nMeasure && std::llabs(int64_t(a.dX) - int64_t(b.dX)) <= m_nTolerance;
}

// The last entry at or before the position counts, and the default applies before the first. With
// 120 at measure 1 and 90 at measure 3, measure 2 gives 120.
int CGrCtTempoBuffer::GetValueAt(int measure, uint32_t offset) const
{
  int value = m_nDefault;
  for (const TEMPOENTRY& e : m_aEntries) {
    if (!AtOrBefore(e.nMeasure, e.dX, measure, offset))
      break;
    value = e.nValue;
  }
  return value;
}

// Returns the new entry's index, or -1 when it replaced one at the same position, flags and part
// included. With adjust set, an insertion at or before m_nStartEntry moves that index up by one so
// that it names the same entry.
int CGrCtTempoBuffer::InsertEntry(const TEMPOENTRY& entry, bool adjust)
{
  for (size_t i = 0; i < m_aEntries.size(); ++i) {
    if (SamePosition(m_aEntries[i], entry)) {
      m_aEntries[i] = entry;
      return -1;
    }
    if (AtOrBefore(entry.nMeasure, entry.dX, m_aEntries[i].nMeasure, m_aEntries[i].dX)) {
      m_aEntries.insert(m_aEntries.begin() + std::ptrdiff_t(i), entry);
      if (adjust && m_nStartEntry >= int(i))
        ++m_nStartEntry;
      return int(i);
    }
  }
  m_aEntries.push_back(entry);
  return int(m_aEntries.size()) - 1;
}

int CGrCtTempoBuffer::SetEntry(int measure, uint32_t offset, int tempo)
{
  TEMPOENTRY e;
  e.nMeasure = int16_t(measure);
  e.dX = offset;
  e.nValue = int16_t(std::clamp(tempo, int(m_nMin), int(m_nMax)));
  return InsertEntry(e, false);
}

// Maps each measure to its first entry: entries in measures 1, 1 and 3 give 1 to 0 and 3 to 2.
void CGrCtTempoBuffer::IndexMeasures()
{
  m_mapFirstEntry.clear();
  for (size_t i = 0; i < m_aEntries.size(); ++i)
    if (i == 0 || m_aEntries[i].nMeasure > m_aEntries[i - 1].nMeasure)
      m_mapFirstEntry[m_aEntries[i].nMeasure] = int(i);
}

bool CGrCtTempoBuffer::ResizeBlock(uint32_t bytes)
{
  if (!m_pScoreBuffer)
    return false;
  if (!CGrCtValueBuffer::ResizeBlock(bytes))
    return false;
  // The score must learn of the new id and size at once, as the old block may be gone. A full list
  // of 65530 bytes is stored as -6 in the signed field, and the cast in AttachScore turns it back.
  ScoreView(m_pScoreBuffer).SetTempoList(m_hBuffer, int16_t(uint16_t(m_dwSize)));
  return true;
}

int CGrCtTempoBuffer::StoreEntries()
{
  if (!m_pScore || !m_pScoreBuffer)
    return -1;
  ScopedCurrentScore current(m_pScore->m_pEngine);
  int stored = int(
      std::count_if(m_aEntries.begin(), m_aEntries.end(), [](const TEMPOENTRY& e) { return e.IsStored(); }));
  // Entries past the limit are dropped from the end of the list: with 6560 stored entries, 6553
  // are written and 7 is returned.
  int kept = std::min(stored, kMaxStoredEntries);
  if (!ResizeBlock(uint32_t(kept) * TEMPOENTRY::kStoredSize))
    return -1;
  int written = 0;
  for (const TEMPOENTRY& e : m_aEntries) {
    if (!e.IsStored() || written == kept)
      continue;
    e.Store(m_pBuffer + written * TEMPOENTRY::kStoredSize);
    ++written;
  }
  return stored - kept;
}

// Pulls each entry, derived ones included, towards the middle of the lowest and highest tempo.
// With 60 and 180 and a factor of 0.5 the middle is 120, and 60 becomes 90. Returns 0 and changes
// nothing when the factor is not between 0 and 1 or all tempos are equal.
int CGrCtTempoBuffer::Smooth(double factor)
{
  if (!(factor > 0.0 && factor < 1.0) || m_aEntries.empty())
    return 0;
  int lowest = kSmoothHighest;
  int highest = kSmoothLowest;
  for (const TEMPOENTRY& e : m_aEntries) {
    lowest = std::min<int>(lowest, e.nValue);
    highest = std::max<int>(highest, e.nValue);
  }
  if (lowest >= highest)
    return 0;
  int mid = (lowest + highest) / 2;
  for (TEMPOENTRY& e : m_aEntries) {
    int value = e.nValue + int(std::trunc(factor * (mid - e.nValue) + 0.5));
    e.nValue = int16_t(std::clamp(value, kSmoothLowest, kSmoothHighest));
  }
  return 1;
}

// Covers measures from first up to but not including end; a negative bound is open and a negative
// part matches any part. With derivedOnly, stored entries stay, as do those whose HasSign differs
// from sign. Returns the index of the first remaining entry at or after first, or -1.
int CGrCtTempoBuffer::RemoveEntries(int first, int end, bool derivedOnly, int part, int sign)
{
  auto inRange = [&](int m) { return (first < 0 || m >= first) && (end < 0 || m < end); };
  std::erase_if(m_aEntries, [&](const TEMPOENTRY& e) {
    if (!inRange(e.nMeasure))
      return false;
    if (derivedOnly && (e.IsStored() || int(e.HasSign()) != sign))
      return false;
    return part < 0 || e.part == part;
  });
  for (size_t i = 0; i < m_aEntries.size(); ++i)
    if (m_aEntries[i].nMeasure >= first)
      return int(i);
  return -1;
}

// Gives one tempo per call and returns 0 when the range is used up. The caller starts with an
// index of -1 and passes it back unchanged, since the search resumes just after it.
int CGrCtTempoBuffer::NextTempoInRange(int part, int first, int end, int* index, uint32_t* offset, int* tempo,
                                       TempoRangeState* state)
{
  if (m_aEntries.empty() || !index || !offset || !tempo)
    return 0;
  if (state && state->initial) {
    state->initial = 0;
    const TEMPOENTRY& head = m_aEntries.front();
    *offset = 0;
    // If the list starts later than the beginning of measure 1, the default fills the gap. The
    // index is left alone, so the first entry itself can still come from a later call.
    if (first == 1 && (head.nMeasure > 1 || head.dX != 0)) {
      *tempo = m_nDefault;
    } else {
      *tempo = head.nValue;
      *offset = head.dX;
      *index = 0;
    }
    return 1;
  }
  // Starts one before the measure's first entry because the loop adds one. A measure without
  // entries starts the loop at 0, and the test against first skips the earlier ones.
  if (*index == -1) {
    auto found = m_mapFirstEntry.find(first);
    *index = found != m_mapFirstEntry.end() ? found->second - 1 : -1;
  }
  for (size_t i = size_t(*index + 1); i < m_aEntries.size(); ++i) {
    const TEMPOENTRY& e = m_aEntries[i];
    if (e.nMeasure >= end)
      return 0;
    // Stored entries apply to every part, derived ones only to the part they came from.
    if (e.nMeasure >= first && (e.IsStored() || e.part == part)) {
      *offset = e.dX;
      *tempo = e.nValue;
      *index = int(i);
      return 1;
    }
  }
  return 0;
}

std::string CGrCtTempoBuffer::Dump() const
{
  std::string text;
  char line[96];
  for (const TEMPOENTRY& e : m_aEntries) {
    std::snprintf(line, sizeof line, "%d:%u %d flags %02X part %d\n", e.nMeasure, e.dX, e.nValue, e.bFlags,
                  e.part);
    text += line;
  }
  return text;
}
