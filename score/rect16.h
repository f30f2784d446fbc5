// Rect16: the rectangle of the score store, four signed 16-bit page-image
// pixels {left, top, right, bottom}, 8 bytes in that order where stored.
//
// A rectangle is empty unless left < right and top < bottom. Containment
// treats right and bottom as exclusive; RectsIntersect16 treats all edges as
// closed. Clipping uses the page image size of the store globals.
#pragma once

#include <cstdint>

struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct POINT16 {
  int16_t x = 0;
  int16_t y = 0;
};

struct Rect16 {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;

  static constexpr int kSize = 8;

  Rect16& Set(int left, int top, int right, int bottom);
  /// Takes the four 32-bit values, cut to 16 bits.
  Rect16& FromRect(const RECT& rect);
  void ToRect(RECT& out) const;
  RECT ToRect2() const;
  /// {32767, 32767, -32768, -32768}: the start value of a union.
  Rect16& SetInverted();
  /// In place, without an emptiness test.
  Rect16& UnionShort(const Rect16& other);
  Rect16& UnionRect(const RECT& rect);
  Rect16& Offset(int dx, int dy);
  Rect16& Normalize();

  /// Reads and writes the stored little-endian form.
  static Rect16 Load(const void* bytes);
  void Store(void* bytes) const;

  bool operator==(const Rect16&) const = default;
};

int IsRectEmpty16(const Rect16& r);
int PtInRect16(const Rect16& r, POINT16 point);
int InRange16(int v, int a, int b);
int RangesOverlap16(int a, int b, int c, int d);
int RectsOverlap(const Rect16& r1, const Rect16& r2);
int RectsOverlapV(const Rect16& r1, const Rect16& r2);
int RectsIntersect16(const Rect16& r1, const Rect16& r2);
int IntersectRect16(Rect16& out, const Rect16& r1, const Rect16& r2);
int UnionRect16(Rect16& out, const Rect16& r1, const Rect16& r2);
int OffsetRect16(Rect16& r, int dx, int dy);
int EqualRect16(const Rect16& a, const Rect16& b);
/// Clips to the current page image; out may be r.
int ClipRectToImage(Rect16& out, const Rect16& r);
int InflateRect16(Rect16& r, int dx, int dy);
