// The view of one system block (SystemRecord).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/block_table.h"
#include "score/block_view.h"
#include "score/rect16.h"
#include "score/store_limits.h"

/// One system (level 128, 532 bytes).
class ConstSystemView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;
  static constexpr int kFlags2 = 1;
  static constexpr int kStaffList = 2;  // StaffList, 392 bytes
  static constexpr int kFrame = 394;    // Rect16
  static constexpr int kStaffCount = 402;
  // The ids fill the record to its end: 404 + 32 * 4 = 532 bytes, which the assertion below holds
  // to the record size.
  static constexpr int kStaves = 404;  // 32 block ids
  static_assert(kStaves + kMaxStaves * 4 == kSystemRecordSize);

  using ConstBlockView::ConstBlockView;
  /// The number of staves, clipped to 32.
  int StaffCount() const { return std::min<int>(U16(kStaffCount), kMaxStaves); }
  // The index wraps at 32, so Staff(32) reads slot 0 again and no index leaves the record; callers
  // keep i below StaffCount().
  kv::BlockId Staff(int i) const { return U32(kStaves + 4 * (i & 31)); }
  const uint8_t* StaffList() const { return m_p + kStaffList; }
  Rect16 Frame() const { return Rect16::Load(m_p + kFrame); }
};

// The setters are const because they change the viewed block and not the view itself.
class SystemView : public ConstSystemView {
 public:
  explicit SystemView(uint8_t* bytes) : ConstSystemView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  // Stores n as given; the limit of 32 is applied on reading, by StaffCount().
  void SetStaffCount(int n) const { SetU16(kStaffCount, uint16_t(n)); }
  void SetStaff(int i, kv::BlockId id) const { SetU32(kStaves + 4 * (i & 31), id); }
  uint8_t* StaffList() const { return Writable() + kStaffList; }
  void SetFrame(const Rect16& r) const { r.Store(Writable() + kFrame); }
};
