// Replacing a file's contents so that a failure leaves the old file whole.
//
// The new contents go into a fresh file in the target's own folder (so the
// rename stays on one file system and is atomic), are flushed to disk, take
// the permissions of the file they replace, and are then renamed over it. A
// failure at any step removes the fresh file and leaves the target as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/core/scoped_service.h"

namespace kv {

/// The writes of ReplaceFile. The default writes to the file descriptor;
/// tests install one that fails the way a full disk does.
class FileWrites {
 public:
  virtual ~FileWrites() = default;
  /// Writes all n bytes to fd; false with errno set when it cannot.
  virtual bool Write(int fd, const uint8_t* data, size_t n);
};

/// Installs writes (nullptr: the default); returns the previous one.
FileWrites* InstallFileWrites(FileWrites* writes);
using ScopedFileWrites = ScopedService<FileWrites, InstallFileWrites>;

/// Replaces (or creates) the file at path with bytes. False with the reason
/// in error (path and the system's message) when it could not; the file at
/// path is then as it was.
bool ReplaceFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error);

}  // namespace kv
