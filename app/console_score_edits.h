// The playback console writes its channel changes into a mirror's score as
// undo steps of that score: the change is one step that Undo takes back.
#pragma once

#include "midi/console_control.h"

class ConsoleScoreEdits {
 public:
  ConsoleScoreEdits();
  ~ConsoleScoreEdits();
  ConsoleScoreEdits(const ConsoleScoreEdits&) = delete;
  ConsoleScoreEdits& operator=(const ConsoleScoreEdits&) = delete;

 private:
  console::ScoreEditRunner m_previous;
};
