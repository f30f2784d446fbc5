/*
 * Keeps rectangles packed in a flat array of 16-bit words, four words per entry from index 4 on,
 * behind a four-word head. Word 0 holds the index just past the last entry, so an empty list has 4
 * there, and insertion, removal and clean-up each rewrite it. Positions are word indexes, not
 * entry numbers.
 */
#include "recognition/page/rect16_list.h"

#include <algorithm>

namespace {

void Put(Rect16List& list, int at, const Rect16& r)
{
  list.w[size_t(at)] = r.left;
  list.w[size_t(at + 1)] = r.top;
  list.w[size_t(at + 2)] = r.right;
  list.w[size_t(at + 3)] = r.bottom;
}

Rect16 Get(const Rect16List& list, int at)
{
  return Rect16{list.w[size_t(at)], list.w[size_t(at + 1)], list.w[size_t(at + 2)], list.w[size_t(at + 3)]};
}

bool Before(const Rect16& a, const Rect16& b)
{
  return a.left < b.left || (a.left == b.left && a.top <= b.top);
}

}  // namespace

int InsertBoxSorted(const Rect16& box, Rect16List& list)
{
  const int used = list.w[0];
  if (used >= kRect16ListWords || used < 4)
    return 0;
  // Walks back from the free slot, moving later entries up by one. With used 12 and a box sorting
  // between the entries at 4 and 8, the latter moves to 12 and the box lands at 8.
  int at = used;
  while (at > 4 && Before(box, Get(list, at - 4))) {
    Put(list, at, Get(list, at - 4));
    at -= 4;
  }
  Put(list, at, box);
  list.w[0] = int16_t(used + 4);
  list.w[1] = int16_t(at);
  return 1;
}

int RemoveCurrentRect16(Rect16List& list)
{
  const int at = list.w[3];
  const int used = list.w[0];
  if (at < 4 || at >= used || used > kRect16ListWords)
    return 0;
  std::copy(list.w.begin() + at + 4, list.w.begin() + used, list.w.begin() + at);
  list.w[0] = int16_t(used - 4);
  return 1;
}

int RemoveEmptyBoxes(Rect16List& list)
{
  const int used = std::min<int>(list.w[0], kRect16ListWords);
  int out = 4;
  for (int at = 4; at + 3 < used; at += 4) {
    const Rect16 e = Get(list, at);
    if (!IsRectEmpty16(e))
      Put(list, out, e), out += 4;
  }
  list.w[0] = int16_t(out);
  // Neighbour swaps until a pass swaps nothing.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int at = 8; at + 3 < out; at += 4) {
      const Rect16 a = Get(list, at - 4), b = Get(list, at);
      // Strict comparison leaves equal entries alone; swapping them would keep the passes going
      // for ever.
      if (b.left < a.left || (b.left == a.left && b.top < a.top)) {
        Put(list, at - 4, b);
        Put(list, at, a);
        swapped = true;
      }
    }
  }
  return 1;
}
