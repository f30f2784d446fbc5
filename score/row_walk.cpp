/*
 * Keeps stream offsets valid while staff records are inserted and removed, and walks those records
 * within bounds. Guards and followed offsets register themselves in lists of the store globals;
 * ShiftStaffPositions then corrects the cursor rows, the saved guard positions and the followed
 * offsets for one staff of one system. StaffRecords reads a staff block's head once and checks
 * each record against those limits before handing out a pointer. An edit must report its byte
 * change through the shift functions before held offsets are used again.
 */
#include "score/row_walk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "score/store_globals.h"

namespace {

std::vector<RowPositionGuard*>& LiveGuards()
{
  return StoreGlobals().liveRowGuards;
}

std::vector<FollowedOffsets*>& LiveFollowers()
{
  return StoreGlobals().liveFollowedOffsets;
}

// Inserting 12 bytes at 40 turns 40 into 52 and leaves 39. Removing 12 bytes at 40 turns 52 into
// 40, 45 into 40 and leaves 30. With place at 0 or above, negative offsets pass through unchanged.
int ShiftedOffset(int v, int place, int inserted, int removed)
{
  if (inserted > 0)
    return v >= place ? v + inserted : v;
  if (v >= place + removed)
    return v - removed;
  return v > place ? place : v;
}

// Searches from the back, where the most recently registered item stands. An item that never
// registered is simply not found, so destructors may call this unconditionally. A reverse
// iterator's base lies one element further on, hence the std::next before erasing.
template <typename T>
void Unregister(std::vector<T*>& live, T* item)
{
  if (auto it = std::find(live.rbegin(), live.rend(), item); it != live.rend())
    live.erase(std::next(it).base());
}

void ShiftPosition(ObjectPositionView pos, int place, int inserted, int removed)
{
  auto shift = [&](int v) { return ShiftedOffset(v, place, inserted, removed); };
  pos.SetPrevObject(shift(pos.PrevObject()));
  pos.SetObject(shift(pos.Object()));
  pos.SetStem(shift(pos.Stem()));
  pos.SetNote(shift(pos.Note()));
  pos.SetPrevRecord(shift(pos.PrevRecord()));
  pos.SetRecord(shift(pos.Record()));
}

}  // namespace

RowPositionGuard::RowPositionGuard(ScoreBuffer* score, int row) : m_score(score), m_row(row)
{
  // An invalid row leaves the level at kLevelNone, which makes Restore do nothing and report
  // success.
  if (!score || row < 0 || row >= kCursorRows)
    return;
  ScoreCursorView c = CursorOf(score, row);
  m_level = c.Level();
  const int levels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};
  for (int i = 0; i < 4; ++i) m_indices[size_t(i)] = c.Index(levels[i]);
  std::memcpy(m_positions.data(), c.Bytes() + ScoreCursorView::kPositions, m_positions.size());
  // Stream positions belong to the staves of an open system, so a row above system level has none
  // to shift and stays out of the list.
  if (m_level >= kLevelSystem) {
    m_system = c.Block(kLevelSystem);
    LiveGuards().push_back(this);
  }
}

// Unregistering is essential: the list holds raw pointers, and a later shift would write into a
// destroyed guard.
RowPositionGuard::~RowPositionGuard()
{
  Restore();
  Unregister(LiveGuards(), this);
}

FollowedOffsets::FollowedOffsets(ScoreBuffer* score, int row, std::vector<int> offsets)
    : m_score(score), m_offsets(std::move(offsets))
{
  if (!score || row < 0 || row >= kCursorRows)
    return;
  ScoreCursorView c = CursorOf(score, row);
  // Below staff level there is no staff to match, so the object stays unregistered and its offsets
  // keep their given values.
  if (c.Level() < kLevelStaff)
    return;
  m_system = c.Block(kLevelSystem);
  m_staff = c.Index(kLevelStaff) & 31;
  LiveFollowers().push_back(this);
}

FollowedOffsets::~FollowedOffsets()
{
  Unregister(LiveFollowers(), this);
}

void ShiftStaffPositions(ScoreBuffer* score, kv::BlockId system, int staffIndex, int place, int inserted,
                         int removed)
{
  // Several rows may have the same system open, and each holds its own copy of the positions, so
  // all rows are checked.
  for (int r = 0; r < kCursorRows; ++r) {
    ScoreCursorView c = CursorOf(score, r);
    if (c.Level() >= kLevelSystem && c.Block(kLevelSystem) == system)
      ShiftPosition(c.Position(staffIndex), place, inserted, removed);
  }
  for (RowPositionGuard* guard : LiveGuards())
    if (guard->m_score == score && guard->m_system == system)
      ShiftPosition(
          ObjectPositionView(guard->m_positions.data() + (staffIndex & 31) * ObjectPositionView::kSize),
          place, inserted, removed);
  // Followers are included here; calling ShiftFollowedOffsets as well for the same edit would move
  // them twice.
  ShiftFollowedOffsets(score, system, staffIndex, place, inserted, removed);
}

