// Temporary files in a private per-user folder.
//
// The folder is $XDG_RUNTIME_DIR/korvandeli when XDG_RUNTIME_DIR is set,
// else <temp dir>/korvandeli-<uid>; it is created with mode 0700 and must
// be a real folder owned by the user (not a link) with no access for others,
// otherwise it is refused. Names are made unique by mkstemp.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace kv {

/// The private folder (created when missing), or nothing when it cannot be
/// made safe.
std::optional<std::filesystem::path> TempFolder();

/// Creates a new empty file named prefix + six unique characters + suffix in
/// the private folder (mode 0600) and returns its path, or nothing.
std::optional<std::filesystem::path> CreateTempFile(std::string_view prefix,
                                                    std::string_view suffix = ".tmp");

/// Removes the files of the private folder whose names begin with prefix
/// (compared without case); returns how many were removed.
int RemoveTempFiles(std::string_view prefix);

/// Removes one file, only when it lies directly in the private folder;
/// true when it was removed.
bool RemoveTempFile(const std::filesystem::path& path);

/// Removes a file when the object goes out of scope, unless released.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::filesystem::path path) : m_path(std::move(path)) {}
  ~TempFileGuard();
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  const std::filesystem::path& Path() const { return m_path; }
  /// Keeps the file and returns its path.
  std::filesystem::path Release() { return std::exchange(m_path, {}); }

 private:
  std::filesystem::path m_path;
};

}  // namespace kv
