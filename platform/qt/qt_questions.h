// Message boxes over QMessageBox, owned by the active window.
#pragma once

#include "platform/core/questions.h"

namespace kv {

class QtQuestions : public Questions {
 public:
  /// An empty caption shows the application name. Closing the box gives
  /// the answer of Cancel (or No, or OK when that is the only button).
  MessageAnswer Ask(std::string_view text, std::string_view caption, MessageIcon icon,
                    MessageButtons buttons) override;
};

}  // namespace kv
