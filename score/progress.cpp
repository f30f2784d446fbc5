#include "score/progress.h"

#include "score/score_header.h"

int EndProgress()
{
  // Made current again when the guard goes.
  ScopedCurrentScore keep(CurScoreGet());
  return kv::EndProgress();
}
