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
constexpr int kStaffSpace = 6;  // the music em is four spaces
constexpr int kCanvas = 16 * kStaffSpace;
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

QIcon PaletteToolIcon(int toolId)
{
  const int code = ToolSymbolCode(toolId);
  // Without the music font a glyph would come out as the missing-glyph box.
  if (code < 0 || !notation::FindSmuflForm(code) || kv::MusicFontFamily().isEmpty())
    return {};
  QImage canvas(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    CStaffDrawContext context;
    context.m_nHeight = context.m_nViewHeight = 4 * kStaffSpace;
    context.m_nSpacing = context.m_nViewSpacing = kStaffSpace;
    kv::QtPainter dc(&canvas);
    SelectMusicFont(dc, kStaffSpace);
    const CGlyphPainter glyphs(context);
    glyphs.DrawSymbolCentred(dc, kCanvas / 2, kCanvas / 2, code);
    // A note from the half down has an up stem, and its flag at the top.
    const auto note = NoteToolFor(toolId);
    if (note && note->valueCode >= 3 && toolId < kFirstRestTool) {
      const kv::Size head = glyphs.MeasureSymbolSize(dc, code);
      const int right = kCanvas / 2 - (head.cx + 1) / 2 + head.cx;
      const int top = kCanvas / 2 - 7 * kStaffSpace / 2;
      dc.FillRect({right - 1, top, right, kCanvas / 2}, kv::Rgb(0, 0, 0));
      const int flag = NoteGlyphsFor(note->valueCode, false).flag;
      if (flag >= 0)
        glyphs.DrawSymbol(dc, right - 1, top, flag);
    }
  }
  const QRect ink = InkBox(canvas);
  if (ink.isEmpty())
    return {};
  // Tall symbols (clefs) shrink to the button; small ones keep their size.
  QImage symbol = canvas.copy(ink);
  if (symbol.width() > kIconSize - 2 || symbol.height() > kIconSize - 2)
    symbol = symbol.scaled(kIconSize - 2, kIconSize - 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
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
    const QIcon icon = PaletteToolIcon(kv::CommandIdOf(action));
    if (!icon.isNull())
      action->setIcon(icon);
  }
}
