// Pictures of the main window's tool-bar buttons: the desktop's icon theme
// for the common commands (freedesktop names), a picture drawn here where
// the theme has none, and music-font glyphs for the music tools. A button
// with a picture shows only the picture, with its word as the tool tip.
#pragma once

#include <QIcon>

class QToolBar;

/// The picture of a tool-bar command; null when it has none.
QIcon BarCommandIcon(int commandId);
/// The icon-theme name of a common command; null when it has none.
const char* BarCommandThemeName(int commandId);
/// Gives every button of bar its picture and shows pictures only; a button
/// without one (the voice button) gets its picture from its bar.
void SetBarIcons(QToolBar* bar);
