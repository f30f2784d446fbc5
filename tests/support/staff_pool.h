// The string pool of a test staff block that has room enough: it never
// grows.
#pragma once

#include "platform/core/block_table.h"
#include "score/string_pool.h"

namespace kvtest {

class FixedStaffPool : public string_pool::StaffBlockAccess {
 public:
  explicit FixedStaffPool(kv::BlockId id) : m_id(id) {}
  std::span<uint8_t> Block() override
  {
    return {kv::BlockTable::Global().Data(m_id), kv::BlockTable::Global().Size(m_id)};
  }
  bool Grow() override { return false; }

 private:
  kv::BlockId m_id;
};

}  // namespace kvtest
