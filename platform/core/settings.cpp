/*
 * Keeps the pointer to the current settings store, with a lazily built in-memory store behind it,
 * and brings names to one comparable form.
 */
#include "platform/core/settings.h"

#include "platform/core/memory_settings.h"

namespace kv {
namespace {

SettingsStore* g_settings = nullptr;

MemorySettings& DefaultSettings()
{
  static MemorySettings store;
  return store;
}

}  // namespace

std::string NormaliseSettingName(std::string_view name)
{
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\')
      c = '/';
    else if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
    out += c;
  }
  // Only the ends are trimmed: "\Main\\View/" becomes "main//view", and a name made of separators
  // alone becomes empty.
  size_t first = out.find_first_not_of('/');
  if (first == std::string::npos)
    return {};
  size_t last = out.find_last_not_of('/');
  return out.substr(first, last - first + 1);
}

SettingsStore& CurrentSettings()
{
  return g_settings ? *g_settings : DefaultSettings();
}

SettingsStore* InstallSettings(SettingsStore* s)
{
  SettingsStore* previous = g_settings;
  g_settings = s;
  return previous;
}

}  // namespace kv
