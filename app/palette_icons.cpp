/*
 * Renders a tool's music glyph off screen and makes a button icon of it. SetPaletteIcons takes the
 * tool number from each action, PaletteToolIcon fits the symbol into a fixed square, and
 * ToolSymbolImage draws it, adding stems, flags or beams to notes. A null image passes up as a
 * null icon, and that action keeps what it had.
 */
#include "app/palette_icons.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QToolBar>

#include "notation/glyph_painter.h"
#include "notation/glyph_tables.h"
#include "notation/note_glyph_tables.h"
#include "notation/symbol_catalogue.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/qt_painter.h"

namespace {

constexpr int kIconSize = 24;
constexpr int kFirstRestTool = 16422;

// The box of the non-transparent pixels; empty when there are none.
QRect InkBox(const QImage& image)
{
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0)
        box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

QImage ToolSymbolImage(int toolId, const ToolSymbolForm& form)
{
  const int code = ToolSymbolCode(toolId);
  // Without the music font a glyph would come out as the missing-glyph box.
  if (code < 0 || !notation::FindSmuflForm(code) || kv::MusicFontFamily().isEmpty())
    return {};
  const int space = form.space;
  // With the default space of 6 the canvas is 96 pixels square, leaving room around the centred
  // glyph for stem and flag.
  const int canvasSize = 16 * space;  // the music em is four spaces
  QImage canvas(canvasSize, canvasSize, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    CStaffDrawContext context;
    context.m_nHeight = context.m_nViewHeight = 4 * space;
    context.m_nSpacing = context.m_nViewSpacing = space;
    // The painter lives only in this block, so it is gone before the canvas is scanned and copied.
    kv::QtPainter dc(&canvas);
    SelectMusicFont(dc, space);
    const CGlyphPainter glyphs(context);
    const int mid = canvasSize / 2;
    glyphs.DrawSymbolCentred(dc, mid, mid, code);
    const auto note = NoteToolFor(toolId);
    if (note && note->valueCode >= 3 && toolId < kFirstRestTool) {
      const kv::Size head = glyphs.MeasureSymbolSize(dc, code);
      // Repeats the centring with the odd pixel to the left: a head 9 wide starts 5 left of the
      // middle.
      const int left = mid - (head.cx + 1) / 2;
      const int length = 7 * space / 2;
      const int x = form.stemDown ? left + 1 : left + head.cx;  // the stem's right edge
      const int end = form.stemDown ? mid + length : mid - length;
      // The stem is one pixel wide. An up stem ends above the middle, at a smaller y, so min and
      // max put the edges in order.
      dc.FillRect({x - 1, std::min(mid, end), x, std::max(mid, end)}, kv::Rgb(0, 0, 0));
      const int upFlag = NoteGlyphsFor(note->valueCode, false).flag;
      if (form.beam != ToolBeam::None) {
        // A beam stub at the stem's end, to the side the beam goes on.
        const int reach = 2 * space;
        const int from = form.beam == ToolBeam::Left ? x - reach : x - 1;
        // With a space of 6, Right spans x - 1 to x + 12, Left x - 12 to x, and Middle x - 12 to x
        // + 12.
        const int to = form.beam == ToolBeam::Right ? x + reach : form.beam == ToolBeam::Left ? x : x + reach;
        const int top = form.stemDown ? end - space / 2 : end;
        const int from2 = form.beam == ToolBeam::Middle ? x - reach : from;
        dc.FillRect({from2, top, to, top + space / 2 + 1}, kv::Rgb(0, 0, 0));
      } else if (upFlag >= 0) {
        glyphs.DrawSymbol(dc, x - 1, end, form.stemDown ? DownFlagGlyph(upFlag, false) : upFlag);
      }
    }
  }
  const QRect ink = InkBox(canvas);
  if (ink.isEmpty())
    return {};
  return canvas.copy(ink);
}

QIcon PaletteToolIcon(int toolId)
{
  QImage symbol = ToolSymbolImage(toolId, ToolSymbolForm{});
  if (symbol.isNull())
    return {};
  // Tall symbols (clefs) shrink to the button; small ones keep their size.
  if (symbol.width() > kIconSize - 2 || symbol.height() > kIconSize - 2)
    symbol = symbol.scaled(kIconSize - 2, kIconSize - 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // The limit of 22 leaves a pixel free on each side; a 30 by 44 symbol arrives here as 15 by 22.
  QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.drawImage((kIconSize - symbol.width()) / 2, (kIconSize - symbol.height()) / 2, symbol);
  painter.end();
  return QIcon(QPixmap::fromImage(icon));
}

void SetPaletteIcons(QToolBar* palette)
{
  palette->setToolButtonStyle(Qt::ToolButtonIconOnly);
  palette->setIconSize({kIconSize, kIconSize});
  for (QAction* action : palette->actions()) {
    if (action->isSeparator())
      continue;
    // The action's command number serves as the tool number.
    const QIcon icon = PaletteToolIcon(kv::CommandIdOf(action));
    if (!icon.isNull())
      action->setIcon(icon);
  }
}
