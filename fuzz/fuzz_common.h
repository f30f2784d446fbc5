// What every fuzz target shares: questions answered without a user, and a
// trap that libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "platform/core/questions.h"

namespace kvfuzz {

// Answers every question with the button that lets reading go on, so the
// paths behind "Continue reading?" are reached too.
class GoOnQuestions : public kv::Questions {
 public:
  kv::MessageAnswer Ask(std::string_view, std::string_view, kv::MessageIcon,
                        kv::MessageButtons buttons) override
  {
    switch (buttons) {
      case kv::MessageButtons::YesNo:
      case kv::MessageButtons::YesNoCancel:
        return kv::MessageAnswer::Yes;
      default:
        return kv::MessageAnswer::Ok;
    }
  }
};

inline void InstallQuestions()
{
  static GoOnQuestions questions;
  kv::InstallQuestions(&questions);
}

[[noreturn]] inline void Fail(const char* what)
{
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::abort();
}

}  // namespace kvfuzz
