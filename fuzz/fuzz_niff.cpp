// NIFF files: a file is refused with its code or imported into a new
// score, never read out of bounds; a refused import leaves no part.
#include "editor/score_editor.h"
#include "fuzz/fuzz_common.h"
#include "niff/niff_importer.h"
#include "platform/core/block_table.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score/store_alloc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  kvfuzz::InstallQuestions();
  const size_t before = kv::BlockTable::Global().LiveBlocks();
  {
    std::unique_ptr<ScoreHeaderBuffer> header = AllocScoreHeader();
    ScopedCurrentScore current(header.get());
    ScoreBuffer* score = InitScore(header.get());
    CScoreEditor editor(header.get(), score);
    CNiffImporter importer(header.get(), editor);
    const int code = importer.Reader().LoadBytes(std::vector<uint8_t>(data, data + size));
    if (code > 0 || code < kNiffNoGraphics)
      kvfuzz::Fail("a load code outside the known ones");
    if (code == kNiffOk) {
      const int result = importer.ImportLoaded();
      if (result == 0 && GetPartCount(score) > 1)
        kvfuzz::Fail("a refused import left more than the part it began");
    }
  }
  if (kv::BlockTable::Global().LiveBlocks() != before)
    kvfuzz::Fail("blocks leaked");
  return 0;
}
