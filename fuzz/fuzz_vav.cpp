// Score files: a read gives a whole score or nothing, and never leaves a
// block behind.
#include <cstring>

#include "editor/vav_reader.h"
#include "fuzz/fuzz_common.h"
#include "platform/core/block_table.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"

namespace {

bool StaffIsWhole(kv::BlockId id)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  const uint8_t* staff = table.Data(id);
  if (!staff || table.Size(id) < size_t(ConstStaffHeadView::kHeadSize))
    return false;
  ConstStaffHeadView head(staff);
  if (head.Size() != int(table.Size(id)) || head.Used() < 0 ||
      44 + head.Used() + head.Free() + head.PoolSize() != head.Size())
    return false;
  int pos = 0, last = -1;
  while (pos < head.Used()) {
    int length = staff[44 + pos + 4];
    if (length == 0 || pos + length > head.Used())
      return false;
    last = pos;
    pos += length;
  }
  return last >= 0 && std::memcmp(staff + 44, "sbeg", 4) == 0 && std::memcmp(staff + 44 + last, "send", 4) == 0;
}

bool ScoreIsWhole(ScoreBuffer* score)
{
  kv::BlockTable& table = kv::BlockTable::Global();
  ConstScoreView sv(score);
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
        for (int t = 0; t < system.StaffCount(); ++t)
          if (!StaffIsWhole(system.Staff(t)))
            return false;
      }
    }
  }
  return sv.PartCount() >= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  size_t before = kv::BlockTable::Global().LiveBlocks();
  {
    std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
    ScoreSessionCore session(header.get());
    VavScoreReader reader(session);
    int result = reader.ReadVavBytes(std::span(data, size), "fuzz.vav");
    if (result == 1 && !ScoreIsWhole(session.m_pScore))
      kvfuzz::Fail("a score was read that is not whole");
    if (result == 0 && (session.m_pScore || kv::BlockTable::Global().LiveBlocks() != before))
      kvfuzz::Fail("a refused file left a score or blocks behind");
  }
  if (kv::BlockTable::Global().LiveBlocks() != before)
    kvfuzz::Fail("blocks leaked");
  return 0;
}
