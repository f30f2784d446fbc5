// The score document as the navigating structure dialogs see it: the edit
// cursor's part, page and system, moved by their buttons, and the
// question asked before pending changes are left behind.
#pragma once

#include "dialogs/nav_edit_dlg.h"

class CEMFDoc;

class ScoreNavHost : public NavHost {
 public:
  explicit ScoreNavHost(CEMFDoc& doc) : m_doc(doc) {}

  NavPosition Where() override;
  void MoveTo(int part, int page, int system) override;
  int PageCount(int part) override;
  int SystemCount(int part, int page) override;
  uint32_t SettingsWord() override;
  void SetSettingsWord(uint32_t word) override;
  int AskApplyQuestion(int* checkState) override;
  int AskOkNewQuestion(int* checkState) override;

 private:
  CEMFDoc& m_doc;
};
