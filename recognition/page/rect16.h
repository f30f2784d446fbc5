// Rectangles of page coordinates: the store's Rect16 (right and bottom
// exclusive) and a maker from ints.
#pragma once

#include <cstdint>

#include "score/rect16.h"

inline Rect16 MakeRect16(int left, int top, int right, int bottom)
{
  return Rect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                static_cast<int16_t>(bottom)};
}
