/*
 * Creates and removes temporary files in one folder per user. Creation and both removal functions
 * first call TempFolder, which makes the folder if needed and checks it again each time, and they
 * do nothing when it is refused. The guard works on its stored path alone.
 */
#include "platform/core/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/core/paths.h"

namespace kv {
namespace {

bool IsPrivateFolder(const std::filesystem::path& dir)
{
  struct stat st;
  // lstat looks at a link itself, not its target, so a link to a folder fails the S_ISDIR test.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0)
    return false;
  return true;
}

}  // namespace

std::optional<std::filesystem::path> TempFolder()
{
  std::filesystem::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty or relative value is ignored, as it would make the folder depend on the working
  // directory.
  if (runtime && *runtime && std::filesystem::path(runtime).is_absolute()) {
    dir = std::filesystem::path(runtime) / "korvandeli";
  } else {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
      base = "/tmp";
    dir = base / ("korvandeli-" + std::to_string(geteuid()));
  }
  // An existing entry is accepted here only because the check below decides whether it can be
  // used.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::nullopt;
  if (!IsPrivateFolder(dir))
    return std::nullopt;
  return dir;
}

std::optional<std::filesystem::path> CreateTempFile(std::string_view prefix, std::string_view suffix)
{
  auto dir = TempFolder();
  if (!dir)
    return std::nullopt;
  auto hasSeparator = [](std::string_view s) {
    for (char c : s)
      if (IsPathSeparator(c) || c == '\0')
        return true;
    return false;
  };
  // A separator would let the name leave the folder, and a NUL would cut short the C string given
  // to mkstemps.
  if (hasSeparator(prefix) || hasSeparator(suffix))
    return std::nullopt;
  std::string pattern = (*dir / std::string(prefix)).string() + "XXXXXX" + std::string(suffix);
  // mkstemps overwrites the six X in place, using the suffix length to find them, so pattern then
  // holds the real name.
  int fd = mkstemps(pattern.data(), int(suffix.size()));
  if (fd < 0)
    return std::nullopt;
  close(fd);
  return std::filesystem::path(pattern);
}

int RemoveTempFiles(std::string_view prefix)
{
  auto dir = TempFolder();
  if (!dir)
    return 0;
  int removed = 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(*dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() >= prefix.size() &&
        EqualsNoCase(std::string_view(name).substr(0, prefix.size()), prefix) && it->is_regular_file(ec)) {
      std::error_code rec;
      if (std::filesystem::remove(it->path(), rec))
        ++removed;
    }
  }
  return removed;
}

bool RemoveTempFile(const std::filesystem::path& path)
{
  auto dir = TempFolder();
  // The paths are compared as written, so a relative path to a file in the folder is refused.
  if (!dir || path.empty() || path.parent_path() != *dir || !path.has_filename())
    return false;
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

TempFileGuard::~TempFileGuard()
{
  // Release leaves the path empty, which turns the removal off.
  if (!m_path.empty()) {
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
  }
}

}  // namespace kv
