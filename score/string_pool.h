// The string pool of a staff: the texts of its "vrte" and "text" records,
// kept at the far end of the staff block and growing down towards the object
// stream. Staff head fields used (int16): +34 block size S, +36 free bytes,
// +42 pool bytes used U (the 4-byte zero sentinel included).
//
// A handle h (1..U) names the entry whose 4-byte header lies at S - h: int16
// entry length L = text + NUL + 4, then int16 style index. The text with its
// NUL lies just below the header. A new staff's pool is the sentinel alone
// (U = 4), so its first text gets handle 4. Handles of 0 or less mean "no
// text".
//
// Pool bytes come from score files and swap files too, so every entry is
// checked to lie inside the pool, above the sentinel, and to end in its NUL
// before it is read or moved; an entry that does not is treated as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/core/block_table.h"

class ScoreSessionCore;
class TextStyleEntry;

namespace string_pool {

inline constexpr size_t kStaffHeadSize = 44;  // StaffHeadView::kHeadSize
inline constexpr int kSentinelSize = 4;
inline constexpr int kEntryHeaderSize = 4;

// Reaches a staff block that may move when it grows.
class StaffBlockAccess {
 public:
  virtual ~StaffBlockAccess() = default;
  // The whole staff block; empty when there is none.
  virtual std::span<uint8_t> Block() = 0;
  // Grows the block by one step, keeping the pool at its end; false when it
  // cannot grow.
  virtual bool Grow() = 0;
};

// Bytes of the entry with handle h (text, NUL, header), or empty when h does
// not name a well-formed entry.
std::span<uint8_t> EntryBytes(std::span<uint8_t> block, int h);
std::optional<std::string_view> Text(std::span<const uint8_t> block, int h);
// The entry's style index; -1 when there is no such entry.
int Style(std::span<const uint8_t> block, int h);
bool StoreStyle(std::span<uint8_t> block, int h, int16_t style);

// Adds a text (up to its first NUL) with style 0; its handle, 0 when the
// block has no room and cannot grow.
int Add(StaffBlockAccess& access, std::string_view text);
// Removes the entry and lowers the handles of later entries in the staff's
// records; the removed length, 0 when h names no entry.
int Remove(std::span<uint8_t> block, int h);
// The handle of the text afterwards (see CObjStringPool::Replace).
int Replace(StaffBlockAccess& access, int h, std::optional<std::string_view> text);
// Every "vrte" (+22) and "text" (+16) handle above h is lowered by n; the
// number of records changed.
int AdjustHandles(std::span<uint8_t> block, int h, int n);

}  // namespace string_pool

// The pool of the staff on a cursor row of a score context. Every operation
// answers 0 or null when the context is null, the row is outside 0..3 or the
// row is not on a staff.
class CObjStringPool {
 public:
  CObjStringPool(ScoreSessionCore* context, int row) : m_pContext(context), m_nRow(row) {}

  // The staff block, head first; empty for a bad row.
  std::span<uint8_t> GetStaffBlock() const;
  std::optional<std::string_view> GetText(int h) const;
  int Add(std::string_view text);
  int Remove(int h);
  int Replace(int h, std::optional<std::string_view> text);
  int SetStyle(int h, int index);
  int GetStyle(int h, bool check) const;
  const TextStyleEntry* GetStyleEntry(int h) const;
  int AdjustHandles(int h, int n);

 private:
  ScoreSessionCore* m_pContext;
  int m_nRow;
};
