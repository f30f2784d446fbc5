/*
 * Cuts paths apart by scanning for either separator, and finds files by comparing names without
 * case. The splitting functions return views into the caller's path, so that text must outlive the
 * results. Only FindFileNoCase touches the disk.
 */
#include "platform/core/paths.h"

#include <algorithm>

namespace kv {
namespace {

size_t LastSeparator(std::string_view path)
{
  // The index is tested before it is decremented, so the unsigned count stops at zero and an empty
  // path skips the loop.
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i]))
      return i;
  return std::string_view::npos;
}

char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view FileNamePart(std::string_view path)
{
  size_t sep = LastSeparator(path);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view FolderPart(std::string_view path, bool keepSeparator)
{
  size_t sep = LastSeparator(path);
  if (sep == std::string_view::npos)
    return {};
  return path.substr(0, keepSeparator ? sep + 1 : sep);
}

std::vector<std::string_view> SplitPath(std::string_view path)
{
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the last character so that the end of the path closes the final part. In
  // "a//b" the second slash finds i equal to start and adds nothing.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsPathSeparator(path[i])) {
      if (i > start)
        parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::string_view ExtensionPart(std::string_view path)
{
  // Looking only in the file name keeps a dot in a folder out: "a.b/c" has no extension.
  // ".profile" gives "profile".
  std::string_view name = FileNamePart(path);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::optional<std::filesystem::path> FindFileNoCase(const std::filesystem::path& folder,
                                                    std::string_view name)
{
  // These names would reach outside the folder or name the folder itself, and a null character
  // would cut the name short in system calls.
  if (name.empty() || name == "." || name == ".." ||
      std::any_of(name.begin(), name.end(), [](char c) { return IsPathSeparator(c) || c == '\0'; }))
    return std::nullopt;
  std::error_code ec;
  std::filesystem::path exact = folder / std::string(name);
  // A direct hit avoids reading the folder and keeps the caller's spelling; the scan below returns
  // the spelling on disk.
  if (std::filesystem::exists(exact, ec))
    return exact;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec)
    return std::nullopt;
  std::optional<std::filesystem::path> found;
  for (; it != end; it.increment(ec)) {
    // A read error partway ends the scan, and the best match so far is still returned.
    if (ec)
      break;
    std::string entry = it->path().filename().string();
    // Directory order is arbitrary: take the smallest matching name so the
    // answer does not change from run to run.
    if (EqualsNoCase(entry, name) && (!found || entry < found->filename().string()))
      found = it->path();
  }
  return found;
}

}  // namespace kv
