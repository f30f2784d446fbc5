/*
 * Walks the records of one staff block and zeroes, in place, each text handle that its string pool
 * cannot resolve.
 */
#include "editor/pool_handles.h"

#include <algorithm>
#include <optional>

#include "notation/staff_drawing.h"
#include "platform/core/bytes.h"
#include "score/staff_head_view.h"
#include "score/string_pool.h"

namespace {

constexpr uint32_t kVrte = kv::FourCC("vrte");
constexpr uint32_t kText = kv::FourCC("text");
constexpr size_t kChordHandle = 22;
constexpr size_t kTextHandle = 16;

}  // namespace

int DropUnknownTextHandles(std::span<uint8_t> block)
{
  if (block.size() < size_t(ConstStaffHeadView::kHeadSize))
    return 0;
  const int used = ConstStaffHeadView(block.data()).Used();
  // A used size that is negative or runs past the block leaves everything untouched and returns 0.
  if (used < 0 || size_t(used) > block.size() - size_t(ConstStaffHeadView::kHeadSize))
    return 0;
  const std::span<uint8_t> stream = block.subspan(ConstStaffHeadView::kHeadSize, size_t(used));
  int cleared = 0;
  ForEachStreamRecord(stream, [&](int offset) {
    uint8_t* record = stream.data() + offset;
    const uint32_t tag = kv::LoadU32LE(record, 0);
    // Field 0 stands for a record without a handle.
    const size_t field = tag == kVrte ? kChordHandle : tag == kText ? kTextHandle : 0;
    // The length byte must cover both handle bytes: 24 for "vrte", 18 for "text".
    if (!field || record[4] < field + 2)
      return;
    const int handle = kv::LoadI16LE(record, field);
    if (handle != 0 && (handle < 0 || !string_pool::Text(block, handle))) {
      kv::StoreI16LE(record, field, 0);
      ++cleared;
    }
  });
  return cleared;
}
