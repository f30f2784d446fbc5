/*
 * Reads and writes settings whose section, entry and default come from a descriptor. The overloads
 * taking an id load the descriptor and pass it on, so both forms share one path to the store.
 * Blocks and rectangles travel as binary values, with blocks built up in layers from zeros,
 * defaults and stored bytes.
 */
#include "platform/core/setting_access.h"

#include <algorithm>
#include <cstring>

#include "platform/core/bytes.h"

namespace kv {

int32_t ParseSettingIntDefault(std::string_view text)
{
  // Unsigned arithmetic: a long or odd default wraps instead of overflowing.
  uint32_t value = 0;
  uint32_t scale = 1;
  for (size_t i = text.size(); i-- > 0;) {
    char c = text[i];
    // Anything before the '-' is ignored: "5-3" gives -3.
    if (c == '-') {
      value = 0u - value;
      break;
    }
    // The cast keeps characters below '0' negative. In "1 " the space adds -16 and the '1' adds
    // 10, giving -6.
    value += uint32_t(int32_t(c - '0')) * scale;
    scale *= 10;
  }
  return int32_t(value);
}

std::string GetSettingString(const SettingDescriptor& d, SettingsStore& store)
{
  // A stored empty string still counts as stored and wins over the default.
  if (auto v = store.ReadString(d.section, d.entry))
    return *v;
  return d.defaultValue;
}

std::string GetSettingString(uint32_t id, SettingsStore& store)
{
  return GetSettingString(LoadSettingDescriptor(id), store);
}

int32_t GetSettingInt(const SettingDescriptor& d, SettingsStore& store)
{
  if (auto v = store.ReadInt(d.section, d.entry))
    return *v;
  return ParseSettingIntDefault(d.defaultValue);
}

int32_t GetSettingInt(uint32_t id, SettingsStore& store)
{
  return GetSettingInt(LoadSettingDescriptor(id), store);
}

bool GetSettingBinary(const SettingDescriptor& d, std::span<uint8_t> buffer, SettingsStore& store)
{
  auto v = store.ReadBinary(d.section, d.entry);
  if (!v)
    return false;
  size_t n = std::min(v->size(), buffer.size());
  // An empty span may carry a null pointer, which memcpy must not get even for zero bytes. An
  // empty stored value still returns true.
  if (n)
    std::memcpy(buffer.data(), v->data(), n);
  return true;
}

bool GetSettingBinary(uint32_t id, std::span<uint8_t> buffer, SettingsStore& store)
{
  return GetSettingBinary(LoadSettingDescriptor(id), buffer, store);
}

bool WriteSettingString(const SettingDescriptor& d, std::string_view text, SettingsStore& store)
{
  return store.WriteString(d.section, d.entry, text);
}

bool WriteSettingString(uint32_t id, std::string_view text, SettingsStore& store)
{
  return WriteSettingString(LoadSettingDescriptor(id), text, store);
}

bool WriteSettingInt(const SettingDescriptor& d, int32_t value, SettingsStore& store)
{
  return store.WriteInt(d.section, d.entry, value);
}

bool WriteSettingInt(uint32_t id, int32_t value, SettingsStore& store)
{
  return WriteSettingInt(LoadSettingDescriptor(id), value, store);
}

bool WriteSettingBinary(const SettingDescriptor& d, std::span<const uint8_t> bytes, SettingsStore& store)
{
  return store.WriteBinary(d.section, d.entry, bytes);
}

bool WriteSettingBinary(uint32_t id, std::span<const uint8_t> bytes, SettingsStore& store)
{
  return WriteSettingBinary(LoadSettingDescriptor(id), bytes, store);
}

bool GetSettingRect(uint32_t id, SettingRect& rect, SettingsStore& store)
{
  SettingDescriptor d = LoadSettingDescriptor(id);
  auto v = store.ReadBinary(d.section, d.entry);
  // Tested before rect is touched, so a failed read keeps the caller's values; bytes after the
  // eighth are ignored.
  if (!v || v->size() < 8)
    return false;
  for (size_t i = 0; i < 4; ++i) rect[i] = LoadI16LE(v->data(), 2 * i);
  return true;
}

bool WriteSettingRect(uint32_t id, const SettingRect& rect, SettingsStore& store)
{
  uint8_t bytes[8];
  // Only the low 16 bits survive: 40000 is read back as -25536.
  for (size_t i = 0; i < 4; ++i) StoreI16LE(bytes, 2 * i, int16_t(rect[i]));
  return WriteSettingBinary(id, bytes, store);
}

void LoadSettingsBlock(const SettingDescriptor& d, std::span<const uint8_t> defaults,
                       std::span<uint8_t> block, SettingsStore& store)
{
  // The order of the three layers matters. With an 8-byte block, 6 bytes of defaults and 4 stored
  // bytes, bytes 0-3 are stored ones, 4-5 defaults and 6-7 zero.
  std::fill(block.begin(), block.end(), uint8_t(0));
  size_t n = std::min(defaults.size(), block.size());
  if (n)
    std::memcpy(block.data(), defaults.data(), n);
  // The result can be dropped: false means the defaults were left in place.
  GetSettingBinary(d, block, store);
}

void LoadSettingsBlock(uint32_t id, std::span<uint8_t> block, SettingsStore& store)
{
  LoadSettingsBlock(LoadSettingDescriptor(id), LoadRcData(id), block, store);
}

bool SaveSettingsBlock(uint32_t id, std::span<const uint8_t> block, SettingsStore& store)
{
  return WriteSettingBinary(id, block, store);
}

}  // namespace kv
