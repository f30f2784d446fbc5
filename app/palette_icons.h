// Palette buttons drawn with the music font: each tool's symbol is rendered
// once into an icon; a tool whose symbol has no music glyph keeps its text.
#pragma once

#include <QIcon>
#include <QImage>

class QToolBar;

/// The beam stub drawn on a beamed note tool's symbol.
enum class ToolBeam { None, Right, Middle, Left };

/// How a tool's symbol is drawn: the staff space in pixels, and for the notes
/// from the half down the stem direction and the beam side.
struct ToolSymbolForm {
  int space = 6;
  bool stemDown = false;
  ToolBeam beam = ToolBeam::None;
};

/// The tool's symbol from the music font, cut to its ink; a null image when
/// the tool has none or the music font is missing. Notes from the half down
/// get their stem (down on the left, or up on the right) and flag, or a beam
/// stub on the beamed side.
QImage ToolSymbolImage(int toolId, const ToolSymbolForm& form);

/// The icon of a palette tool; null when the tool has no music glyph or the
/// music font draws nothing for it.
QIcon PaletteToolIcon(int toolId);
/// Gives every button of a palette its tool's icon (and shows icons only).
void SetPaletteIcons(QToolBar* palette);
