// Questions and messages to the user.
//
// The engine shows every message box through the installed Questions object:
// the program installs one over QMessageBox, tests a scripted one that
// records what was shown. With none installed, the message goes to stderr and
// the safe answer is taken (OK, or Cancel/No where there is a choice).
#pragma once

#include <string>
#include <string_view>

#include "platform/core/scoped_service.h"

namespace kv {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class Questions {
 public:
  virtual ~Questions() = default;
  /// Shows a message box and returns the button chosen.
  virtual MessageAnswer Ask(std::string_view text, std::string_view caption, MessageIcon icon,
                            MessageButtons buttons) = 0;
};

/// The answer taken when nobody can be asked.
MessageAnswer SafeAnswer(MessageButtons buttons);

/// The installed Questions object (a stderr one when none is installed).
Questions& CurrentQuestions();
/// Installs q (not owned; nullptr restores the default) and returns the
/// previous one.
Questions* InstallQuestions(Questions* q);

/// Installs a Questions object for a scope and restores the previous one.
using ScopedQuestions = ScopedService<Questions, InstallQuestions>;

inline MessageAnswer ShowMessage(std::string_view text, std::string_view caption = {},
                                 MessageIcon icon = MessageIcon::Information,
                                 MessageButtons buttons = MessageButtons::Ok)
{
  return CurrentQuestions().Ask(text, caption, icon, buttons);
}

}  // namespace kv
