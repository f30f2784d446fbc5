// The view of one part block (PartRecord).
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/core/block_table.h"
#include "score/block_view.h"
#include "score/store_limits.h"

/// One part (level 32, 6778 bytes).
class ConstPartView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;  // 4 bytes; 0x80 of the first: selected
  static constexpr int kDescriptor = 4;
  static constexpr int kStaffTable = 28;  // PartStaffTable, 6344 bytes
  static constexpr int kTitleWord = 6372;
  static constexpr int kTitleFlags = 6374;
  static constexpr int kRecognitionFlags = 6375;
  static constexpr int kName = 6376;  // char[128]
  static constexpr int kNameSize = 128;
  static constexpr int kShortName = 6504;  // char[16]
  static constexpr int kShortNameSize = 16;
  static constexpr int kPageCount = 6520;
  static constexpr int kPages = 6522;  // 64 block ids
  static_assert(kStaffTable + 6344 == kTitleWord);
  static_assert(kPages + kMaxPages * 4 == kPartRecordSize);

  using ConstBlockView::ConstBlockView;
  uint8_t Flags(int i) const { return m_p[kFlags + (i & 3)]; }
  /// Low seven bits the voice limit of recognition, bit 7 voices dropped.
  uint8_t RecognitionFlags() const { return m_p[kRecognitionFlags]; }
  uint8_t TitleFlags() const { return m_p[kTitleFlags]; }
  /// The number of pages, clipped to 64.
  int PageCount() const { return std::min<int>(U16(kPageCount), kMaxPages); }
  kv::BlockId Page(int i) const { return U32(kPages + 4 * (i & 63)); }
  const uint8_t* Descriptor() const { return m_p + kDescriptor; }
  const uint8_t* StaffTable() const { return m_p + kStaffTable; }
  const uint8_t* DefaultStaffList() const { return m_p + kStaffTable; }
  const char* Name() const { return reinterpret_cast<const char*>(m_p + kName); }
  const char* ShortName() const { return reinterpret_cast<const char*>(m_p + kShortName); }
};

class PartView : public ConstPartView {
 public:
  explicit PartView(uint8_t* bytes) : ConstPartView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetPageCount(int n) const { SetU16(kPageCount, uint16_t(n)); }
  void SetFlags(int i, uint8_t v) const { Writable()[kFlags + (i & 3)] = v; }
  /// Bit 0 title shown, bit 1 second title shown, bit 2 the third flag.
  void SetTitleFlags(uint8_t v) const { Writable()[kTitleFlags] = v; }
  void SetRecognitionFlags(uint8_t v) const { Writable()[kRecognitionFlags] = v; }
  void SetPage(int i, kv::BlockId id) const { SetU32(kPages + 4 * (i & 63), id); }
  uint8_t* Descriptor() const { return Writable() + kDescriptor; }
  uint8_t* StaffTable() const { return Writable() + kStaffTable; }
  uint8_t* DefaultStaffList() const { return Writable() + kStaffTable; }
  char* Name() const { return reinterpret_cast<char*>(Writable() + kName); }
  char* ShortName() const { return reinterpret_cast<char*>(Writable() + kShortName); }
};
