// Edit services that note where each measure solve is asked for and run it
// as the program does.
#pragma once

#include <vector>

#include "score/edit_sync.h"

namespace kvtest {

struct SolveRecorder : ScoreEditServices {
  int SolveMeasure(ScoreBuffer* score, int row, int offset) override
  {
    offsets.push_back(offset);
    return ScoreEditServices::SolveMeasure(score, row, offset);
  }
  std::vector<int> offsets;
};

}  // namespace kvtest
