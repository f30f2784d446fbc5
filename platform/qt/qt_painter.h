// The Painter over QPainter: draws on a QImage, a widget or a printer.
//
// Shapes are drawn without antialiasing so that XOR drawing undone by a
// second XOR leaves the pixels as they were; text and music glyphs are
// antialiased except under XOR or invert. Raster operations need a raster
// device (QImage of 32 bits, or a widget).
#pragma once

#include <QPainter>
#include <QRawFont>
#include <map>
#include <memory>
#include <vector>

#include "platform/core/painter.h"

class QPaintDevice;

namespace kv {

struct RenderedGlyph;

class QtPainter : public Painter {
 public:
  /// Paints on device until destroyed.
  explicit QtPainter(QPaintDevice* device);
  /// Paints through an active painter owned by the caller.
  explicit QtPainter(QPainter& painter);
  ~QtPainter() override;

  QPainter& Native() { return *m_painter; }

  void Save() override;
  void Restore() override;
  void SetOrigin(Point origin) override;
  void SetPen(const Pen& pen) override;
  void SetBrush(const Brush& brush) override;
  void SetFont(const FontSpec& font) override;
  void SetTextColour(Colour colour) override;
  void SetBackground(Colour colour, bool opaque) override;
  void SetTextAlign(uint32_t flags) override;
  void SetRasterOp(RasterOp op) override;
  void SetClipRect(const Rect& r) override;
  void IntersectClipRect(const Rect& r) override;
  void ClearClip() override;
  const PaintState& State() const override { return m_state; }

  void MoveTo(Point p) override;
  void LineTo(Point p) override;
  void Polyline(std::span<const Point> points) override;
  void Polygon(std::span<const Point> points) override;
  void PolyBezier(std::span<const Point> points) override;
  void Rectangle(const Rect& r) override;
  void Ellipse(const Rect& r) override;
  void FillRect(const Rect& r, Colour colour) override;
  void InvertRect(const Rect& r) override;

  void DrawText(Point p, std::string_view utf8) override;
  Size TextExtent(std::string_view utf8) override;
  FontMetrics CurrentFontMetrics() override;
  void DrawMusicGlyph(Point p, char32_t codePoint, int32_t emSize) override;
  std::optional<GlyphMetrics> MusicGlyphMetrics(char32_t codePoint, int32_t emSize) override;
  void DrawImage(const Rect& dest, const ImageView& image, const Rect& source, RasterOp op = RasterOp::Copy,
                 bool smooth = false) override;

 private:
  void Init();
  void ApplyAll();
  void ApplyPen();
  void ApplyBrush();
  void ApplyRasterOp();
  QFont TextFont(const QFont& font) const;
  const QRawFont& RawMusicFont(int32_t emSize);
  /// The glyph rendered in the colour, from the program-wide cache; null
  /// when the font has no such glyph.
  const RenderedGlyph* GlyphImage(char32_t codePoint, int32_t emSize, Colour colour);

  std::unique_ptr<QPainter> m_owned;
  QPainter* m_painter;
  PaintState m_state;
  std::vector<PaintState> m_saved;
  QFont m_font;
  int32_t m_rawSize = 0;
  QRawFont m_raw;
  std::map<std::pair<char32_t, int32_t>, GlyphMetrics> m_glyphCache;
};

/// COLORREF to QColor and back.
QColor ToQColor(Colour c);
Colour FromQColor(const QColor& c);

}  // namespace kv
