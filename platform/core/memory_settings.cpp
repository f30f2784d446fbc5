/*
 * Stores every value in one map under a key joined from the normalised section and entry names, so
 * spellings that normalise alike reach the same value. Writers all go through Put and readers
 * through Find. Each value remembers the type it was written as, and the readers decide which
 * conversions to allow.
 */
#include "platform/core/memory_settings.h"

#include <charconv>

namespace kv {
namespace {

std::string Key(std::string_view section, std::string_view entry)
{
  std::string s = NormaliseSettingName(section);
  std::string e = NormaliseSettingName(entry);
  // An empty key marks an unusable name. It cannot clash with a real key, which always contains
  // the slash.
  if (s.empty() || e.empty())
    return {};
  return s + '/' + e;
}

}  // namespace

std::optional<int32_t> ParseDecimalInt(std::string_view text)
{
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "12x" stops at the x and gives nothing, as does a value
  // that overflows.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

const MemorySettings::Value* MemorySettings::Find(std::string_view section, std::string_view entry) const
{
  // An unusable name gives an empty key, which Put never stores, so it is simply not found.
  auto it = m_values.find(Key(section, entry));
  return it == m_values.end() ? nullptr : &it->second;
}

bool MemorySettings::Put(std::string_view section, std::string_view entry, Value value)
{
  std::string key = Key(section, entry);
  if (key.empty())
    return false;
  // Replaces an earlier value even of another type: a string written over an int leaves only the
  // string.
  m_values[key] = std::move(value);
  return true;
}

std::optional<int32_t> MemorySettings::ReadInt(std::string_view section, std::string_view entry)
{
  const Value* v = Find(section, entry);
  if (!v)
    return std::nullopt;
  if (auto* i = std::get_if<int32_t>(v))
    return *i;
  // A number stored as text is readable as an int, so "12" gives 12; binary data gives nothing.
  if (auto* s = std::get_if<std::string>(v))
    return ParseDecimalInt(*s);
  return std::nullopt;
}

std::optional<std::string> MemorySettings::ReadString(std::string_view section, std::string_view entry)
{
  const Value* v = Find(section, entry);
  if (!v)
    return std::nullopt;
  if (auto* i = std::get_if<int32_t>(v))
    return std::to_string(*i);
  if (auto* s = std::get_if<std::string>(v))
    return *s;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> MemorySettings::ReadBinary(std::string_view section,
                                                               std::string_view entry)
{
  const Value* v = Find(section, entry);
  // Binary has no conversions: an int or string under this name reads as nothing.
  if (auto* b = v ? std::get_if<std::vector<uint8_t>>(v) : nullptr)
    return *b;
  return std::nullopt;
}

bool MemorySettings::WriteInt(std::string_view section, std::string_view entry, int32_t value)
{
  return Put(section, entry, value);
}

bool MemorySettings::WriteString(std::string_view section, std::string_view entry, std::string_view text)
{
  return Put(section, entry, std::string(text));
}

bool MemorySettings::WriteBinary(std::string_view section, std::string_view entry,
                                 std::span<const uint8_t> bytes)
{
  return Put(section, entry, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

bool MemorySettings::Remove(std::string_view section, std::string_view entry)
{
  // Removing a value that does not exist also counts as success.
  m_values.erase(Key(section, entry));
  return true;
}

bool MemorySettings::Clear()
{
  m_values.clear();
  return true;
}

}  // namespace kv
