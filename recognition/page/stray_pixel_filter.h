// Stray scanner pixels: a lone black pixel (no black pixel among its eight
// neighbours) is dropped, and a lone white pixel inside ink (black above,
// below, left and right) is filled. Salt-and-pepper noise otherwise reads as
// dots beside heads, breaks stems and beams into pieces and eats holes into
// filled heads; no printed symbol is a single pixel at the resolutions
// recognition accepts.
//
// Rows are black masks: one bit per pixel, 1 = black, the most significant
// bit of a byte the leftmost pixel.
#pragma once

#include <cstdint>
#include <span>

// Writes the cleaned row `row` into out (same length). above and below are the
// rows next to it, all zero (white) outside the page.
void CleanStrayPixelsInRow(std::span<const uint8_t> above, std::span<const uint8_t> row, std::span<const uint8_t> below,
                      std::span<uint8_t> out);
