// Path helpers for names that may come from files written on another
// system: both '/' and '\\' separate folders, and file names are found
// without regard to case.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

/// True for '/' and '\\'.
constexpr bool IsPathSeparator(char c)
{
  return c == '/' || c == '\\';
}

/// The part after the last separator; the whole path when it has none.
std::string_view FileNamePart(std::string_view path);
/// The part before the last separator, with it when keepSeparator; empty
/// when the path has no separator.
std::string_view FolderPart(std::string_view path, bool keepSeparator);
/// The non-empty parts between separators ("C:\\a/b" gives "C:", "a", "b").
std::vector<std::string_view> SplitPath(std::string_view path);
/// The extension of the file name without the dot ("" when none).
std::string_view ExtensionPart(std::string_view path);

/// True when a and b are equal with ASCII letters compared without case.
bool EqualsNoCase(std::string_view a, std::string_view b);

/// The entry of folder whose name equals name without regard to case (an
/// exact match first); nothing when there is none or the folder cannot be
/// read. name must be a plain file name: one with a separator finds nothing.
std::optional<std::filesystem::path> FindFileNoCase(const std::filesystem::path& folder,
                                                    std::string_view name);

}  // namespace kv
