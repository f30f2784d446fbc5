/*
 * Writes the staves of a score to a temporary file and later copies them back into the same
 * blocks. Both directions list the blocks with CollectStaves, so the order of that walk is the
 * file's only index: the score must have the same staves in the same order when the file is read.
 * Reading goes through checking, resizing and copying in turn, so that a file that does not match
 * is turned away before any block is touched.
 */
#include "editor/swap_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "editor/score_session.h"
#include "platform/core/bytes.h"
#include "platform/core/temp_files.h"
#include "platform/core/unique_fd.h"
#include "score/cursors.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

using kv::BlockId;
using kv::BlockTable;

namespace {

// Every staff block of the score in score order, walked with row 3.
bool CollectStaves(ScoreBuffer* score, std::vector<BlockId>& staves)
{
  // Row 3 has to stand at score level before the walk, as each count below is read from the parent
  // the row has open. A failed seek leaves the list half filled, and both callers then give up.
  if (ClosePart(score, 3) != kLevelScore)
    return false;
  for (int p = 0; p < GetPartCount(score); ++p) {
    if (SeekPart(score, 3, p) <= 0)
      return false;
    for (int g = 0; g < GetPageCount(score, 3); ++g) {
      if (SeekPage(score, 3, g) <= 0)
        return false;
      for (int s = 0; s < GetSystemCount(score, 3); ++s) {
        if (SeekSystem(score, 3, s) <= 0)
          return false;
        for (int t = 0; t < GetStaffCount(score, 3); ++t) {
          if (SeekStaff(score, 3, t) <= 0)
            return false;
          staves.push_back(CursorOf(score, 3).Block(kLevelStaff));
        }
      }
    }
  }
  ClosePart(score, 3);
  return true;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size)
{
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    // An interrupted write is tried again. A short write only moves the pointer on, and the loop
    // sends the rest.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out)
{
  kv::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  out.resize(size_t(st.st_size));
  size_t have = 0;
  while (have < out.size()) {
    ssize_t n = read(fd.Get(), out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR)
      continue;
    // A file that ends before the size fstat gave is a failure, so out is never accepted partly
    // filled.
    if (n <= 0)
      return false;
    have += size_t(n);
  }
  return true;
}

// A staff image as the file holds it: its size word, within the limits, and
// a head whose parts add up to it.
int StaffImageSize(const uint8_t* bytes, size_t available)
{
  // The head can be read only once this many bytes are known to be there.
  if (available < size_t(kStaffRecordStartSize))
    return -1;
  ConstStaffHeadView head(bytes);
  int size = head.Size();
  if (size < kStaffRecordStartSize || size > kStaffMaxSize || size_t(size) > available)
    return -1;
  // Negative parts are refused before the sum, or one could be balanced by a larger part and still
  // give the right total.
  if (head.Used() < 0 || head.Free() < 0 || head.PoolSize() < 0 ||
      ConstStaffHeadView::kHeadSize + head.Used() + head.Free() + head.PoolSize() != size)
    return -1;
  return size;
}

}  // namespace

int CScoreSession::SwapOutStaffData(std::string& path)
{
  // The path is set again only after the last step, so it is empty after every failure.
  path.clear();
  ScopedCurrentScore current(m_pEngine);
  std::vector<BlockId> staves;
  if (!m_pScore || !CollectStaves(m_pScore, staves))
    return 0;
  auto made = kv::CreateTempFile(kSwapFilePrefix, kSwapFileSuffix);
  if (!made)
    return 0;
  kv::TempFileGuard guard(*made);
  kv::UniqueFd fd(open(made->c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid())
    return 0;
  BlockTable& table = BlockTable::Global();
  for (BlockId id : staves) {
    const uint8_t* bytes = table.Data(id);
    int size = bytes ? ConstStaffHeadView(bytes).Size() : 0;
    // The size word comes from the staff itself, so it is held against the block's real size
    // before that many bytes are read.
    if (size < kStaffRecordStartSize || size_t(size) > table.Size(id) || !WriteAll(fd.Get(), bytes, size_t(size)))
      return 0;
  }
  // Closing is checked because a delayed write error may show up only here.
  if (close(fd.Release()) != 0)
    return 0;
  path = guard.Release().string();
  return 1;
}

int CScoreSession::SwapInStaffData(const std::string& path)
{
  ScopedCurrentScore current(m_pEngine);
  std::vector<BlockId> staves;
  std::vector<uint8_t> file;
  if (!m_pScore || !CollectStaves(m_pScore, staves) || !ReadFile(path, file))
    return 0;
  // The whole file is checked against the score before any staff changes,
  // so a short or foreign file leaves the score as it was.
  std::vector<size_t> offsets, sizes;
  size_t at = 0;
  for (size_t i = 0; i < staves.size(); ++i) {
    // Images of 900 and 1200 bytes, if within the limits, get offsets 0 and 900, and the file must
    // then be exactly 2100 bytes long.
    int size = StaffImageSize(file.data() + at, file.size() - at);
    if (size < 0)
      return 0;
    offsets.push_back(at);
    sizes.push_back(size_t(size));
    at += size_t(size);
  }
  if (at != file.size())
    return 0;
  // Rows standing on a staff are put back on it afterwards; their stream
  // positions start again at the staff's beginning.
  uint8_t saved[kCursorRows][kScoreCursorSize];
  for (int row = 0; row < kCursorRows; ++row) {
    // The whole cursor is saved before CloseStaff changes it, as the level and staff index are
    // needed again below.
    std::memcpy(saved[row], ScoreView(m_pScore).Cursor(row), kScoreCursorSize);
    if (GetCursorLevel(m_pScore, row) >= kLevelStaff)
      CloseStaff(m_pScore, row);
  }
  BlockTable& table = BlockTable::Global();
  // Growth first: when one is refused the earlier ones are undone, and
  // shrinking never fails.
  std::vector<std::pair<BlockId, size_t>> grown;
  bool refused = false;
  for (size_t i = 0; i < staves.size() && !refused; ++i) {
    size_t old = table.Size(staves[i]);
    if (sizes[i] > old) {
      if (table.Realloc(staves[i], sizes[i]))
        grown.emplace_back(staves[i], old);
      else
        refused = true;
    }
  }
  if (!refused) {
    for (size_t i = 0; i < staves.size(); ++i)
      if (sizes[i] < table.Size(staves[i]) && !table.Realloc(staves[i], sizes[i]))
        refused = true;
  }
  if (refused) {
    for (auto& [id, old] : grown) (void)table.Realloc(id, old);
  } else {
    // Data is asked for after the last Realloc, so no pointer is held across a resize.
    for (size_t i = 0; i < staves.size(); ++i) std::memcpy(table.Data(staves[i]), file.data() + offsets[i], sizes[i]);
  }
  for (int row = 0; row < kCursorRows; ++row) {
    // This runs after a refusal too. The level is the first word of the saved cursor, and only
    // rows that were closed above are sought again.
    if (kv::LoadI16LE(saved[row], 0) >= kLevelStaff)
      SeekStaff(m_pScore, row, kv::LoadI16LE(saved[row], ScoreCursorView::IndexOffset(kLevelStaff)));
  }
  return refused ? 0 : 1;
}

int DeleteTempFiles()
{
  return kv::RemoveTempFiles(kSwapFilePrefix);
}

int SwapFileServices::SwapOutStaffDataForScore(ScoreHeaderBuffer* header, std::string& path)
{
  CScoreSession session(header, GetCurrentScore(header));
  return session.SwapOutStaffData(path);
}

int SwapFileServices::SwapInStaffDataForScore(ScoreHeaderBuffer* header, std::string_view path)
{
  CScoreSession session(header, GetCurrentScore(header));
  return session.SwapInStaffData(std::string(path));
}
