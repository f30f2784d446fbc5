// A Questions object for tests: records every message shown and answers from
// a script (the safe answer once the script is used up).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/core/questions.h"

namespace kvtest {

struct ShownMessage {
  std::string text;
  std::string caption;
  kv::MessageIcon icon;
  kv::MessageButtons buttons;
};

class RecordingQuestions : public kv::Questions {
 public:
  kv::MessageAnswer Ask(std::string_view text, std::string_view caption, kv::MessageIcon icon,
                        kv::MessageButtons buttons) override
  {
    shown.push_back({std::string(text), std::string(caption), icon, buttons});
    if (answers.empty())
      return kv::SafeAnswer(buttons);
    kv::MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<ShownMessage> shown;
  std::deque<kv::MessageAnswer> answers;
};

// Installs a RecordingQuestions for the lifetime of a test fixture.
class QuestionsRecorder : public RecordingQuestions {
 public:
  QuestionsRecorder() : m_scope(*this) {}

 private:
  kv::ScopedQuestions m_scope;
};

}  // namespace kvtest
