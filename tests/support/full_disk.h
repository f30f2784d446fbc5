// File writes that fail the way a full disk does, for tests of saving.
#pragma once

#include <cerrno>

#include "platform/core/file_replace.h"

namespace kvtest {

class FullDiskWrites : public kv::FileWrites {
 public:
  bool Write(int, const uint8_t*, size_t) override
  {
    errno = ENOSPC;
    return false;
  }
};

}  // namespace kvtest
