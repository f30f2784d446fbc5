// Palette buttons drawn with the music font: each tool's symbol is rendered
// once into an icon; a tool whose symbol has no music glyph keeps its text.
#pragma once

#include <QIcon>

class QToolBar;

/// The icon of a palette tool; null when the tool has no music glyph or the
/// music font draws nothing for it.
QIcon PaletteToolIcon(int toolId);
/// Gives every button of a palette its tool's icon (and shows icons only).
void SetPaletteIcons(QToolBar* palette);