void ShiftFollowedOffsets(ScoreBuffer* score, kv::BlockId system, int staffIndex, int place, int inserted,
                          int removed)
{
  for (FollowedOffsets* followed : LiveFollowers())
    if (followed->m_score == score && followed->m_system == system && followed->m_staff == (staffIndex & 31))
      for (int& v : followed->m_offsets) v = ShiftedOffset(v, place, inserted, removed);
}

// Leaves the guard registered, so the row can be put back early and is put back once more by the
// destructor, from positions shifted in between.
bool RowPositionGuard::Restore()
{
  if (!m_score || m_row < 0 || m_row >= kCursorRows || m_level < kLevelScore)
    return m_level == kLevelNone;
  ResetCursor(m_score, m_row);
  int16_t (*seek[])(ScoreBuffer*, int, int) = {SeekPart, SeekPage, SeekSystem, SeekStaff};
  const int levels[] = {kLevelPart, kLevelPage, kLevelSystem, kLevelStaff};
  bool ok = true;
  // Each seek works inside the level opened by the one before, so the order is fixed. The walk
  // stops at the saved level or at the first failure.
  for (int i = 0; i < 4 && ok; ++i) {
    if (m_level < levels[i])
      break;
    ok = seek[i](m_score, m_row, m_indices[size_t(i)]) != 0;
  }
  // Copied after the seeks, so that the saved positions replace whatever those left in the row.
  if (m_level >= kLevelSystem)
    std::memcpy(CursorOf(m_score, m_row).Bytes() + ScoreCursorView::kPositions, m_positions.data(),
                m_positions.size());
  return ok;
}

StaffRecords::StaffRecords(uint8_t* staffBlock, size_t blockSize)
{
  constexpr int kHead = StaffHeadView::kHeadSize;
  if (!staffBlock || blockSize < size_t(kHead))
    return;
  StaffHeadView head(staffBlock);
  // Used and Last come from the block itself and are clamped to the room behind the head, which
  // keeps a damaged head from leading a walk outside the block.
  int room = int(std::min<size_t>(blockSize, kStaffMaxSize)) - kHead;
  m_block = staffBlock;
  m_stream = head.Stream();
  m_used = std::clamp<int>(head.Used(), 0, room);
  m_last = std::clamp<int>(head.Last(), 0, m_used);
  m_rect = head.Rect();
}

// The result holds raw pointers and the lengths read at this moment. Take a new one after records
// are inserted or removed.
StaffRecords StaffRecords::OfRow(ScoreBuffer* score, int row)
{
  if (!score || row < 0 || row >= kCursorRows || GetCursorLevel(score, row) < kLevelStaff)
    return StaffRecords(nullptr, 0);
  kv::BlockId id = CursorOf(score, row).Block(kLevelStaff);
  kv::BlockTable& table = kv::BlockTable::Global();
  return StaffRecords(table.Data(id), table.Size(id));
}

// With 20 bytes used, offset 12 has room for the 8-byte head, but a length of 10 would end at 22
// and gives null.
uint8_t* StaffRecords::At(int off) const
{
  if (!m_stream || off < 0 || off + 8 > m_used)
    return nullptr;
  int length = m_stream[off + RecordHeadView::kLength];
  if (length < 8 || off + length > m_used)
    return nullptr;
  return m_stream + off;
}

uint8_t* StaffRecords::AtKind(int off, int kind, int size) const
{
  uint8_t* record = At(off);
  if (!record || GetObjectType(record) != kind || record[RecordHeadView::kLength] < size)
    return nullptr;
  return record;
}

int StaffRecords::KindAt(int off) const
{
  uint8_t* record = At(off);
  return record ? GetObjectType(record) : -1;
}

// A valid length is at least 8, so each step moves forward and the walk must end. The closing
// record is itself returned as the last offset.
int StaffRecords::Next(int off) const
{
  uint8_t* record = At(off);
  if (!record || off >= m_last)
    return -1;
  int next = off + record[RecordHeadView::kLength];
  return next <= m_last && At(next) ? next : -1;
}

StaffRecords StaffRecordsOfBlock(uint8_t* staffBlock)
{
  if (!staffBlock)
    return StaffRecords(nullptr, 0);
  // A negative size would become huge as size_t; as 0 it yields an empty object.
  int size = ConstStaffHeadView(staffBlock).Size();
  return StaffRecords(staffBlock, size_t(size > 0 ? size : 0));
}

// Walks from the start, since a record does not say which chord owns it. For a chord at 20, stem
// at 30 and heads at 40 and 50, offset 40 selects 20, 30, 40. A new chord clears stem and head, a
// new stem clears the head. On -1 the row's group is left alone.
int SeekNoteGroup(ScoreBuffer* score, int row, int offset)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  int chord = -1, stem = 0, note = 0;
  for (int off = 0; records && off >= 0 && off <= offset; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind == kKindVrte || kind == kKindGrcn) {
      chord = off;
      stem = note = 0;
    } else if (kind == kKindStem) {
      stem = off;
      note = 0;
    } else if (kind == kKindNote) {
      note = off;
    }
  }
  if (chord >= 0)
    FindObjectSpanOffsets(score, row, chord, stem, note);
  return chord;
}
