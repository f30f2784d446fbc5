/*
 * Measures and draws music symbols by code. A symbol has a SMuFL form of one or more glyphs, a
 * plain text, or both, and the form wins when drawing. Sizes come from two sources: the Glyph
 * functions take percentages from tables and need no painter, while the Measure functions ask the
 * painter for real ink. DrawSymbol uses the measured ink to put the symbol's visible top-left
 * corner at the requested point. The last measurement is kept in the shared Notation() state.
 */
#include "notation/glyph_painter.h"

#include <algorithm>
#include <cctype>

#include "notation/glyph_tables.h"
#include "notation/text_font_selector.h"

using notation::FindGlyphMetrics;
using notation::FindSmuflForm;
using notation::FindSymbolText;
using notation::SmuflForm;

// One instance for the whole program, built on first use, so all glyph painters share its cache
// and counter.
NotationGlobals& Notation()
{
  static NotationGlobals globals;
  return globals;
}

namespace {

bool IsMusicFace(const kv::FontSpec& font)
{
  if (font.face.size() != notation::kMusicFontFace.size())
    return false;
  // Compares without regard to case. The casts matter because tolower is undefined for negative
  // char values.
  for (size_t i = 0; i < font.face.size(); ++i)
    if (std::tolower(uint8_t(font.face[i])) != std::tolower(uint8_t(notation::kMusicFontFace[i])))
      return false;
  return true;
}

kv::Rect Union(const kv::Rect& a, const kv::Rect& b)
{
  // An empty rectangle adds nothing; otherwise the initial zero rectangle would pull the origin
  // into every symbol's ink.
  if (a.IsEmpty())
    return b;
  if (b.IsEmpty())
    return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Lays out the SMuFL parts of a form at em; nothing when a glyph is missing.
std::optional<MeasuredSymbol> MeasureForm(kv::Painter& dc, const SmuflForm& form, int em)
{
  MeasuredSymbol m;
  const int n = form.Count();
  int penX = 0;
  kv::Rect below;  // ink of the part below, for a stack
  for (int i = 0; i < n; ++i) {
    // In a row every part is scaled; in a stack the lowest part keeps the full em. With em 40 and
    // 50 percent, the upper parts of a stack use 20.
    const bool scaled = form.arrangement == SmuflForm::Arrangement::Row || i > 0;
    const int partEm = scaled ? std::max(1, em * form.scalePercent / 100) : em;
    auto g = dc.MusicGlyphMetrics(form.codePoints[size_t(i)], partEm);
    if (!g)
      return std::nullopt;
    kv::Point at{};
    if (form.arrangement == SmuflForm::Arrangement::Row) {
      at = {penX, 0};
      penX += g->advance;
    } else if (i > 0) {
      // Centred above the part below, a tenth of an em apart.
      const int centre = (below.left + below.right) / 2;
      // Subtracting the glyph's own centre and bottom places its ink, not its origin. With em 40,
      // a lower part whose top is at -10 and an ink bottom of 2, the origin goes to y = -16 and
      // the ink ends at -14.
      at = {centre - (g->ink.left + g->ink.right) / 2, below.top - em / 10 - g->ink.bottom};
    }
    kv::Rect ink = kv::Offset(g->ink, at);
    m.parts[size_t(i)] = at;
    m.partEm[size_t(i)] = partEm;
    m.ink = Union(m.ink, ink);
    below = ink;
  }
  m.partCount = n;
  return m;
}

bool SameFont(const kv::FontSpec& a, const kv::FontSpec& b)
{
  return a == b;
}

}  // namespace

// A percentage of the staff height in staff scale. The metrics table takes precedence over the
// text table, and an unknown code gives 0.
int CGlyphPainter::GlyphWidth(int code) const
{
  if (!m_pContext)
    return 0;
  if (auto* g = FindGlyphMetrics(code))
    return PercentOf(g->widthPercent, m_pContext->m_nHeight);
  if (auto* t = FindSymbolText(code))
    return PercentOf(t->widthPercent, m_pContext->m_nHeight);
  return 0;
}

int CGlyphPainter::GlyphHeight(int code, int which) const
{
  if (!m_pContext)
    return 0;
  // Only 1 selects the view scale; other values give the staff scale that GlyphSize needs.
  const int base = which == 1 ? m_pContext->m_nViewHeight : m_pContext->m_nHeight;
  if (auto* g = FindGlyphMetrics(code))
    return PercentOf(g->heightPercent, base);
  if (auto* t = FindSymbolText(code))
    return PercentOf(t->heightPercent, base);
  return 0;
}

kv::Size CGlyphPainter::GlyphSize(int code) const
{
  return {GlyphWidth(code), GlyphHeight(code, 0)};
}

int CGlyphPainter::MusicEm(const kv::Painter& dc) const
{
  const kv::FontSpec& font = dc.State().font;
  // A negative font height is the em itself, so a selected music font decides the size. With other
  // fonts the em follows from the view's line spacing.
  if (IsMusicFace(font) && font.height < 0)
    return -font.height;
  return notation::MusicEmForSpacing(m_pContext ? m_pContext->m_nViewSpacing : 0);
}

bool CGlyphPainter::MeasureSymbol(kv::Painter& dc, int code) const
{
  GlyphMeasureCache& cache = Notation().measureCache;
  const int viewHeight = m_pContext ? m_pContext->m_nViewHeight : 0;
  const int em = MusicEm(dc);
  const kv::FontSpec& font = dc.State().font;
  // The cache holds a single symbol, and everything the result depends on is part of the key.
  // Anything new that affects measuring must be added here, or a stale size is returned.
  if (cache.code == code && cache.viewHeight == viewHeight && cache.musicEm == em && SameFont(cache.font, font))
    return true;
  // Counts cache misses, including those that fail below.
  ++Notation().measurements;
  const SmuflForm* form = FindSmuflForm(code);
  const notation::SymbolTextEntry* text = FindSymbolText(code);
  MeasuredSymbol measured;
  if (form) {
    // Text symbols in the music font take the em of the staff, not the text font's.
    const int formEm = text ? notation::MusicEmForSpacing(m_pContext ? m_pContext->m_nViewSpacing : 0) : em;
    auto m = formEm > 0 ? MeasureForm(dc, *form, formEm) : std::nullopt;
    if (!m) {
      // Clearing on failure keeps callers from reading the ink of an earlier symbol.
      cache.Clear();
      return false;
    }
    measured = *m;
  } else if (text) {
    kv::Size extent = dc.TextExtent(text->text);
    // Text has no ink offset, so its box starts at the origin and spans the full text extent.
    measured.ink = {0, 0, extent.cx, extent.cy};
  } else {
    cache.Clear();
    return false;
  }
  cache.code = code;
  cache.viewHeight = viewHeight;
  cache.musicEm = em;
  cache.font = font;
  cache.measured = measured;
  return true;
}

kv::Size CGlyphPainter::MeasureSymbolSize(kv::Painter& dc, int code) const
{
  if (!MeasureSymbol(dc, code))
    return {};
  const kv::Rect& ink = Notation().measureCache.measured.ink;
  return {ink.Width(), ink.Height()};
}

int CGlyphPainter::MeasureSymbolWidth(kv::Painter& dc, int code) const
{
  return MeasureSymbolSize(dc, code).cx;
}

int CGlyphPainter::MeasureSymbolHeight(kv::Painter& dc, int code) const
{
  return MeasureSymbolSize(dc, code).cy;
}

void CGlyphPainter::DrawSymbol(kv::Painter& dc, int x, int y, int code) const
{
  if (!m_pContext)
    return;
  const int viewX = m_pContext->m_nViewX;
  const int viewY = m_pContext->m_nViewY;
  const notation::SymbolTextEntry* text = FindSymbolText(code);
  const SmuflForm* form = FindSmuflForm(code);
  if (text && !form) {
    const int dx = PercentOf(text->xOffsetPercent, m_pContext->m_nViewHeight);
    const int dy = PercentOf(text->yOffsetPercent, m_pContext->m_nViewHeight);
    dc.DrawText({x + viewX - dx, y + viewY - dy}, text->text);
    return;
  }
  if (!form)
    return;
  if (!MeasureSymbol(dc, code)) {
    // Unmeasurable: the first glyph at the uncorrected point.
    dc.DrawMusicGlyph({x + viewX, y + viewY}, form->codePoints[0], std::max(1, MusicEm(dc)));
    return;
  }
  // A copy, because the cache is shared and the next measurement overwrites it.
  const MeasuredSymbol m = Notation().measureCache.measured;
  int left = x;
  int top = y;
  // Symbols with only a form skip this and take x, y as their top-left whatever the alignment.
  if (text) {
    // Placed as the text it stands for would be by the current alignment.
    const uint32_t align = dc.State().textAlign;
    if ((align & kv::kAlignHorizontalMask) == kv::kAlignCenter)
      left -= m.ink.Width() / 2;
    else if ((align & kv::kAlignHorizontalMask) == kv::kAlignRight)
      left -= m.ink.Width();
    if ((align & kv::kAlignVerticalMask) == kv::kAlignBaseline || (align & kv::kAlignVerticalMask) == kv::kAlignBottom)
      top -= m.ink.Height();
  }
  // Removes the ink's offset from the origin: with x = 100, a view origin of 0 and ink.left = -3
  // the base is 103, so the ink begins at exactly 100. Every part keeps its place relative to this
  // base.
  const kv::Point base{left + viewX - m.ink.left, top + viewY - m.ink.top};
  for (int i = 0; i < m.partCount; ++i)
    dc.DrawMusicGlyph({base.x + m.parts[size_t(i)].x, base.y + m.parts[size_t(i)].y}, form->codePoints[size_t(i)],
                      m.partEm[size_t(i)]);
}

void CGlyphPainter::DrawSymbolCentred(kv::Painter& dc, int x, int y, int code) const
{
  kv::Size size = MeasureSymbolSize(dc, code);
  // Odd sizes round towards the top-left: a width of 7 moves x = 50 to 46. A symbol that can't be
  // measured has size 0 and is drawn from the point itself.
  DrawSymbol(dc, x - (size.cx + 1) / 2, y - (size.cy + 1) / 2, code);
}

// Sets the font and its alignment together, since DrawSymbol reads both from the painter's state.
void SelectMusicFont(kv::Painter& dc, int spacing)
{
  dc.SetFont(*ProgramFontSpec(0, spacing));
  dc.SetTextAlign(ProgramFontAlign(0));
}
