// Whole-score checks for tests and fuzz targets (header only, so the fuzz
// build needs no test library): what every walk of the store relies on,
// checked without the store's own code.
#pragma once

#include <cstring>

#include "platform/core/block_table.h"
#include "score/store_blocks.h"

namespace kvtest {

/// The staff block's stream runs from "sbeg" to "send" (at the head's last
/// offset) in records of non-zero length that end at the used bytes, and the
/// head's sizes add up to the block's.
inline bool StaffStreamIsWhole(const uint8_t* staff, size_t blockSize)
{
  if (!staff || blockSize < size_t(ConstStaffHeadView::kHeadSize))
    return false;
  ConstStaffHeadView head(staff);
  if (head.Size() != int(blockSize) || head.Used() < 36 ||
      ConstStaffHeadView::kHeadSize + head.Used() + head.Free() + head.PoolSize() != head.Size())
    return false;
  const uint8_t* stream = head.Stream();
  int pos = 0, last = -1;
  while (pos < head.Used()) {
    int length = stream[pos + 4];
    if (length == 0 || pos + length > head.Used())
      return false;
    last = pos;
    pos += length;
  }
  return last == head.Last() && std::memcmp(stream, "sbeg", 4) == 0 &&
         std::memcmp(stream + last, "send", 4) == 0;
}

/// At least one part, every block of the tree present, every staff whole.
inline bool ScoreIsWhole(ScoreBuffer* score)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  ConstScoreView sv(score);
  if (!score || sv.PartCount() < 1)
    return false;
  for (int p = 0; p < sv.PartCount(); ++p) {
    ConstPartView part(table.Data(sv.Part(p)));
    if (!part)
      return false;
    for (int g = 0; g < part.PageCount(); ++g) {
      ConstPageView page(table.Data(part.Page(g)));
      if (!page)
        return false;
      for (int s = 0; s < page.SystemCount(); ++s) {
        ConstSystemView system(table.Data(page.System(s)));
        if (!system)
          return false;
        for (int t = 0; t < system.StaffCount(); ++t) {
          kv::BlockId id = system.Staff(t);
          if (!StaffStreamIsWhole(table.Data(id), table.Size(id)))
            return false;
        }
      }
    }
  }
  return true;
}

}  // namespace kvtest
