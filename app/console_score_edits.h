// The playback console writes its channel changes into a mirror's score as
// undo steps of that score: the change is one step that Undo takes back.
// Its Default gives the score's voices their default channels and settings
// and converts the score into its mirror again. The console's voice labels
// read the score views' colour mode through it.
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
  console::ScoreDefaultsRunner m_previousDefaults;
  console::ScoreColourModeSource m_previousColourMode;
};
