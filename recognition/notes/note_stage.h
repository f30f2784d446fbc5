// The symbol stage with notes: after the signatures of every staff (the
// page symbol stage), the chords on stems of each stave are recognised,
// written into the staff and its measures solved.
#pragma once

#include "recognition/notes/chord_recognition.h"
#include "recognition/symbols/page_symbols.h"

class NoteRecognitionStage : public PageSymbolStage {
 public:
  int RecognizeSymbols(PageContext& ctx, ScoreBuffer* score) override;

  ChordParams params;
  int chordsInserted = 0;  // over the run
};

// The chords of one stave of the page (index k): columns from opening to the
// stave's right end, barlines and the columns of the signs already in the
// staff (signs) left out; skipTime: a time signature right after the opening
// is not yet in the score and is stepped over.
std::vector<RecognizedChord> RecognizeStaveChords(PageContext& ctx, int k, int opening, bool skipTime,
                                                  const ChordParams& p = {},
                                                  const std::vector<std::pair<int, int>>& signs = {});
