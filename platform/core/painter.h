// The drawing interface the engine paints through, in the manner of a
// Windows device context: integer device coordinates (y down) shifted by an
// origin, a current pen, brush, font, text colour and alignment, a raster
// operation, a clipping rectangle and a current position.
//
// Rectangles exclude their right and bottom edges. Colours are COLORREF
// values, 0x00BBGGRR. Text is UTF-8. The music font is reached by SMuFL
// code point at a size given as its em in pixels (four staff spaces).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv {

/// 0x00BBGGRR.
using Colour = uint32_t;
constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b)
{
  return Colour(r) | Colour(g) << 8 | Colour(b) << 16;
}
constexpr uint8_t RedOf(Colour c)
{
  return uint8_t(c);
}
constexpr uint8_t GreenOf(Colour c)
{
  return uint8_t(c >> 8);
}
constexpr uint8_t BlueOf(Colour c)
{
  return uint8_t(c >> 16);
}

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// left and top inside, right and bottom outside.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class PenStyle { Solid, Dash, Dot, Null };
struct Pen {
  PenStyle style = PenStyle::Solid;
  int32_t width = 1;  ///< pixels; 0 draws one pixel wide
  Colour colour = 0;
  friend bool operator==(const Pen&, const Pen&) = default;
};

enum class BrushStyle { Solid, Null };
struct Brush {
  BrushStyle style = BrushStyle::Solid;
  Colour colour = 0xFFFFFF;
  friend bool operator==(const Brush&, const Brush&) = default;
};

/// A text font in the manner of LOGFONT: height < 0 is the character (em)
/// height in pixels, height > 0 the cell height (ascent + descent), 0 a
/// default size; weight 400 normal, 700 bold.
struct FontSpec {
  int32_t height = 0;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  std::string face;
  /// Average character width in pixels, the glyphs stretched or narrowed to
  /// it; 0 keeps the face's own proportions.
  int32_t width = 0;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

/// Text alignment flags, with the values of the Windows TA_ flags: one
/// horizontal and one vertical flag combined.
enum TextAlign : uint32_t {
  kAlignLeft = 0,
  kAlignRight = 2,
  kAlignCenter = 6,
  kAlignTop = 0,
  kAlignBottom = 8,
  kAlignBaseline = 24,
  kAlignHorizontalMask = 6,
  kAlignVerticalMask = 24,
};

/// How drawing combines with what is there: copy (R2_COPYPEN, SRCCOPY),
/// exclusive or with the pen, brush or source colour (R2_XORPEN, SRCINVERT),
/// or inversion of the destination whatever the colour (R2_NOT, DSTINVERT).
enum class RasterOp { Copy, Xor, Invert };

struct FontMetrics {
  int32_t ascent = 0;   ///< baseline to top of the cell
  int32_t descent = 0;  ///< baseline to bottom of the cell
};

/// Ink of a glyph relative to its drawing point on the baseline (y down),
/// and the advance to the next glyph.
struct GlyphMetrics {
  Rect ink;
  int32_t advance = 0;
  friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};

/// Pixels to draw: one bit per pixel, most significant bit first, a set bit
/// drawn in ink and a clear bit in paper; or 32 bits per pixel, 0xAARRGGBB in
/// native order (alpha ignored). Rows are stride bytes apart.
struct ImageView {
  enum class Format { Mono1, Rgb32 };
  const uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  Format format = Format::Mono1;
  Colour ink = 0x000000;
  Colour paper = 0xFFFFFF;
  /// True when the sizes agree (a row of stride bytes holds width pixels);
  /// the caller vouches that bits spans height rows.
  bool IsValid() const;
};

/// The drawing settings that Save and Restore keep.
struct PaintState {
  Pen pen;
  Brush brush;
  FontSpec font;
  Colour textColour = 0;
  Colour backgroundColour = 0xFFFFFF;
  bool opaqueBackground = false;
  uint32_t textAlign = kAlignLeft | kAlignTop;
  RasterOp rasterOp = RasterOp::Copy;
  Point origin;
  Point position;
  std::optional<Rect> clip;  ///< in device coordinates
};

class Painter {
 public:
  virtual ~Painter() = default;

