// The symbol stage of page recognition: for every staff written from a
// stave, the clef at its start is recognised and written into the score.
// Installed into the page driver with ScopedRecognitionStageServices.
#pragma once

#include "recognition/page/page_recognizer.h"

class PageSymbolStage : public RecognitionStageServices {
 public:
  bool HasSymbolStage() const override { return true; }
  // Row 0 on the page just written; 1.
  int RecognizeSymbols(PageContext& ctx, ScoreBuffer* score) override;
};
