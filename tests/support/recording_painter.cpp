/*
 * Implements the painter by pushing formatted text lines into ops while mirroring the drawing
 * settings in m_state. Save and Restore move whole copies of that state through the m_saved stack;
 * ops is an append-only log here and is never rolled back by them. Coordinates are logged as the
 * caller gave them, whereas the clip in the state is kept shifted by the origin. Text and glyph
 * measurements are computed from the current font height or the em passed in, so they need no font
 * and leave no line in the log.
 */
#include "support/recording_painter.h"

#include <cstdio>
#include <cstdlib>

namespace kvtest {
namespace {

std::string Pt(kv::Point p)
{
  return std::to_string(p.x) + "," + std::to_string(p.y);
}

std::string Rc(const kv::Rect& r)
{
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

std::string Points(std::string name, std::span<const kv::Point> points)
{
  // Points are joined by spaces, giving for example "Polygon 0,0 10,0 10,5"; an empty span leaves
  // the bare name.
  for (kv::Point p : points) name += " " + Pt(p);
  return name;
}

const char* OpName(kv::RasterOp op)
{
  switch (op) {
    case kv::RasterOp::Copy:
      return "copy";
    case kv::RasterOp::Xor:
      return "xor";
    case kv::RasterOp::Invert:
      return "invert";
  }
  return "?";
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9,
// counts once. The text is not validated.
size_t CodePoints(std::string_view utf8)
{
  size_t n = 0;
  for (char c : utf8)
    if ((uint8_t(c) & 0xC0) != 0x80)
      ++n;
  return n;
}

}  // namespace

std::string RecordingPainter::FormatColour(kv::Colour c)
{
  // Exactly '#', six hex digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", kv::RedOf(c), kv::GreenOf(c), kv::BlueOf(c));
  return text;
}

void RecordingPainter::Save()
{
  m_saved.push_back(m_state);
  ops.push_back("Save");
}

void RecordingPainter::Restore()
{
  // Logged before the empty check, so an unmatched Restore still shows up in ops although the
  // state stays as it was.
  ops.push_back("Restore");
  if (m_saved.empty())
    return;
  m_state = m_saved.back();
  m_saved.pop_back();
}

void RecordingPainter::SetOrigin(kv::Point origin)
{
  // The new origin replaces the old one rather than adding to it. A clip already set does not
  // move.
  m_state.origin = origin;
  ops.push_back("SetOrigin " + Pt(origin));
}

void RecordingPainter::SetPen(const kv::Pen& pen)
{
  // Indexed by the numeric value of the pen style, so the order here must follow the enum.
  static const char* const styles[] = {"solid", "dash", "dot", "null"};
  m_state.pen = pen;
  ops.push_back(std::string("SetPen ") + styles[int(pen.style)] + " " + std::to_string(pen.width) + " " +
                FormatColour(pen.colour));
}

void RecordingPainter::SetBrush(const kv::Brush& brush)
{
  // The state keeps the colour of a null brush too, though the line leaves it out.
  m_state.brush = brush;
  ops.push_back(brush.style == kv::BrushStyle::Null ? "SetBrush null"
                                                    : "SetBrush solid " + FormatColour(brush.colour));
}

void RecordingPainter::SetFont(const kv::FontSpec& font)
{
  m_state.font = font;
  ops.push_back("SetFont \"" + font.face + "\" " + std::to_string(font.height) + " w" +
                std::to_string(font.weight) + (font.italic ? " italic" : "") +
                (font.underline ? " underline" : ""));
}

void RecordingPainter::SetTextColour(kv::Colour colour)
{
  m_state.textColour = colour;
  ops.push_back("SetTextColour " + FormatColour(colour));
}

void RecordingPainter::SetBackground(kv::Colour colour, bool opaque)
{
  m_state.backgroundColour = colour;
  m_state.opaqueBackground = opaque;
  ops.push_back("SetBackground " + FormatColour(colour) + (opaque ? " opaque" : " transparent"));
}

void RecordingPainter::SetTextAlign(uint32_t flags)
{
  m_state.textAlign = flags;
  // The horizontal and vertical fields are masked out and compared whole, with left and top as the
  // fallbacks. Flags outside both masks remain in the state but do not reach the line.
  uint32_t h = flags & kv::kAlignHorizontalMask;
  uint32_t v = flags & kv::kAlignVerticalMask;
  ops.push_back(std::string("SetTextAlign ") +
                (h == kv::kAlignCenter  ? "center"
                 : h == kv::kAlignRight ? "right"
                                        : "left") +
                (v == kv::kAlignBaseline ? " baseline"
                 : v == kv::kAlignBottom ? " bottom"
                                         : " top"));
}

void RecordingPainter::SetRasterOp(kv::RasterOp op)
{
  m_state.rasterOp = op;
  ops.push_back(std::string("SetRasterOp ") + OpName(op));
}

void RecordingPainter::SetClipRect(const kv::Rect& r)
{
  // Stored with the origin of this moment applied, so a later SetOrigin leaves the clip in place;
  // the log keeps the caller's rectangle.
  m_state.clip = kv::Offset(r, m_state.origin);
  ops.push_back("SetClipRect " + Rc(r));
}

void RecordingPainter::IntersectClipRect(const kv::Rect& r)
{
  kv::Rect device = kv::Offset(r, m_state.origin);
  // No clip means unlimited, so the first intersection simply becomes the clip.
  m_state.clip = m_state.clip ? kv::Intersect(*m_state.clip, device) : device;
  ops.push_back("IntersectClipRect " + Rc(r));
}

void RecordingPainter::ClearClip()
{
  m_state.clip.reset();
  ops.push_back("ClearClip");
}

void RecordingPainter::MoveTo(kv::Point p)
{
  m_state.position = p;
  ops.push_back("MoveTo " + Pt(p));
}

void RecordingPainter::LineTo(kv::Point p)
{
  // The end point becomes the current position, as with MoveTo; the Poly... calls leave the
  // position alone.
  m_state.position = p;
  ops.push_back("LineTo " + Pt(p));
}

void RecordingPainter::Polyline(std::span<const kv::Point> points)
{
  ops.push_back(Points("Polyline", points));
}

void RecordingPainter::Polygon(std::span<const kv::Point> points)
{
  ops.push_back(Points("Polygon", points));
}

void RecordingPainter::PolyBezier(std::span<const kv::Point> points)
{
  ops.push_back(Points("PolyBezier", points));
}

void RecordingPainter::Rectangle(const kv::Rect& r)
{
  ops.push_back("Rectangle " + Rc(r));
}

void RecordingPainter::Ellipse(const kv::Rect& r)
{
  ops.push_back("Ellipse " + Rc(r));
}

void RecordingPainter::FillRect(const kv::Rect& r, kv::Colour colour)
{
  ops.push_back("FillRect " + Rc(r) + " " + FormatColour(colour));
}

void RecordingPainter::InvertRect(const kv::Rect& r)
{
  ops.push_back("InvertRect " + Rc(r));
}

void RecordingPainter::DrawText(kv::Point p, std::string_view utf8)
{
  ops.push_back("DrawText " + Pt(p) + " \"" + std::string(utf8) + "\"");
}

int32_t RecordingPainter::Em() const
{
  // Heights may be negative, so the sign is dropped: -12 and 12 both give an em of 12.
  return m_state.font.height == 0 ? 16 : std::abs(m_state.font.height);
}

kv::Size RecordingPainter::TextExtent(std::string_view utf8)
{
  // The half em is an integer division made before multiplying: at em 15 the advance is 7, so
  // "Allegro" measures 49 by 15.
  return kv::Size{int32_t(CodePoints(utf8)) * (Em() / 2), Em()};
}

kv::FontMetrics RecordingPainter::CurrentFontMetrics()
{
  // Four fifths of the em, rounded to nearest: em 16 gives 66 / 5 = 13, leaving 3 for the descent.
  // Taking the descent as the remainder keeps the sum equal to the em.
  int32_t ascent = (Em() * 4 + 2) / 5;
  return kv::FontMetrics{ascent, Em() - ascent};
}

void RecordingPainter::DrawMusicGlyph(kv::Point p, char32_t codePoint, int32_t emSize)
{
  // Room for "U+", up to eight hex digits and the terminating zero.
  char cp[16];
  std::snprintf(cp, sizeof cp, "U+%04X", unsigned(codePoint));
  ops.push_back("DrawMusicGlyph " + Pt(p) + " " + cp + " " + std::to_string(emSize));
}

std::optional<kv::GlyphMetrics> RecordingPainter::MusicGlyphMetrics(char32_t codePoint, int32_t emSize)
{
  // The hook decides alone when set; the range and size checks below are then skipped.
  if (glyphMetrics)
    return glyphMetrics(codePoint, emSize);
  // Outside the Unicode private use area U+E000 to U+F8FF, or with no positive size, there is no
  // glyph.
  if (codePoint < 0xE000 || codePoint > 0xF8FF || emSize <= 0)
    return std::nullopt;
  return kv::GlyphMetrics{kv::Rect{0, -emSize / 2, emSize / 2, 0}, emSize / 2};
}

void RecordingPainter::DrawImage(const kv::Rect& dest, const kv::ImageView& image, const kv::Rect& source,
                                 kv::RasterOp op, bool smooth)
{
  ops.push_back("DrawImage " + Rc(dest) +
                (image.format == kv::ImageView::Format::Mono1 ? " mono1 " : " rgb32 ") +
                std::to_string(image.width) + "x" + std::to_string(image.height) + " from " + Rc(source) +
                " " + OpName(op) + (smooth ? " smooth" : ""));
}

std::vector<std::string> RecordingPainter::OpsStartingWith(std::string_view prefix) const
{
  std::vector<std::string> out;
  for (const std::string& op : ops)
    if (op.starts_with(prefix))
      out.push_back(op);
  return out;
}

std::vector<std::string> RecordingPainter::DrawingOps() const
{
  std::vector<std::string> out;
  // The "Set" prefix also drops SetClipRect and SetOrigin. MoveTo is kept, as it fixes where the
  // next LineTo starts.
  for (const std::string& op : ops)
    if (!op.starts_with("Set") && op != "Save" && op != "Restore" && !op.starts_with("IntersectClip") &&
        op != "ClearClip")
      out.push_back(op);
  return out;
}

}  // namespace kvtest
