// The modifier keys held down now, asked of the keyboard. The state Qt
// keeps from input events is empty until the first event arrives, so it
// cannot tell what is held while the program starts.
#pragma once

#include <Qt>

namespace kv {

/// Where the held keys are read.
class HeldKeysSource {
 public:
  virtual ~HeldKeysSource() = default;
  virtual Qt::KeyboardModifiers Modifiers() = 0;
};

/// Installs source (not owned; null: the keyboard itself); the previous one.
HeldKeysSource* InstallHeldKeysSource(HeldKeysSource* source);

/// The modifier keys held down now.
Qt::KeyboardModifiers HeldModifiers();

}  // namespace kv
