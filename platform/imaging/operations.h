// Whole-image operations of the imaging library. Each returns false and adds
// an entry to errors when it cannot run; the image is then unchanged.
// Coordinates are pixels, x from the left and y from the top.
#pragma once

#include <cstdint>

#include "platform/imaging/image.h"

namespace kv {

class ImagingErrorList;

/// Makes the image one bit per pixel: a pixel whose luminance (0..255) is
/// below threshold becomes black, every other white. A one-bit image is left
/// as it is.
bool ReduceToOneBit(Image& image, int threshold, ImagingErrorList& errors);

/// Inverts every pixel's colour (black <-> white on one-bit pages).
bool Invert(Image& image, ImagingErrorList& errors);

enum class RotateMode {
  KeepSize = 0,  ///< same width and height; corners that leave are clipped
  Enlarge = 1,   ///< grown to hold the whole rotated image
};
/// Rotates by degrees about the centre; a positive angle turns the page
/// clockwise as it is seen on screen (a horizontal line then falls to the
/// right). New area is white. Nearest-neighbour sampling keeps one-bit pages
/// one-bit.
bool RotateByAngle(Image& image, double degrees, RotateMode mode, ImagingErrorList& errors);

/// As RotateByAngle with KeepSize, for one-bit pages turned by a few degrees:
/// three shears (rows, columns, rows) that move whole runs of bits instead of
/// sampling every pixel, a few milliseconds for a 300 dpi page. Other depths
/// and angles beyond 45 degrees take RotateByAngle. Where a shift steps, the
/// bits stay at the old shift too, so a one-pixel stroke stays joined.
bool RotateOneBitByShears(Image& image, double degrees, ImagingErrorList& errors);

/// Turns by quarter turns clockwise: 1 = right, 2 = half, 3 = left. Width and
/// height (and the two resolutions) swap for odd turns.
bool RotateQuarterTurns(Image& image, int turns, ImagingErrorList& errors);

/// Keeps the part of the image inside {x, y, width, height}, clipped to the
/// image; fails when nothing is left.
bool Crop(Image& image, int32_t x, int32_t y, int32_t width, int32_t height, ImagingErrorList& errors);

enum class MergeMode {
  Transparent = 5,  ///< AND: black (0) of either image wins
  Opaque = 10,      ///< the source replaces what lies under it
};
/// Places source with its top-left corner at (x, y) of destination, clipped
/// to the destination. Both images must have the same depth.
bool Merge(Image& destination, const Image& source, int32_t x, int32_t y, MergeMode mode,
           ImagingErrorList& errors);

/// Paints every pixel with the colour (0xRRGGBB; the nearest palette entry
/// for 4 and 8 bits, black or white by luminance for one bit).
bool Fill(Image& image, uint32_t rgb, ImagingErrorList& errors);

/// The palette index (or one-bit value, or 24-bit value) nearest to rgb.
uint32_t NearestPixelValue(const Image& image, uint32_t rgb);

}  // namespace kv
