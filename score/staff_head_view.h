// The view of the head of a staff block (StaffRecord); its object stream is
// read through staff_stream.h.
#pragma once

#include <cstdint>

#include "score/block_view.h"
#include "score/rect16.h"

/// Counts a change of a staff stream's length (StoreGlobals().staffStreamEdits).
void NoteStaffStreamEdit();

/// The 44-byte head of a staff block; the object stream follows it.
/// Invariant: Size() == 44 + Used() + Free() + PoolSize() == the block's size.
class ConstStaffHeadView : public ConstBlockView {
 public:
  static constexpr int kFlags = 0;  // 0x80: selected
  static constexpr int kFlags2 = 1;
  static constexpr int kReserved = 2;
  static constexpr int kLeftIndent = 4;   // pixels, added to the left margin
  static constexpr int kRightIndent = 6;  // pixels, taken from the right margin
  static constexpr int kRect = 8;         // staff Rect16 on the page
  static constexpr int kLyricLine = 16;
  static constexpr int kNextIdentifier = 18;  // next object identifier to hand out
  static constexpr int kIdentifierBase = 20;  // block number * 1024
  static constexpr int kVoiceStems = 22;      // 4 x i16 per-voice stem counters
  static constexpr int kNeighbourAbove = 30;
  static constexpr int kNeighbourBelow = 32;
  static constexpr int kSize = 34;      // block size in bytes, at most 32767
  static constexpr int kFree = 36;      // bytes between stream and pool
  static constexpr int kUsed = 38;      // stream bytes
  static constexpr int kLast = 40;      // stream offset of the closing "send"
  static constexpr int kPoolSize = 42;  // string pool bytes at the block's end
  static constexpr int kHeadSize = 44;

  using ConstBlockView::ConstBlockView;
  Rect16 Rect() const { return Rect16::Load(m_p + kRect); }
  int16_t LeftIndent() const { return I16(kLeftIndent); }
  int16_t RightIndent() const { return I16(kRightIndent); }
  /// Bottom minus top of the staff rectangle, in pixels.
  int Height() const { return Rect().bottom - Rect().top; }
  int16_t Size() const { return I16(kSize); }
  int16_t Free() const { return I16(kFree); }
  int16_t Used() const { return I16(kUsed); }
  int16_t Last() const { return I16(kLast); }
  int16_t PoolSize() const { return I16(kPoolSize); }
  int16_t NextIdentifier() const { return I16(kNextIdentifier); }
  int16_t IdentifierBase() const { return I16(kIdentifierBase); }
  int16_t VoiceStems(int v) const { return I16(kVoiceStems + 2 * (v & 3)); }
  const uint8_t* Stream() const { return m_p + kHeadSize; }
};

class StaffHeadView : public ConstStaffHeadView {
 public:
  explicit StaffHeadView(uint8_t* bytes) : ConstStaffHeadView(bytes) {}
  uint8_t* Bytes() const { return Writable(); }
  void SetRect(const Rect16& r) const { r.Store(Writable() + kRect); }
  void SetSize(int v) const { SetI16(kSize, int16_t(v)); }
  void SetFree(int v) const { SetI16(kFree, int16_t(v)); }
  void SetUsed(int v) const
  {
    SetI16(kUsed, int16_t(v));
    NoteStaffStreamEdit();
  }
  void SetLast(int v) const { SetI16(kLast, int16_t(v)); }
  void SetPoolSize(int v) const { SetI16(kPoolSize, int16_t(v)); }
  void SetNextIdentifier(int v) const { SetI16(kNextIdentifier, int16_t(v)); }
  void SetIdentifierBase(int v) const { SetI16(kIdentifierBase, int16_t(v)); }
  void SetVoiceStems(int v, int16_t n) const { SetI16(kVoiceStems + 2 * (v & 3), n); }
  void SetNeighbours(int16_t above, int16_t below) const
  {
    SetI16(kNeighbourAbove, above);
    SetI16(kNeighbourBelow, below);
  }
  uint8_t* Stream() const { return Writable() + kHeadSize; }
};
