// The settings store: int, string and binary values by section and entry.
//
// Section and entry names are matched without regard to case ('\\' and '/'
// both separate nested sections). The program installs its persistent store
// at start; until then, and in tests, an in-memory store answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scoped_service.h"

namespace kv {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  /// The stored int, or nothing when the value is missing or not a number.
  virtual std::optional<int32_t> ReadInt(std::string_view section, std::string_view entry) = 0;
  /// The stored text (an int reads as its decimal text), or nothing.
  virtual std::optional<std::string> ReadString(std::string_view section, std::string_view entry) = 0;
  /// The stored bytes, or nothing when no binary value is stored.
  virtual std::optional<std::vector<uint8_t>> ReadBinary(std::string_view section,
                                                         std::string_view entry) = 0;

  /// Each write replaces the value whatever its kind; false when it failed.
  virtual bool WriteInt(std::string_view section, std::string_view entry, int32_t value) = 0;
  virtual bool WriteString(std::string_view section, std::string_view entry, std::string_view text) = 0;
  virtual bool WriteBinary(std::string_view section, std::string_view entry,
                           std::span<const uint8_t> bytes) = 0;

  /// Removes one value; true when nothing of that name remains.
  virtual bool Remove(std::string_view section, std::string_view entry) = 0;
  /// Removes every value of the program (the settings reset).
  virtual bool Clear() = 0;
  /// Writes pending changes to permanent storage.
  virtual bool Flush() { return true; }
};

/// The form in which names are compared and stored: ASCII lower case, '\\'
/// turned into '/', separators at either end dropped.
std::string NormaliseSettingName(std::string_view name);

/// The installed store (an in-memory one when none is installed).
SettingsStore& CurrentSettings();
/// Installs s (not owned; nullptr restores the default) and returns the
/// previous one.
SettingsStore* InstallSettings(SettingsStore* s);

/// Installs a store for a scope and restores the previous one.
using ScopedSettings = ScopedService<SettingsStore, InstallSettings>;

}  // namespace kv
