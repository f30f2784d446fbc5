// Settings named by a string-table descriptor ("section\nentry\ndefault")
// and settings blocks (fixed-size records stored as one binary value, with
// defaults from the RCDATA block of the same id).
//
// A missing descriptor gives empty names: reads then give the default and
// writes fail. Every read falls back silently to the default.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/resources.h"
#include "platform/core/settings.h"

namespace kv {

/// The int default of a descriptor: read from the last character backwards,
/// each character adding (c - '0') times 1, 10, 100 ...; a '-' negates the
/// value and ends the scan. "65796" gives 65796, "-12" gives -12, "" gives 0.
int32_t ParseSettingIntDefault(std::string_view text);

/// The stored string, or the descriptor's default line.
std::string GetSettingString(const SettingDescriptor& d, SettingsStore& store = CurrentSettings());
std::string GetSettingString(uint32_t id, SettingsStore& store = CurrentSettings());
/// The stored int, or the descriptor's default parsed by ParseSettingIntDefault.
int32_t GetSettingInt(const SettingDescriptor& d, SettingsStore& store = CurrentSettings());
int32_t GetSettingInt(uint32_t id, SettingsStore& store = CurrentSettings());
/// Copies min(stored size, buffer size) bytes of the stored value into
/// buffer and returns true; false with buffer untouched when none is stored.
bool GetSettingBinary(const SettingDescriptor& d, std::span<uint8_t> buffer,
                      SettingsStore& store = CurrentSettings());
bool GetSettingBinary(uint32_t id, std::span<uint8_t> buffer, SettingsStore& store = CurrentSettings());

bool WriteSettingString(const SettingDescriptor& d, std::string_view text,
                        SettingsStore& store = CurrentSettings());
bool WriteSettingString(uint32_t id, std::string_view text, SettingsStore& store = CurrentSettings());
bool WriteSettingInt(const SettingDescriptor& d, int32_t value, SettingsStore& store = CurrentSettings());
bool WriteSettingInt(uint32_t id, int32_t value, SettingsStore& store = CurrentSettings());
bool WriteSettingBinary(const SettingDescriptor& d, std::span<const uint8_t> bytes,
                        SettingsStore& store = CurrentSettings());
bool WriteSettingBinary(uint32_t id, std::span<const uint8_t> bytes,
                        SettingsStore& store = CurrentSettings());

/// A rectangle setting: four signed 16-bit values (left, top, right,
/// bottom), little-endian, as an 8-byte binary value. Get returns false and
/// leaves rect alone when nothing (or fewer than 8 bytes) is stored.
using SettingRect = std::array<int32_t, 4>;
bool GetSettingRect(uint32_t id, SettingRect& rect, SettingsStore& store = CurrentSettings());
bool WriteSettingRect(uint32_t id, const SettingRect& rect, SettingsStore& store = CurrentSettings());

/// Fills block: zeros, then min(defaults size, block size) bytes of the
/// defaults, then the stored value of the descriptor on top (a longer stored
/// value is cut to the block's size, a shorter one overlays its own length).
void LoadSettingsBlock(const SettingDescriptor& d, std::span<const uint8_t> defaults,
                       std::span<uint8_t> block, SettingsStore& store = CurrentSettings());
/// The same with descriptor and defaults of one id (string table, RCDATA).
void LoadSettingsBlock(uint32_t id, std::span<uint8_t> block, SettingsStore& store = CurrentSettings());
/// Writes the whole block as the binary value of descriptor id.
bool SaveSettingsBlock(uint32_t id, std::span<const uint8_t> block, SettingsStore& store = CurrentSettings());

}  // namespace kv
