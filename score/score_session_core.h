// What an object cursor needs of its score's engine context object: the
// store (made current before every access), the current score, the group-id
// counter and the text styles. The editor's CScoreSession derives from it and
// adds what belongs to the higher subsystems (tempo buffer, graph panes,
// error marker).
#pragma once

#include <cstdint>

#include "score/text_style_table.h"

class ScoreHeaderBuffer;
struct ScoreBuffer;

class ScoreSessionCore {
 public:
  ScoreSessionCore(ScoreHeaderBuffer* engine = nullptr, ScoreBuffer* score = nullptr)
      : m_pEngine(engine), m_pScore(score)
  {
  }

  // Hands out the next group id and raises the counter. The counter is 16
  // bits wide and 0 means "no id", so on wrapping it goes from 65535 to 1.
  uint16_t TakeGroupId();

  ScoreHeaderBuffer* m_pEngine;  // not owned: the document's store
  ScoreBuffer* m_pScore;         // not owned: the current score of that store
  uint16_t m_nNextGroupId = 1;   // next free id for beams, tuplets, spans; never 0
  CTextStyleTable m_Styles;
};
