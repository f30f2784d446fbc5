// A settings store held in memory: the default store and the one tests use.
#pragma once

#include <map>
#include <variant>

#include "platform/core/settings.h"

namespace kv {

class MemorySettings : public SettingsStore {
 public:
  using Value = std::variant<int32_t, std::string, std::vector<uint8_t>>;

  std::optional<int32_t> ReadInt(std::string_view section, std::string_view entry) override;
  std::optional<std::string> ReadString(std::string_view section, std::string_view entry) override;
  std::optional<std::vector<uint8_t>> ReadBinary(std::string_view section, std::string_view entry) override;
  bool WriteInt(std::string_view section, std::string_view entry, int32_t value) override;
  bool WriteString(std::string_view section, std::string_view entry, std::string_view text) override;
  bool WriteBinary(std::string_view section, std::string_view entry, std::span<const uint8_t> bytes) override;
  bool Remove(std::string_view section, std::string_view entry) override;
  bool Clear() override;

  /// Number of values stored.
  size_t Size() const { return m_values.size(); }

 private:
  const Value* Find(std::string_view section, std::string_view entry) const;
  bool Put(std::string_view section, std::string_view entry, Value value);

  std::map<std::string, Value> m_values;  // key: "section/entry", normalised
};

/// Parses a whole decimal int ("-12", "+7"); nothing for anything else or a
/// value outside 32 bits.
std::optional<int32_t> ParseDecimalInt(std::string_view text);

}  // namespace kv
