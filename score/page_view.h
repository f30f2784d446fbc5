// The view of one page block (PageRecord).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/block_table.h"
#include "score/block_view.h"
#include "score/store_limits.h"

/// One page (level 64, 414 bytes).
class ConstPageView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;
  static constexpr int kFlags2 = 1;
  static constexpr int kDescriptor = 2;
  static constexpr int kImageFile = 26;  // char[256]
  static constexpr int kImagePage = 282;
  static constexpr int kSystemCount = 284;
  static constexpr int kSystems = 286;  // 32 block ids
  static_assert(kSystems + kMaxSystems * 4 == kPageRecordSize);

  using ConstBlockView::ConstBlockView;
  /// The number of systems, clipped to 32.
  int SystemCount() const { return std::min<int>(U16(kSystemCount), kMaxSystems); }
  kv::BlockId System(int i) const { return U32(kSystems + 4 * (i & 31)); }
  const uint8_t* Descriptor() const { return m_p + kDescriptor; }
  /// The page of the scan inside its image file, 1 for the first.
  int16_t ImagePage() const { return I16(kImagePage); }
};

class PageView : public ConstPageView {
 public:
  explicit PageView(uint8_t* bytes) : ConstPageView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetSystemCount(int n) const { SetU16(kSystemCount, uint16_t(n)); }
  void SetSystem(int i, kv::BlockId id) const { SetU32(kSystems + 4 * (i & 31), id); }
  uint8_t* Descriptor() const { return Writable() + kDescriptor; }
  void SetImagePage(int16_t page) const { SetI16(kImagePage, page); }
};
