// Score files: a read gives a whole score or nothing, and never leaves a
// block behind.
#include "editor/score_session.h"
#include "editor/vav_reader.h"
#include "fuzz/fuzz_common.h"
#include "platform/core/block_table.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"
#include "support/score_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  size_t before = kv::BlockTable::Global().LiveBlocks();
  {
    std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
    CScoreSession session(header.get(), nullptr);
    VavScoreReader reader(session);
    int result = reader.ReadVavBytes(std::span(data, size), "fuzz.vav");
    if (result == 1 && !kvtest::ScoreIsWhole(session.m_pScore))
      kvfuzz::Fail("a score was read that is not whole");
    if (result == 0 && (session.m_pScore || kv::BlockTable::Global().LiveBlocks() != before))
      kvfuzz::Fail("a refused file left a score or blocks behind");
  }
  if (kv::BlockTable::Global().LiveBlocks() != before)
    kvfuzz::Fail("blocks leaked");
  return 0;
}
