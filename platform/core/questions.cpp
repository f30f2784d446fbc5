/*
 * Sends each question to a replaceable global object, or, while none is installed, prints it to
 * stderr and returns a fixed answer without waiting for input.
 */
#include "platform/core/questions.h"

#include <cstdio>

namespace kv {
namespace {

class StderrQuestions final : public Questions {
 public:
  MessageAnswer Ask(std::string_view text, std::string_view caption, MessageIcon,
                    MessageButtons buttons) override
  {
    // The views need not end in NUL, so each goes out with its length: "Save" and "Failed" print
    // "Save: Failed".
    std::fprintf(stderr, "%.*s%s%.*s\n", int(caption.size()), caption.data(), caption.empty() ? "" : ": ",
                 int(text.size()), text.data());
    return SafeAnswer(buttons);
  }
};

StderrQuestions g_stderrQuestions;
Questions* g_questions = nullptr;

}  // namespace

MessageAnswer SafeAnswer(MessageButtons buttons)
{
  switch (buttons) {
  case MessageButtons::Ok: return MessageAnswer::Ok;
  case MessageButtons::YesNo: return MessageAnswer::No;
  case MessageButtons::OkCancel:
  case MessageButtons::YesNoCancel: return MessageAnswer::Cancel;
  }
  // Reached only by a value outside the four enumerators.
  return MessageAnswer::Cancel;
}

Questions& CurrentQuestions()
{
  return g_questions ? *g_questions : g_stderrQuestions;
}

Questions* InstallQuestions(Questions* q)
{
  Questions* previous = g_questions;
  g_questions = q;
  return previous;
}

}  // namespace kv
