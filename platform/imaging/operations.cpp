/*
 * Recolours, rotates, crops and merges whole images held in memory, at 1, 4, 8 or 24 bits per
 * pixel. Operations that change size or depth build a second image and move it over the caller's
 * at the end, so a failure on the way leaves the original intact; Fill, Invert and Merge write in
 * place once their checks have passed. Rotation and cropping start from a blank page made by
 * WhiteLike, which relies on Fill and NearestPixelValue to find white. RotateOneBitByShears works
 * through its own bit buffers and hands the cases it does not cover to RotateByAngle.
 */
#include "platform/imaging/operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "platform/imaging/errors.h"

namespace kv {

namespace {

constexpr const char* kModule = "image";

// Shared first step of the operations: an empty image becomes a kNoImage entry before any row is
// touched.
bool CheckImage(const Image& image, ImagingErrorList& errors)
{
  if (image.Empty()) {
    errors.Add(imaging_error::kNoImage, kModule, "no image");
    return false;
  }
  return true;
}

// A new image of the same depth and palette, every pixel white.
std::optional<Image> WhiteLike(const Image& like, int32_t width, int32_t height, ImagingErrorList& errors)
{
  auto image = Image::Create(width, height, like.BitCount(), errors);
  if (!image)
    return std::nullopt;
  // The palette has to be in place before Fill runs, because Fill looks up white in it. Copying it
  // also lets callers move pixel indices across unchanged.
  if (like.BitCount() <= 8 && like.BitCount() > 1)
    std::copy(like.Palette().begin(), like.Palette().end(), image->Palette().begin());
  image->SetResolution(like.DpiX(), like.DpiY());
  Fill(*image, 0xFFFFFF, errors);
  return image;
}

}  // namespace

// For 4 and 8 bits this scans the whole palette for the smallest squared distance over red, green
// and blue. With entries 0x000000 and 0xFF0000, the colour 0xC00000 is 192 from the first and 63
// from the second, so index 1 wins.
uint32_t NearestPixelValue(const Image& image, uint32_t rgb)
{
  if (image.BitCount() == 24)
    return rgb & 0xFFFFFF;
  if (image.BitCount() == 1)
    return Luminance(rgb) >= 128 ? 1 : 0;
  uint32_t best = 0;
  // A negative distance means no entry has been looked at yet, so the first one is taken whatever
  // its distance.
  long bestDistance = -1;
  for (size_t i = 0; i < image.Palette().size(); ++i) {
    const uint32_t c = image.Palette()[i];
    const long dr = long((c >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
    const long dg = long((c >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
    const long db = long(c & 0xFF) - long(rgb & 0xFF);
    const long distance = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index when two entries are equally near.
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = uint32_t(i);
    }
  }
  return best;
}

bool Fill(Image& image, uint32_t rgb, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  const uint32_t value = NearestPixelValue(image, rgb);
  switch (image.BitCount()) {
    case 1:
      // The memset also covers the unused bits at the end of each row, so ClearPadding has to
      // follow it.
      std::memset(image.Bits(), value ? 0xFF : 0x00, image.ByteSize());
      image.ClearPadding();
      break;
    case 4:
      // Two pixels share a byte, so the index goes into both halves: index 3 gives 0x33.
      std::memset(image.Bits(), int(value << 4 | value), image.ByteSize());
      break;
    case 8:
      std::memset(image.Bits(), int(value), image.ByteSize());
      break;
    default:
      // 24-bit pixels are stored blue first, then green, then red, while value is 0xRRGGBB.
      for (int32_t y = 0; y < image.Height(); ++y) {
        uint8_t* row = image.Row(y);
        for (int32_t x = 0; x < image.Width(); ++x) {
          row[x * 3] = uint8_t(value);
          row[x * 3 + 1] = uint8_t(value >> 8);
          row[x * 3 + 2] = uint8_t(value >> 16);
        }
      }
  }
  return true;
}

// Builds the one-bit page separately and replaces image at the end. Threshold 0 makes every pixel
// white, since no luminance is below it; 255 leaves only full white as white.
bool ReduceToOneBit(Image& image, int threshold, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  if (threshold < 0 || threshold > 255) {
    errors.Add(imaging_error::kBadArgument, kModule, "threshold outside 0..255", 0, threshold);
    return false;
  }
  if (image.BitCount() == 1)
    return true;
  auto result = Image::Create(image.Width(), image.Height(), 1, errors);
  if (!result)
    return false;
  result->SetResolution(image.DpiX(), image.DpiY());
  // One decision per palette entry, or per pixel for 24 bits.
  std::vector<uint8_t> white;
  // Judging each palette entry once turns the pixel loop into a table lookup for 4 and 8 bits.
  for (uint32_t c : image.Palette()) white.push_back(Luminance(c) >= threshold ? 1 : 0);
  for (int32_t y = 0; y < image.Height(); ++y) {
    uint8_t* out = result->Row(y);
    // Rows start all black, so the loop only has to set the bits of white pixels. Pixel 10, for
    // example, is bit 0x20 of byte 1.
    std::memset(out, 0, size_t(result->Stride()));
    for (int32_t x = 0; x < image.Width(); ++x) {
      const uint32_t value = image.Pixel(x, y);
      const bool isWhite = image.BitCount() == 24 ? Luminance(value) >= threshold : white[value] != 0;
      if (isWhite)
        out[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
  }
  result->ClearPadding();
  image = std::move(*result);
  return true;
}

// Picks one of three ways by what a pixel value means: flip the stored bits, mirror the grey
// index, or leave the pixels alone and invert the palette.
bool Invert(Image& image, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  if (image.BitCount() == 1 || image.BitCount() == 24) {
    uint8_t* p = image.Bits();
    for (size_t i = 0; i < image.ByteSize(); ++i) p[i] = uint8_t(~p[i]);
    // The loop flipped the unused row-end bits along with the pixels, so they are put back here.
    image.ClearPadding();
  } else if (image.HasGreyPalette()) {
    // With a grey palette the indices are mirrored and the palette stays as it is: at 4 bits,
    // index 3 becomes 15 - 3 = 12.
    const uint32_t top = (1u << image.BitCount()) - 1;
    for (int32_t y = 0; y < image.Height(); ++y)
      for (int32_t x = 0; x < image.Width(); ++x) image.SetPixel(x, y, top - image.Pixel(x, y));
  } else {
    // Any other palette is inverted entry by entry, which recolours every pixel at once. The mask
    // keeps the top byte zero: 0xFF8000 becomes 0x007FFF.
    for (uint32_t& c : image.Palette()) c = ~c & 0xFFFFFF;
  }
  return true;
}

// Walks the destination and fetches a source pixel for each position, so the result has no holes.
// Destination pixels whose source falls outside the page keep the white they got from WhiteLike.
bool RotateByAngle(Image& image, double degrees, RotateMode mode, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  if (!std::isfinite(degrees)) {
    errors.Add(imaging_error::kBadArgument, kModule, "rotation angle is not a number");
    return false;
  }
  // remainder brings the angle into -180..180, so 350 becomes -10 and whole turns become 0, which
  // returns early with the image untouched.
  const double radians = std::remainder(degrees, 360.0) * std::numbers::pi / 180.0;
  if (radians == 0.0)
    return true;
  const double c = std::cos(radians), s = std::sin(radians);
  const int32_t width = image.Width(), height = image.Height();
  int32_t newWidth = width, newHeight = height;
  if (mode == RotateMode::Enlarge) {
    const double w = std::abs(width * c) + std::abs(height * s);
    const double h = std::abs(width * s) + std::abs(height * c);
    // Checked while the sizes are still doubles, so the casts to int32_t below stay in range.
    if (w > Image::kMaxDimension || h > Image::kMaxDimension) {
      errors.Add(imaging_error::kTooLarge, kModule, "rotated image larger than 32767 pixels");
      return false;
    }
    // The cosine of 90 degrees comes out near 6e-17 instead of 0, and such a residue can lift a
    // whole size just past its integer. Taking off 1e-9 stops ceil from adding a pixel row or
    // column for it.
    newWidth = std::max(1, int32_t(std::ceil(w - 1e-9)));
    newHeight = std::max(1, int32_t(std::ceil(h - 1e-9)));
  }
  auto result = WhiteLike(image, newWidth, newHeight, errors);
  if (!result)
    return false;
  // Inverse mapping: the source of a destination pixel is found by turning
  // back about the centres.
  const double sourceX = (width - 1) / 2.0, sourceY = (height - 1) / 2.0;
  const double targetX = (newWidth - 1) / 2.0, targetY = (newHeight - 1) / 2.0;
  const bool oneBit = image.BitCount() == 1;
  for (int32_t y = 0; y < newHeight; ++y) {
    const double dy = y - targetY;
    // Source position for x = 0 of this row; each step right then adds (c, -s), which saves two
    // multiplications per pixel. The 0.5 makes the later truncation round to the nearest pixel. At
    // 90 degrees c is about 0 and s is 1, so the pixel just below the centre reads the one just
    // right of it.
    double sx = sourceX - targetX * c + dy * s + 0.5;
    double sy = sourceY + targetX * s + dy * c + 0.5;
    uint8_t* out = result->Row(y);
    for (int32_t x = 0; x < newWidth; ++x, sx += c, sy -= s) {
      // Tested before the cast, because truncation would turn -0.3 into column 0 and smear the
      // edge outwards.
      if (sx < 0 || sy < 0)
        continue;
      const int32_t ix = int32_t(sx), iy = int32_t(sy);
      if (ix >= width || iy >= height)
        continue;
      // The target is already white, so only black source pixels need a write.
      if (oneBit) {
        if (((image.Row(iy)[ix >> 3] >> (7 - (ix & 7))) & 1) == 0)
          out[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      } else {
        result->SetPixel(x, y, image.Pixel(ix, iy));
      }
    }
  }
  image = std::move(*result);
  return true;
}

namespace {

// dst bit p = src bit p - shift, for the dstBytes bytes of dst; bits from
// outside src are 0. Most significant bit first.
void CopyBitsShifted(const uint8_t* src, int srcBytes, uint8_t* dst, int dstBytes, int shift)
{
  // Division rounded down, so that r lands in 0..7 for negative shifts too. Shift 10 gives q = 1,
  // r = 2; shift -3 gives q = -1, r = 5, and dst[k] is then src[k + 1] >> 5 joined with src[k] <<
  // 3.
  const int q = shift >= 0 ? shift / 8 : -((-shift + 7) / 8);
  const int r = shift - 8 * q;
  auto at = [&](int i) -> unsigned { return i >= 0 && i < srcBytes ? src[i] : 0u; };
  for (int k = 0; k < dstBytes; ++k) {
    const int i = k - q;
    unsigned v = at(i) >> r;
    if (r != 0)
      v |= at(i - 1) << (8 - r);
    dst[k] = uint8_t(v);
  }
}

}  // namespace

// Passes the page from image to first (row shear), from first to second (column shear) and from
// second back to image (row shear). The image is written only in the last pass, after the first
// has read all of it.
bool RotateOneBitByShears(Image& image, double degrees, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  if (!std::isfinite(degrees)) {
    errors.Add(imaging_error::kBadArgument, kModule, "rotation angle is not a number");
    return false;
  }
  const double turn = std::remainder(degrees, 360.0);
  if (image.BitCount() != 1 || std::abs(turn) > 45.0)
    return RotateByAngle(image, degrees, RotateMode::KeepSize, errors);
  if (turn == 0.0)
    return true;
  // The turn is shear x by -tan(a/2), shear y by sin(a), shear x again; the
  // work is done with ink as 1 bits so that shifted-in bits are white.
  const double radians = turn * std::numbers::pi / 180.0;
  const double t = -std::tan(radians / 2), s = std::sin(radians);
  const int width = image.Width(), height = image.Height();
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  // Extra columns on both sides hold what the first shear pushes past the page edge, since the
  // last shear may bring it back. For 3001 rows at 2 degrees, |t| is about 0.01746 and cy is 1500:
  // the largest shift is 26 and the margin 28.
  const int margin = int(std::ceil(std::abs(t) * (cy + 1))) + 1;
  const int wide = width + 2 * margin;
  const int wideBytes = (wide + 7) / 8, rowBytes = (width + 7) / 8;
  std::vector<uint8_t> first, second;
  std::vector<uint8_t> ink(static_cast<size_t>(rowBytes));
  try {
    first.assign(size_t(wideBytes) * size_t(height), 0);
    second.assign(size_t(wideBytes) * size_t(height), 0);
  } catch (const std::bad_alloc&) {
    errors.Add(imaging_error::kNoMemory, kModule, "no memory to rotate the image");
    return false;
  }
  // Selects the real pixels of a row's last byte: width 13 leaves 5 there, giving 0xF8. Without
  // it, padding bits could be sheared into the page as ink.
  const uint8_t lastMask = width % 8 ? uint8_t(0xFF << (8 - width % 8)) : uint8_t(0xFF);
  auto rowShift = [&](int y) { return int(std::lround(t * (y - cy))); };
  // Where the shift of a row (or column) steps, the bits are also kept at
  // the previous row's shift: a one-pixel stroke across the step stays
  // joined side by side instead of touching only at a corner.
  std::vector<uint8_t> stepped(static_cast<size_t>(wideBytes));
  auto shiftRow = [&](const uint8_t* src, int srcBytes, uint8_t* dst, int dstBytes, int shift, int previous) {
    CopyBitsShifted(src, srcBytes, dst, dstBytes, shift);
    if (previous == shift)
      return;
    CopyBitsShifted(src, srcBytes, stepped.data(), dstBytes, previous);
    for (int i = 0; i < dstBytes; ++i) dst[i] |= stepped[size_t(i)];
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = image.Row(y);
    for (int i = 0; i < rowBytes; ++i) ink[size_t(i)] = uint8_t(~row[i]);
    ink[size_t(rowBytes - 1)] &= lastMask;
    // Row 0 passes its own shift as the previous one, so nothing is doubled there. Adding margin
    // moves the row into the widened buffer.
    shiftRow(ink.data(), rowBytes, &first[size_t(y) * size_t(wideBytes)], wideBytes, rowShift(y) + margin,
             rowShift(y > 0 ? y - 1 : y) + margin);
  }
  // Columns: within a byte the shift takes at most a few values; each value
  // moves its bits of the byte by whole rows.
  struct Group {
    int shift;
    uint8_t mask;
  };
  // Groups of all bytes lie in one list; those of byte j run from groupStart[j] up to groupStart[j
  // + 1], which is why groupStart has one extra entry.
  std::vector<Group> groups;
  std::vector<int> groupStart(size_t(wideBytes) + 1, 0);
  const double wideCx = cx + margin;
  auto columnShift = [&](int x) { return int(std::lround(s * (x - wideCx))); };
  for (int j = 0; j < wideBytes; ++j) {
    groupStart[size_t(j)] = int(groups.size());
    auto add = [&](int shift, uint8_t bit) {
      for (int g = groupStart[size_t(j)]; g < int(groups.size()); ++g)
        if (groups[size_t(g)].shift == shift) {
          groups[size_t(g)].mask |= bit;
          return;
        }
      groups.push_back({shift, bit});
    };
    // If a byte's first three columns shift by 4 and the rest by 5, the groups are {4, 0xF0} and
    // {5, 0x1F}: the column at the step, bit 0x10, belongs to both.
    for (int b = 0; b < 8; ++b) {
      const int x = 8 * j + b;
      const uint8_t bit = uint8_t(0x80 >> b);
      add(columnShift(x), bit);
      if (x > 0 && columnShift(x - 1) != columnShift(x))
        add(columnShift(x - 1), bit);
    }
  }
  groupStart[size_t(wideBytes)] = int(groups.size());
  for (int y = 0; y < height; ++y) {
    uint8_t* out = &second[size_t(y) * size_t(wideBytes)];
    for (int j = 0; j < wideBytes; ++j) {
      unsigned v = 0;
      for (int g = groupStart[size_t(j)]; g < groupStart[size_t(j) + 1]; ++g) {
        // Rows from above or below the page add nothing, which leaves white there.
        const int from = y - groups[size_t(g)].shift;
        if (from >= 0 && from < height)
          v |= first[size_t(from) * size_t(wideBytes) + size_t(j)] & groups[size_t(g)].mask;
      }
      out[j] = uint8_t(v);
    }
  }
  for (int y = 0; y < height; ++y) {
    // Subtracting margin undoes the offset of the first pass, and writing only rowBytes clips the
    // row to the page width again.
    shiftRow(&second[size_t(y) * size_t(wideBytes)], wideBytes, ink.data(), rowBytes, rowShift(y) - margin,
             rowShift(y > 0 ? y - 1 : y) - margin);
    uint8_t* row = image.Row(y);
    for (int i = 0; i < rowBytes; ++i) row[i] = uint8_t(~ink[size_t(i)]);
  }
  image.ClearPadding();
  return true;
}

bool RotateQuarterTurns(Image& image, int turns, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  // Brings negative and large counts into 0..3: -1 becomes 3 and 5 becomes 1. The inner + 4 is
  // needed because % keeps the sign in C++.
  turns = ((turns % 4) + 4) % 4;
  if (turns == 0)
    return true;
  const int32_t width = image.Width(), height = image.Height();
  const bool odd = turns % 2 == 1;
  auto result = WhiteLike(image, odd ? height : width, odd ? width : height, errors);
  if (!result)
    return false;
  // WhiteLike copied the resolutions unswapped, so they are set again for odd turns.
  if (odd)
    result->SetResolution(image.DpiY(), image.DpiX());
  for (int32_t y = 0; y < result->Height(); ++y)
    for (int32_t x = 0; x < result->Width(); ++x) {
      int32_t sx = 0, sy = 0;
      // Each branch finds the source of destination pixel (x, y). For a right turn the top-right
      // target pixel, x = height - 1 and y = 0, reads source (0, 0): the old top-left corner.
      if (turns == 1) {
        sx = y;
        sy = height - 1 - x;
      } else if (turns == 2) {
        sx = width - 1 - x;
        sy = height - 1 - y;
      } else {
        sx = width - 1 - y;
        sy = x;
      }
      result->SetPixel(x, y, image.Pixel(sx, sy));
    }
  image = std::move(*result);
  return true;
}

bool Crop(Image& image, int32_t x, int32_t y, int32_t width, int32_t height, ImagingErrorList& errors)
{
  if (!CheckImage(image, errors))
    return false;
  // The edges are worked out in 64 bits because x + width can overflow 32. With x = -10 and width
  // = 30 the part kept is columns 0 to 19.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + width, image.Width());
  const int64_t bottom = std::min<int64_t>(int64_t(y) + height, image.Height());
  if (width <= 0 || height <= 0 || right <= left || bottom <= top) {
    errors.Add(imaging_error::kBadArgument, kModule, "crop rectangle holds no pixels", 0, x, y);
    return false;
  }
  auto result = WhiteLike(image, int32_t(right - left), int32_t(bottom - top), errors);
  if (!result)
    return false;
  // A one-bit crop that starts on a byte boundary can copy bytes: columns 16 to 28 are 2 bytes
  // from byte 2. The last byte may bring in pixels beyond the crop, which ClearPadding removes.
  if (image.BitCount() == 1 && left % 8 == 0) {
    const size_t bytes = size_t((right - left + 7) / 8);
    for (int32_t row = 0; row < result->Height(); ++row)
      std::memcpy(result->Row(row), image.Row(int32_t(top) + row) + left / 8, bytes);
    result->ClearPadding();
  } else if (image.BitCount() >= 8) {
    const size_t pixelBytes = size_t(image.BitCount() / 8);
    for (int32_t row = 0; row < result->Height(); ++row)
      std::memcpy(result->Row(row), image.Row(int32_t(top) + row) + size_t(left) * pixelBytes,
                  size_t(right - left) * pixelBytes);
  } else {
    // Four-bit pages, and one-bit pages cut inside a byte, need their pixels repacked one at a
    // time.
    for (int32_t row = 0; row < result->Height(); ++row)
      for (int32_t col = 0; col < result->Width(); ++col)
        result->SetPixel(col, row, image.Pixel(int32_t(left) + col, int32_t(top) + row));
  }
  image = std::move(*result);
  return true;
}

bool Merge(Image& destination, const Image& source, int32_t x, int32_t y, MergeMode mode,
           ImagingErrorList& errors)
{
  if (!CheckImage(destination, errors) || !CheckImage(source, errors))
    return false;
  if (destination.BitCount() != source.BitCount()) {
    errors.Add(imaging_error::kUnsupportedDepth, kModule, "merged images differ in depth", 0,
               destination.BitCount(), source.BitCount());
    return false;
  }
  // Only the overlap is visited. With x = -5 the first column written is 0 and it reads source
  // column 5; without any overlap the loops do not run and the call still succeeds.
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t(x) + source.Width(), destination.Width());
  const int64_t bottom = std::min<int64_t>(int64_t(y) + source.Height(), destination.Height());
  for (int64_t row = top; row < bottom; ++row)
    for (int64_t col = left; col < right; ++col) {
      uint32_t value = source.Pixel(int32_t(col - x), int32_t(row - y));
      // The AND works on stored pixel values, and the palettes are not consulted.
      if (mode == MergeMode::Transparent)
        value &= destination.Pixel(int32_t(col), int32_t(row));
      destination.SetPixel(int32_t(col), int32_t(row), value);
    }
  return true;
}

}  // namespace kv
