// A Painter for tests: keeps the drawing state like a real one and records
// every call as one readable line, with coordinates as given (logical) and
// colours as #RRGGBB:
//
//   SetPen solid 1 #FF0000      MoveTo 10,20      LineTo 30,20
//   Rectangle 0,0,10,10         FillRect 0,0,4,4 #FFFFFF
//   DrawText 5,5 "Allegro"      DrawMusicGlyph 10,40 U+E050 32
//
// Measurements are not recorded and come from a simple fixed model: an
// em of |font height| (16 when 0), text advance em/2 per code point and
// cell height em (ascent 4/5 of it); a music glyph of em e has ink
// (0, -e/2, e/2, 0) and advance e/2 unless glyphMetrics says otherwise.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/painter.h"

namespace kvtest {

class RecordingPainter : public kv::Painter {
 public:
  void Save() override;
  void Restore() override;
  void SetOrigin(kv::Point origin) override;
  void SetPen(const kv::Pen& pen) override;
  void SetBrush(const kv::Brush& brush) override;
  void SetFont(const kv::FontSpec& font) override;
  void SetTextColour(kv::Colour colour) override;
  void SetBackground(kv::Colour colour, bool opaque) override;
  void SetTextAlign(uint32_t flags) override;
  void SetRasterOp(kv::RasterOp op) override;
  void SetClipRect(const kv::Rect& r) override;
  void IntersectClipRect(const kv::Rect& r) override;
  void ClearClip() override;
  const kv::PaintState& State() const override { return m_state; }

  void MoveTo(kv::Point p) override;
  void LineTo(kv::Point p) override;
  void Polyline(std::span<const kv::Point> points) override;
  void Polygon(std::span<const kv::Point> points) override;
  void PolyBezier(std::span<const kv::Point> points) override;
  void Rectangle(const kv::Rect& r) override;
  void Ellipse(const kv::Rect& r) override;
  void FillRect(const kv::Rect& r, kv::Colour colour) override;
  void InvertRect(const kv::Rect& r) override;

  void DrawText(kv::Point p, std::string_view utf8) override;
  kv::Size TextExtent(std::string_view utf8) override;
  kv::FontMetrics CurrentFontMetrics() override;
  void DrawMusicGlyph(kv::Point p, char32_t codePoint, int32_t emSize) override;
  std::optional<kv::GlyphMetrics> MusicGlyphMetrics(char32_t codePoint, int32_t emSize) override;
  void DrawImage(const kv::Rect& dest, const kv::ImageView& image, const kv::Rect& source, kv::RasterOp op,
                 bool smooth) override;

  /// Lines recorded so far.
  std::vector<std::string> ops;
  /// Replaces the glyph model when set.
  std::function<std::optional<kv::GlyphMetrics>(char32_t, int32_t)> glyphMetrics;

  /// The recorded lines that begin with prefix.
  std::vector<std::string> OpsStartingWith(std::string_view prefix) const;
  /// The recorded lines that draw (not the Set... calls, Save and Restore).
  std::vector<std::string> DrawingOps() const;
  void Clear() { ops.clear(); }

  static std::string FormatColour(kv::Colour c);

 private:
  int32_t Em() const;

  kv::PaintState m_state;
  std::vector<kv::PaintState> m_saved;
};

}  // namespace kvtest