  /// Pushes the drawing settings; Restore pops them (an unmatched Restore does nothing).
  virtual void Save() = 0;
  virtual void Restore() = 0;

  /// Device point of logical (0, 0); every coordinate given is shifted by it.
  virtual void SetOrigin(Point origin) = 0;
  virtual void SetPen(const Pen& pen) = 0;
  virtual void SetBrush(const Brush& brush) = 0;
  virtual void SetFont(const FontSpec& font) = 0;
  virtual void SetTextColour(Colour colour) = 0;
  /// Background behind text: filled with colour when opaque, untouched otherwise.
  virtual void SetBackground(Colour colour, bool opaque) = 0;
  /// A combination of TextAlign flags.
  virtual void SetTextAlign(uint32_t flags) = 0;
  virtual void SetRasterOp(RasterOp op) = 0;
  /// Limits drawing to r (logical coordinates); replaces the clip.
  virtual void SetClipRect(const Rect& r) = 0;
  /// Limits drawing to the part of the current clip inside r.
  virtual void IntersectClipRect(const Rect& r) = 0;
  virtual void ClearClip() = 0;
  virtual const PaintState& State() const = 0;

  virtual void MoveTo(Point p) = 0;
  /// A line from the current position to p (p itself not drawn), which
  /// becomes the current position.
  virtual void LineTo(Point p) = 0;
  void Line(Point from, Point to)
  {
    MoveTo(from);
    LineTo(to);
  }
  /// Connected lines with the pen.
  virtual void Polyline(std::span<const Point> points) = 0;
  /// A closed shape outlined with the pen and filled with the brush (odd-even rule).
  virtual void Polygon(std::span<const Point> points) = 0;
  /// Cubic Bezier curves with the pen: a start point, then three points per
  /// curve (two control points and the end, which starts the next curve).
  virtual void PolyBezier(std::span<const Point> points) = 0;
  /// r outlined with the pen and filled with the brush.
  virtual void Rectangle(const Rect& r) = 0;
  /// The ellipse inside r, outlined with the pen and filled with the brush.
  virtual void Ellipse(const Rect& r) = 0;
  /// r filled with colour under the raster operation (no pen).
  virtual void FillRect(const Rect& r, Colour colour) = 0;
  /// Every pixel of r inverted.
  virtual void InvertRect(const Rect& r) = 0;

  /// Text in the current font at p, aligned by the text alignment.
  virtual void DrawText(Point p, std::string_view utf8) = 0;
  /// Advance width and cell height of text in the current font.
  virtual Size TextExtent(std::string_view utf8) = 0;
  virtual FontMetrics CurrentFontMetrics() = 0;

  /// A music-font glyph with its drawing point at p on the baseline, in the
  /// text colour.
  virtual void DrawMusicGlyph(Point p, char32_t codePoint, int32_t emSize) = 0;
  /// The glyph's ink and advance at that size; nothing when the font has no
  /// such glyph.
  virtual std::optional<GlyphMetrics> MusicGlyphMetrics(char32_t codePoint, int32_t emSize) = 0;

  /// The source rectangle of image drawn into dest, scaled to fit (nearest
  /// pixel unless smooth), under op (Copy or Xor; Invert inverts dest).
  virtual void DrawImage(const Rect& dest, const ImageView& image, const Rect& source,
                         RasterOp op = RasterOp::Copy, bool smooth = false) = 0;
};

/// The part of a and b both cover (empty when they do not meet).
Rect Intersect(const Rect& a, const Rect& b);
/// r shifted by d.
Rect Offset(const Rect& r, Point d);

}  // namespace kv
