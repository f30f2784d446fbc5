// Score files: a read gives a whole score or nothing, and never leaves a
// block behind; a score read is saved, and the saved file reads into a
// score that saves into the same bytes.
#include "editor/score_session.h"
#include "editor/vav_reader.h"
#include "editor/vav_writer.h"
#include "fuzz/fuzz_common.h"
#include "platform/core/block_table.h"
#include "score/score_session_core.h"
#include "score/store_blocks.h"
#include "support/score_checks.h"

namespace {

// Reads bytes into a fresh store and gives back the score saved again; empty
// when the bytes do not read.
std::vector<uint8_t> ReadAndSave(std::span<const uint8_t> bytes, bool mustRead)
{
  std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
  CScoreSession session(header.get(), nullptr);
  VavScoreReader reader(session);
  size_t before = kv::BlockTable::Global().LiveBlocks();
  int result = reader.ReadVavBytes(bytes, "fuzz.vav");
  if (result == 1 && !kvtest::ScoreIsWhole(session.m_pScore))
    kvfuzz::Fail("a score was read that is not whole");
  if (result == 0 && (session.m_pScore || kv::BlockTable::Global().LiveBlocks() != before))
    kvfuzz::Fail("a refused file left a score or blocks behind");
  if (result == 0 && mustRead)
    kvfuzz::Fail("a saved score does not read");
  if (result == 0)
    return {};
  std::vector<uint8_t> saved = WriteVav(session.m_pScore, {.styles = &session.m_Styles});
  if (saved.empty())
    kvfuzz::Fail("a score read cannot be saved");
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  size_t before = kv::BlockTable::Global().LiveBlocks();
  std::vector<uint8_t> saved = ReadAndSave(std::span(data, size), false);
  if (!saved.empty() && ReadAndSave(saved, true) != saved)
    kvfuzz::Fail("a saved score reads into another score");
  if (kv::BlockTable::Global().LiveBlocks() != before)
    kvfuzz::Fail("blocks leaked");
  return 0;
}
