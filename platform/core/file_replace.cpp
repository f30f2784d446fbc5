/*
 * Builds the new contents in a temporary file beside the target and renames it into place only
 * after writing, flushing and closing have succeeded. The write step goes through a replaceable
 * object; the other steps call the system directly.
 */
#include "platform/core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kv {
namespace {

FileWrites g_defaultWrites;
FileWrites* g_writes = &g_defaultWrites;

void Fail(std::string* error, const std::filesystem::path& path, int code)
{
  if (error)
    *error = path.string() + ": " + std::strerror(code);
}

}  // namespace

bool FileWrites::Write(int fd, const uint8_t* data, size_t n)
{
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A write may take only part of the data; go on from where it stopped.
    data += written;
    n -= size_t(written);
  }
  return true;
}

FileWrites* InstallFileWrites(FileWrites* writes)
{
  // The default is reported as null, so the result can be handed back to restore it.
  FileWrites* previous = g_writes == &g_defaultWrites ? nullptr : g_writes;
  g_writes = writes ? writes : &g_defaultWrites;
  return previous;
}

bool ReplaceFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string* error)
{
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string name = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    Fail(error, path, errno);
    return false;
  }
  const std::filesystem::path temp = name;
  bool ok = g_writes->Write(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  // Saved now because the calls below may overwrite errno; it is used only if the write or flush
  // failed.
  int code = errno;
  // The new file keeps the permissions of the one it replaces; a new file
  // gets the usual ones.
  struct stat old {};
  if (ok) {
    mode_t mode = 0666;
    if (::stat(path.c_str(), &old) == 0) {
      mode = old.st_mode & 07777;
    } else {
      // The mask can be read only by setting it, so it is put back at once. A mask of 022 turns
      // 0666 into 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode &= ~mask;
    }
    ::fchmod(fd, mode);
  }
  // Closing can report a late write error. An earlier failure keeps its own code.
  if (::close(fd) != 0 && ok) {
    ok = false;
    code = errno;
  }
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    code = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    Fail(error, path, code);
  }
  return ok;
}

}  // namespace kv
