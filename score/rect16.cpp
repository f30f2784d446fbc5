/*
 * Does the arithmetic of 16-bit rectangles: conversion, union, clipping, hit and overlap tests.
 * The members that change a rectangle do so in place and return it for chaining, and sums of edges
 * pass through Set, which cuts them to 16 bits. The free tests and operations return 0 or 1, and
 * those with an out rectangle leave it untouched when an input is empty. Clipping also reads the
 * page image size from the store globals, so its result depends on more than its arguments.
 */
#include "score/rect16.h"

#include <algorithm>

#include "platform/core/bytes.h"
#include "score/store_globals.h"

namespace {
// Keeps the low 16 bits without saturating: 40000 becomes -25536. Callers must stay within the
// 16-bit range if order between edges matters.
int16_t Cut(int v)
{
  return static_cast<int16_t>(v);
}
}  // namespace

Rect16& Rect16::Set(int l, int t, int r, int b)
{
  left = Cut(l);
  top = Cut(t);
  right = Cut(r);
  bottom = Cut(b);
  return *this;
}

Rect16& Rect16::FromRect(const RECT& rect)
{
  return Set(rect.left, rect.top, rect.right, rect.bottom);
}

void Rect16::ToRect(RECT& out) const
{
  out = ToRect2();
}

RECT Rect16::ToRect2() const
{
  return RECT{left, top, right, bottom};
}

// Every edge loses its first min or max, so the first UnionShort onto this value yields exactly
// the other rectangle.
Rect16& Rect16::SetInverted()
{
  return Set(32767, 32767, -32768, -32768);
}

Rect16& Rect16::UnionShort(const Rect16& o)
{
  left = std::min(left, o.left);
  top = std::min(top, o.top);
  right = std::max(right, o.right);
  bottom = std::max(bottom, o.bottom);
  return *this;
}

Rect16& Rect16::UnionRect(const RECT& rect)
{
  Rect16 other;
  other.FromRect(rect);
  return UnionShort(other);
}

Rect16& Rect16::Offset(int dx, int dy)
{
  return Set(left + dx, top + dy, right + dx, bottom + dy);
}

Rect16& Rect16::Normalize()
{
  if (right < left)
    std::swap(left, right);
  if (bottom < top)
    std::swap(top, bottom);
  return *this;
}

Rect16 Rect16::Load(const void* bytes)
{
  Rect16 r;
  r.left = kv::LoadI16LE(bytes, 0);
  r.top = kv::LoadI16LE(bytes, 2);
  r.right = kv::LoadI16LE(bytes, 4);
  r.bottom = kv::LoadI16LE(bytes, 6);
  return r;
}

void Rect16::Store(void* bytes) const
{
  kv::StoreI16LE(bytes, 0, left);
  kv::StoreI16LE(bytes, 2, top);
  kv::StoreI16LE(bytes, 4, right);
  kv::StoreI16LE(bytes, 6, bottom);
}

int IsRectEmpty16(const Rect16& r)
{
  return !(r.left < r.right && r.top < r.bottom);
}

int PtInRect16(const Rect16& r, POINT16 p)
{
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

int InRange16(int v, int a, int b)
{
  return a <= v && v < b;
}

// Ranges that merely touch count as overlapping: for 0..10 and 10..20, b = 10 lies in [10, 20).
int RangesOverlap16(int a, int b, int c, int d)
{
  return InRange16(c, a, b) || InRange16(d, a, b) || InRange16(a, c, d) || InRange16(b, c, d);
}

// Compares the horizontal extents alone; RectsOverlapV does the vertical ones.
int RectsOverlap(const Rect16& r1, const Rect16& r2)
{
  if (IsRectEmpty16(r1) || IsRectEmpty16(r2))
    return 0;
  return RangesOverlap16(r1.left, r1.right, r2.left, r2.right);
}

int RectsOverlapV(const Rect16& r1, const Rect16& r2)
{
  if (IsRectEmpty16(r1) || IsRectEmpty16(r2))
    return 0;
  return RangesOverlap16(r1.top, r1.bottom, r2.top, r2.bottom);
}

int RectsIntersect16(const Rect16& r1, const Rect16& r2)
{
  return !(r1.right < r2.left || r2.right < r1.left || r1.bottom < r2.top || r2.bottom < r1.top);
}

// Disjoint inputs still overwrite out, with an empty rectangle, and give 0. Rectangles sharing
// just an edge also give 0 here, though RectsIntersect16 accepts them.
int IntersectRect16(Rect16& out, const Rect16& r1, const Rect16& r2)
{
  if (IsRectEmpty16(r1) || IsRectEmpty16(r2))
    return 0;
  out.Set(std::max(r1.left, r2.left), std::max(r1.top, r2.top), std::min(r1.right, r2.right),
          std::min(r1.bottom, r2.bottom));
  return !IsRectEmpty16(out);
}

int UnionRect16(Rect16& out, const Rect16& r1, const Rect16& r2)
{
  if (IsRectEmpty16(r1) || IsRectEmpty16(r2))
    return 0;
  out.Set(std::min(r1.left, r2.left), std::min(r1.top, r2.top), std::max(r1.right, r2.right),
          std::max(r1.bottom, r2.bottom));
  return 1;
}

int OffsetRect16(Rect16& r, int dx, int dy)
{
  r.Offset(dx, dy);
  return 1;
}

int EqualRect16(const Rect16& a, const Rect16& b)
{
  return a == b;
}

int ClipRectToImage(Rect16& out, const Rect16& r)
{
  if (IsRectEmpty16(r))
    return 0;
  const PageImageInfo& image = StoreGlobals().pageImage;
  Rect16 clipped;
  clipped.Set(std::max<int>(r.left, 0), std::max<int>(r.top, 0), std::min<int>(r.right, image.width),
              std::min<int>(r.bottom, image.height));
  out = clipped;
  return !IsRectEmpty16(out);
}

// Returns 1 when the enlarged rectangle fits the image unclipped. {5, 5, 20, 20} by 10 becomes
// {-5, -5, 30, 30}; clipping moves left and top to 0, so the result is 0.
int InflateRect16(Rect16& r, int dx, int dy)
{
  r.Set(r.left - dx, r.top - dy, r.right + dx, r.bottom + dy);
  Rect16 before = r;
  ClipRectToImage(r, r);
  return EqualRect16(before, r);
}
