// Access to the resources compiled into the program: the string table by id
// (with "%1".."%9" substitution), settings descriptors and RCDATA blocks.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace kv {

/// The string with this id, or an empty view when there is none.
std::string_view LoadString(uint32_t id);
bool HasString(uint32_t id);

/// Replaces "%1".."%9" in text by the arguments (a missing argument gives an
/// empty text); "%%" stays as it is, and so does any other '%'.
std::string SubstituteArgs(std::string_view text, std::initializer_list<std::string_view> args);

/// LoadString(id) with its "%n" markers replaced.
std::string FormatString(uint32_t id, std::initializer_list<std::string_view> args);

/// A settings descriptor: the string-table text "section\nentry\ndefault". A
/// missing line leaves the later parts empty.
struct SettingDescriptor {
  std::string section;
  std::string entry;
  std::string defaultValue;
};
SettingDescriptor ParseSettingDescriptor(std::string_view text);
SettingDescriptor LoadSettingDescriptor(uint32_t id);

/// The RCDATA block with this id, or an empty span when there is none.
std::span<const uint8_t> LoadRcData(uint32_t id);
bool HasRcData(uint32_t id);

/// The text of menu resource id (menu_resource.h reads it), empty when none.
std::string_view LoadMenuText(uint32_t id);
/// The text of tool-bar resource id, empty when none.
std::string_view LoadToolBarText(uint32_t id);

}  // namespace kv
