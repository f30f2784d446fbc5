/*
 * Clears text handles that a staff block's string pool can't resolve, so that no chord or text
 * record points at a missing string. DropUnknownTextHandles inspects and repairs each record that
 * the walk in ForEachRecord passes to it, and returns the number cleared. The walk ends at the
 * first length that is under 8 or runs past the used bytes.
 */
#include "editor/lyric_marks.h"

#include <algorithm>
#include <optional>

#include "platform/core/bytes.h"
#include "score/staff_head_view.h"
#include "score/string_pool.h"

namespace {

constexpr uint32_t kVrte = kv::FourCC("vrte");
constexpr uint32_t kText = kv::FourCC("text");
constexpr size_t kChordHandle = 22;
constexpr size_t kTextHandle = 16;

// Calls f(offset, tag) for each whole record of the staff's stream.
template <typename F>
void ForEachRecord(std::span<uint8_t> block, F&& f)
{
  if (block.size() < size_t(ConstStaffHeadView::kHeadSize))
    return;
  const int used = ConstStaffHeadView(block.data()).Used();
  const size_t end = size_t(ConstStaffHeadView::kHeadSize) + size_t(std::max(used, 0));
  if (end > block.size())
    return;
  size_t at = ConstStaffHeadView::kHeadSize;
  while (at + 8 <= end) {
    const size_t length = block[at + 4];
    if (length < 8 || at + length > end)
      return;
    f(at, kv::LoadU32LE(block.data(), at), length);
    at += length;
  }
}

}  // namespace

int DropUnknownTextHandles(std::span<uint8_t> block)
{
  int cleared = 0;
  ForEachRecord(block, [&](size_t at, uint32_t tag, size_t length) {
    // Other tags yield 0 and are skipped. Both bytes of the handle must lie inside the record: a
    // chord needs a length of at least 24, a text 18.
    const size_t field = tag == kVrte ? kChordHandle : tag == kText ? kTextHandle : 0;
    if (!field || length < field + 2)
      return;
    const int handle = kv::LoadI16LE(block.data(), at + field);
    // Zero already means no text and isn't counted.
    if (handle != 0 && (handle < 0 || !string_pool::Text(block, handle))) {
      kv::StoreI16LE(block.data(), at + field, 0);
      ++cleared;
    }
  });
  return cleared;
}
