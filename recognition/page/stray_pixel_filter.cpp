#include "recognition/page/stray_pixel_filter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Bit masks of the pixels whose left (right) neighbour in the row is black.
uint8_t LeftNeighbours(std::span<const uint8_t> row, size_t i)
{
  return uint8_t((row[i] >> 1) | (i > 0 ? row[i - 1] << 7 : 0));
}
uint8_t RightNeighbours(std::span<const uint8_t> row, size_t i)
{
  return uint8_t((row[i] << 1) | (i + 1 < row.size() ? row[i + 1] >> 7 : 0));
}

}  // namespace

void CleanStrayPixelsInRow(std::span<const uint8_t> above, std::span<const uint8_t> row, std::span<const uint8_t> below,
                      std::span<uint8_t> out)
{
  for (size_t i = 0; i < row.size(); ++i) {
    // White stays white (a hole needs black on both sides in its row):
    // white stretches are passed over eight bytes at once.
    if (i + 8 <= row.size()) {
      uint64_t word;
      std::memcpy(&word, row.data() + i, sizeof word);
      if (word == 0) {
        std::memset(out.data() + i, 0, sizeof word);
        i += sizeof word - 1;
        continue;
      }
    }
    const uint8_t b = row[i];
    const uint8_t up = above[i], down = below[i];
    const uint8_t vertical = uint8_t(up | down);
    const uint8_t any = uint8_t(vertical | LeftNeighbours(row, i) | RightNeighbours(row, i) | LeftNeighbours(above, i) |
                                RightNeighbours(above, i) | LeftNeighbours(below, i) | RightNeighbours(below, i));
    const uint8_t lone = uint8_t(b & ~any);
    const uint8_t hole = uint8_t(~b & up & down & LeftNeighbours(row, i) & RightNeighbours(row, i));
    out[i] = uint8_t((b & ~lone) | hole);
  }
}
