// A rectangle of signed 16-bit page coordinates; right and bottom are
// exclusive. Kept here until the score store provides the shared one.
#pragma once

#include <cstdint>

struct Rect16 {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;
};

inline Rect16 MakeRect16(int left, int top, int right, int bottom)
{
  return Rect16{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                static_cast<int16_t>(bottom)};
}
