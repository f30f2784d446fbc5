/*
 * Draws the program's painter calls through a QPainter, following the drawing rules of Windows: a
 * current position, text alignment flags and rectangles that exclude their right and bottom edges.
 * The settings live in m_state; pen, brush, origin and raster operation are passed to the QPainter
 * at once, while text colour, alignment and background are read when text is drawn. Save and
 * Restore keep m_state and the QPainter's own stack in step. Music glyphs normally come from a
 * cache of rendered images shared by all painters, with ordinary text drawing as the fallback.
 */
#include "platform/qt/qt_painter.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <cmath>
#include <map>
#include <tuple>

#include "platform/qt/program_fonts.h"

namespace kv {
namespace {

QRect ToQRect(const Rect& r)
{
  return QRect(r.left, r.top, r.Width(), r.Height());
}

// The rectangle QPainter strokes so that a one-pixel outline covers left to
// right - 1, as the outline of a Windows rectangle does.
QRect ShapeRect(const Rect& r)
{
  // For left 10 and right 20 the result is 9 wide, and its one-pixel outline covers columns 10 to
  // 19.
  return QRect(r.left, r.top, r.Width() - 1, r.Height() - 1);
}

QPolygon ToQPolygon(std::span<const Point> points)
{
  QPolygon poly;
  poly.reserve(qsizetype(points.size()));
  for (Point p : points) poly << QPoint(p.x, p.y);
  return poly;
}

QString FromUtf8(std::string_view s)
{
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString FromCodePoint(char32_t cp)
{
  return QString::fromUcs4(&cp, 1);
}

}  // namespace

QColor ToQColor(Colour c)
{
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// Alpha is dropped, so a translucent colour comes back as its plain red, green and blue.
Colour FromQColor(const QColor& c)
{
  return Rgb(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

QtPainter::QtPainter(QPaintDevice* device)
    : m_owned(std::make_unique<QPainter>(device)), m_painter(m_owned.get())
{
  Init();
}

// Borrows a painter that must outlive this object. Its state is saved here and given back by the
// destructor, so every Save in between needs its Restore first.
QtPainter::QtPainter(QPainter& painter) : m_painter(&painter)
{
  m_painter->save();
  Init();
}

QtPainter::~QtPainter()
{
  if (!m_owned)
    m_painter->restore();
}

void QtPainter::Init()
{
  // Shapes are drawn with hard pixel edges and only text is smoothed.
  m_painter->setRenderHint(QPainter::Antialiasing, false);
  m_painter->setRenderHint(QPainter::TextAntialiasing, true);
  m_painter->setBackgroundMode(Qt::TransparentMode);
  ApplyAll();
}

// Brings the QPainter in line with m_state. The transform is replaced, not combined, so a borrowed
// painter's own scaling or offset does not apply while this object draws.
void QtPainter::ApplyAll()
{
  m_painter->setTransform(QTransform::fromTranslate(m_state.origin.x, m_state.origin.y));
  ApplyPen();
  ApplyBrush();
  ApplyRasterOp();
  m_font = ToQFont(m_state.font);
}

void QtPainter::ApplyPen()
{
  const Pen& pen = m_state.pen;
  if (pen.style == PenStyle::Null) {
    m_painter->setPen(Qt::NoPen);
    return;
  }
  Qt::PenStyle style = pen.style == PenStyle::Dash  ? Qt::DashLine
                       : pen.style == PenStyle::Dot ? Qt::DotLine
                                                    : Qt::SolidLine;
  // Width 0 is Qt's cosmetic pen, which stays one device pixel wide; widths of 1 or less all map
  // to it.
  QPen qpen(ToQColor(pen.colour), pen.width <= 1 ? 0 : pen.width, style);
  // Thin lines end short of their last point; wide ones get round ends.
  qpen.setCapStyle(pen.width <= 1 ? Qt::FlatCap : Qt::RoundCap);
  qpen.setJoinStyle(Qt::RoundJoin);
  m_painter->setPen(qpen);
}

void QtPainter::ApplyBrush()
{
  if (m_state.brush.style == BrushStyle::Null)
    m_painter->setBrush(Qt::NoBrush);
  else
    m_painter->setBrush(ToQColor(m_state.brush.colour));
}

// Xor and Invert work on the colour bits of the target, so they need a paint device whose engine
// supports raster operations.
void QtPainter::ApplyRasterOp()
{
  switch (m_state.rasterOp) {
    case RasterOp::Copy:
      m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    case RasterOp::Xor:
      m_painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      break;
    case RasterOp::Invert:
      m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
      break;
  }
}

void QtPainter::Save()
{
  m_saved.push_back(m_state);
  m_painter->save();
}

void QtPainter::Restore()
{
  // An unmatched Restore is ignored. Otherwise it would undo the save made by the constructor for
  // a borrowed painter.
  if (m_saved.empty())
    return;
  m_state = m_saved.back();
  m_saved.pop_back();
  m_painter->restore();
  // m_font is not part of the QPainter's state, so it is made again from the restored record.
  m_font = ToQFont(m_state.font);
}

void QtPainter::SetOrigin(Point origin)
{
  m_state.origin = origin;
  m_painter->setTransform(QTransform::fromTranslate(origin.x, origin.y));
}

void QtPainter::SetPen(const Pen& pen)
{
  m_state.pen = pen;
  ApplyPen();
}

void QtPainter::SetBrush(const Brush& brush)
{
  m_state.brush = brush;
  ApplyBrush();
}

void QtPainter::SetFont(const FontSpec& font)
{
  // Building a QFont can involve measuring, so setting the same font again costs nothing.
  if (font == m_state.font)
    return;
  m_state.font = font;
  m_font = ToQFont(font);
}

void QtPainter::SetTextColour(Colour colour)
{
  m_state.textColour = colour;
}

void QtPainter::SetBackground(Colour colour, bool opaque)
{
  m_state.backgroundColour = colour;
  m_state.opaqueBackground = opaque;
}

void QtPainter::SetTextAlign(uint32_t flags)
{
  m_state.textAlign = flags;
}

void QtPainter::SetRasterOp(RasterOp op)
{
  m_state.rasterOp = op;
  ApplyRasterOp();
}

void QtPainter::SetClipRect(const Rect& r)
{
  // m_state.clip is kept in device coordinates and so stays right when the origin moves. The
  // QPainter gets the untranslated rectangle because it applies the origin itself.
  m_state.clip = Offset(r, m_state.origin);
  m_painter->setClipRect(ToQRect(r), Qt::ReplaceClip);
}

void QtPainter::IntersectClipRect(const Rect& r)
{
  Rect device = Offset(r, m_state.origin);
  // With no clip yet, the rectangle becomes the clip as it is.
  m_state.clip = m_state.clip ? Intersect(*m_state.clip, device) : device;
  m_painter->setClipRect(ToQRect(r), m_painter->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

void QtPainter::ClearClip()
{
  m_state.clip.reset();
  m_painter->setClipping(false);
}

void QtPainter::MoveTo(Point p)
{
  m_state.position = p;
}

void QtPainter::LineTo(Point p)
{
  Point from = m_state.position;
  // The position moves even when nothing is drawn, so a null pen acts like MoveTo.
  m_state.position = p;
  if (m_state.pen.style == PenStyle::Null || from == p)
    return;
  m_painter->drawLine(QPoint(from.x, from.y), QPoint(p.x, p.y));
}

void QtPainter::Polyline(std::span<const Point> points)
{
  if (points.size() >= 2)
    m_painter->drawPolyline(ToQPolygon(points));
}

// Fills by the odd-even rule: where the outline overlaps itself, areas enclosed twice stay
// unfilled.
void QtPainter::Polygon(std::span<const Point> points)
{
  if (points.size() >= 2)
    m_painter->drawPolygon(ToQPolygon(points), Qt::OddEvenFill);
}

void QtPainter::PolyBezier(std::span<const Point> points)
{
  if (points.size() < 4)
    return;
  QPainterPath path(QPointF(points[0].x, points[0].y));
  // The first point is the start, and every three more make a curve that begins where the last one
  // ended. Seven points give two curves; six give one, and the last two points are left out.
  for (size_t i = 1; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, points[i + 2].x,
                 points[i + 2].y);
  m_painter->save();
  // drawPath would otherwise fill the area under the curve with the current brush.
  m_painter->setBrush(Qt::NoBrush);
  m_painter->drawPath(path);
  m_painter->restore();
}

void QtPainter::Rectangle(const Rect& r)
{
  // A rectangle one pixel wide or high has no room for an outline and an inside, so it is filled
  // in the pen colour. A null pen leaves it undrawn.
  if (r.Width() < 2 || r.Height() < 2) {
    if (!r.IsEmpty() && m_state.pen.style != PenStyle::Null)
      FillRect(r, m_state.pen.colour);
    return;
  }
  m_painter->drawRect(ShapeRect(r));
}

void QtPainter::Ellipse(const Rect& r)
{
  if (r.Width() < 2 || r.Height() < 2)
    return;
  m_painter->drawEllipse(ShapeRect(r));
}

void QtPainter::FillRect(const Rect& r, Colour colour)
{
  if (!r.IsEmpty())
    m_painter->fillRect(ToQRect(r), ToQColor(colour));
}

void QtPainter::InvertRect(const Rect& r)
{
  if (r.IsEmpty())
    return;
  QPainter::CompositionMode mode = m_painter->compositionMode();
  // This mode only flips the target's bits and ignores the source, so black is merely a filler.
  // Inverting the same rectangle twice brings the old pixels back.
  m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  m_painter->fillRect(ToQRect(r), Qt::black);
  m_painter->setCompositionMode(mode);
}

// Under Xor and Invert the text is drawn without smoothing, because bitwise modes cannot blend
// partly covered edge pixels.
QFont QtPainter::TextFont(const QFont& font) const
{
  if (m_state.rasterOp == RasterOp::Copy)
    return font;
  QFont crisp = font;
  crisp.setStyleStrategy(QFont::NoAntialias);
  return crisp;
}

void QtPainter::DrawText(Point p, std::string_view utf8)
{
  QString text = FromUtf8(utf8);
  QFont font = TextFont(m_font);
  // Measured with the font that is drawn, which may be the unsmoothed variant.
  QFontMetrics fm(font);
  int advance = fm.horizontalAdvance(text);
  int x = p.x;
  int y = p.y;
  switch (m_state.textAlign & kAlignHorizontalMask) {
    case kAlignCenter:
      x -= advance / 2;
      break;
    case kAlignRight:
      x -= advance;
      break;
    default:
      break;
  }
  // y is turned into the baseline that QPainter expects. With ascent 12, descent 3 and y at 100,
  // top alignment gives 112 and bottom alignment 97.
  switch (m_state.textAlign & kAlignVerticalMask) {
    case kAlignBaseline:
      break;
    case kAlignBottom:
      y -= fm.descent();
      break;
    default:
      y += fm.ascent();
      break;
  }
  // Filled before the text so that it lies behind it; the box is one advance wide and one ascent
  // plus descent high.
  if (m_state.opaqueBackground)
    m_painter->fillRect(QRect(x, y - fm.ascent(), advance, fm.ascent() + fm.descent()),
                        ToQColor(m_state.backgroundColour));
  // Font and pen are set for this text only. Without the save, later lines would be drawn in the
  // text colour.
  m_painter->save();
  m_painter->setFont(font);
  m_painter->setPen(ToQColor(m_state.textColour));
  m_painter->drawText(QPoint(x, y), text);
  m_painter->restore();
}

Size QtPainter::TextExtent(std::string_view utf8)
{
  QFontMetrics fm(m_font);
  return Size{fm.horizontalAdvance(FromUtf8(utf8)), fm.ascent() + fm.descent()};
}

FontMetrics QtPainter::CurrentFontMetrics()
{
  QFontMetrics fm(m_font);
  return FontMetrics{fm.ascent(), fm.descent()};
}

// Keeps one raw font, for the size used last. A call with another size replaces what an earlier
// reference refers to.
const QRawFont& QtPainter::RawMusicFont(int32_t emSize)
{
  if (emSize != m_rawSize || !m_raw.isValid()) {
    m_raw = QRawFont::fromFont(MusicFont(emSize));
    m_rawSize = emSize;
  }
  return m_raw;
}

// A music glyph rendered once at a size and colour, placed by the offset of
// its top-left from the drawing point. Drawing the same glyph again is an
// image copy instead of a text layout and an outline fill.
struct RenderedGlyph {
  QImage image;  // null for a glyph without ink
  QPoint offset;
};

namespace {
// An upper bound on the cache; when it is reached the whole cache is emptied, not just its oldest
// entries.
constexpr size_t kMaxRenderedGlyphs = 2048;

// One cache for all painters, so glyphs survive the short life of a single painter. It has no
// lock, so calls must not overlap between threads.
std::map<std::tuple<QString, char32_t, int32_t, Colour>, RenderedGlyph>& RenderedGlyphs()
{
  static std::map<std::tuple<QString, char32_t, int32_t, Colour>, RenderedGlyph> cache;
  return cache;
}

}  // namespace

// Gives the cached glyph, rendering it on first use, or null when the font cannot supply it. The
// pointer holds only until the next call, which may empty the cache.
const RenderedGlyph* QtPainter::GlyphImage(char32_t codePoint, int32_t emSize, Colour colour)
{
  const QRawFont& raw = RawMusicFont(emSize);
  if (!raw.isValid())
    return nullptr;
  auto& cache = RenderedGlyphs();
  const auto key = std::make_tuple(raw.familyName(), codePoint, emSize, colour);
  if (auto it = cache.find(key); it != cache.end())
    return &it->second;
  const QList<quint32> glyphs = raw.glyphIndexesForString(FromCodePoint(codePoint));
  // Glyph index 0 stands for a missing character. Null sends the caller to ordinary text drawing,
  // where Qt may find another font.
  if (glyphs.size() != 1 || glyphs.front() == 0)
    return nullptr;
  if (cache.size() >= kMaxRenderedGlyphs)
    cache.clear();
  RenderedGlyph rendered;
  const QPainterPath path = raw.pathForGlyph(glyphs.front());
  const QRectF box = path.boundingRect();
  if (!box.isEmpty()) {
    // The box is rounded outwards with at least one clear pixel on each side for smoothed edges. A
    // box from -0.3 to 7.2 gives left -2 and width 8 + 2 + 2 = 12.
    const int left = int(std::floor(box.left())) - 1;
    const int top = int(std::floor(box.top())) - 1;
    const int width = int(std::ceil(box.right())) - left + 2;
    const int height = int(std::ceil(box.bottom())) - top + 2;
    rendered.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    rendered.image.fill(Qt::transparent);
    QPainter ink(&rendered.image);
    ink.setRenderHint(QPainter::Antialiasing);
    // Shifts the outline so that its top-left corner falls inside the image; the stored offset
    // undoes the shift when the image is placed.
    ink.translate(-left, -top);
    ink.fillPath(path, ToQColor(colour));
    rendered.offset = QPoint(left, top);
  }
  // A glyph without ink is stored too, with a null image, so it is not looked up in the font
  // again.
  return &cache.emplace(key, std::move(rendered)).first->second;
}

void QtPainter::DrawMusicGlyph(Point p, char32_t codePoint, int32_t emSize)
{
  if (emSize <= 0)
    return;
  // The image holds smoothed pixels with alpha, which suit Copy only. Other raster operations take
  // the text path below, where TextFont turns smoothing off.
  if (m_state.rasterOp == RasterOp::Copy && !MusicFontFamily().isEmpty()) {
    if (const RenderedGlyph* glyph = GlyphImage(codePoint, emSize, m_state.textColour)) {
      // A glyph without ink counts as drawn, so the text path is not tried for it.
      if (!glyph->image.isNull())
        m_painter->drawImage(QPoint(p.x + glyph->offset.x(), p.y + glyph->offset.y()), glyph->image);
      return;
    }
  }
  m_painter->save();
  m_painter->setFont(TextFont(MusicFont(emSize)));
  m_painter->setPen(ToQColor(m_state.textColour));
  m_painter->drawText(QPoint(p.x, p.y), FromCodePoint(codePoint));
  m_painter->restore();
}

// Measures advance and ink relative to the drawing point, or gives nothing when the music font
// lacks the character. Results are kept per character and size in this painter.
std::optional<GlyphMetrics> QtPainter::MusicGlyphMetrics(char32_t codePoint, int32_t emSize)
{
  if (emSize <= 0 || MusicFontFamily().isEmpty())
    return std::nullopt;
  const QRawFont& raw = RawMusicFont(emSize);
  if (!raw.isValid() || !raw.supportsCharacter(uint(codePoint)))
    return std::nullopt;
  QList<quint32> glyphs = raw.glyphIndexesForString(FromCodePoint(codePoint));
  if (glyphs.size() != 1 || glyphs.front() == 0)
    return std::nullopt;
  auto key = std::make_pair(codePoint, emSize);
  if (auto it = m_glyphCache.find(key); it != m_glyphCache.end())
    return it->second;
  // The ink is taken from the glyph as drawn: the rasteriser may put faint
  // pixels a little beyond the outline's exact bounds.
  QRectF box = raw.pathForGlyph(glyphs.front()).boundingRect();
  GlyphMetrics m;
  QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
  m.advance = advances.isEmpty() ? 0 : int32_t(std::lround(advances.front().x()));
  if (!box.isEmpty()) {
    constexpr int kMargin = 4;
    // Places the drawing point so that the ink starts kMargin pixels inside the image. A box
    // starting at -1.5, -20.3 gives the origin 6, 25.
    QPoint origin(kMargin - int(std::floor(box.left())), kMargin - int(std::floor(box.top())));
    QImage scratch(int(std::ceil(box.width())) + 2 * kMargin + 1,
                   int(std::ceil(box.height())) + 2 * kMargin + 1, QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    {
      // This painter lives in its own block so that it has finished before the pixels are read.
      QPainter p(&scratch);
      p.setFont(MusicFont(emSize));
      p.setPen(Qt::black);
      p.drawText(origin, FromCodePoint(codePoint));
    }
    // The bounds start inside out, so the first inked pixel sets all four. right stays at -1 if
    // there is none.
    int left = scratch.width(), top = scratch.height(), right = -1, bottom = -1;
    for (int y = 0; y < scratch.height(); ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
      for (int x = 0; x < scratch.width(); ++x)
        if (qAlpha(row[x]) != 0) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    }
    // Moves the bounds back to the drawing point and makes right and bottom exclusive. With the
    // origin at 6, ink in columns 4 to 15 gives left -2 and right 10. Without ink the rectangle
    // keeps its default.
    if (right >= 0)
      m.ink = Rect{left - origin.x(), top - origin.y(), right + 1 - origin.x(), bottom + 1 - origin.y()};
  }
  m_glyphCache.emplace(key, m);
  return m;
}

void QtPainter::DrawImage(const Rect& dest, const ImageView& image, const Rect& source, RasterOp op,
                          bool smooth)
{
  // Inverting needs only the destination, so the image and the source rectangle are not looked at.
  if (op == RasterOp::Invert) {
    InvertRect(dest);
    return;
  }
  if (!image.IsValid() || dest.IsEmpty() || source.IsEmpty())
    return;
  QImage wrapped;
  if (image.format == ImageView::Format::Mono1) {
    // The QImage wraps the caller's pixels without copying them, so they must stay in place until
    // drawImage returns.
    wrapped = QImage(image.bits, image.width, image.height, image.stride, QImage::Format_Mono);
    // A 0 bit takes the paper colour and a 1 bit the ink colour.
    wrapped.setColorTable({ToQColor(image.paper).rgb(), ToQColor(image.ink).rgb()});
  } else {
    wrapped = QImage(image.bits, image.width, image.height, image.stride, QImage::Format_RGB32);
  }
  QPainter::CompositionMode mode = m_painter->compositionMode();
  // The operation comes from the argument, not from m_state, so the painter's current mode is put
  // back afterwards.
  m_painter->setCompositionMode(op == RasterOp::Xor ? QPainter::RasterOp_SourceXorDestination
                                                    : QPainter::CompositionMode_SourceOver);
  m_painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  // The source part is scaled when its size differs from the destination, and smooth then chooses
  // between interpolated and nearest pixels.
  m_painter->drawImage(ToQRect(dest), wrapped, ToQRect(source));
  m_painter->setCompositionMode(mode);
}

}  // namespace kv
