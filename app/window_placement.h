// Window rectangles and control-bar layouts kept in the settings store.
#pragma once

#include <QRect>
#include <cstdint>

class QMainWindow;
class QWidget;

/// The part of the screen windows may use.
QRect GetDesktopWorkArea();

/// rect moved (never resized) so that it lies inside area as far as its
/// size allows, its top-left kept inside.
QRect MovedInside(QRect rect, const QRect& area);

/// Moves and if need be shrinks a top-level window, frame included, into
/// the available area of its screen. Maximised, full-screen and minimised
/// windows are left alone.
void FitWindowToScreen(QWidget* window);
/// Places the whole window, its title bar and frame included, on frame
/// (screen coordinates).
void PlaceWindowFrame(QWidget* window, const QRect& frame);
/// From now on every top-level window and dialog is fitted to its screen
/// when it is shown, and again once the window manager has framed it.
void FitWindowsToScreenWhenShown();

/// Places window at the rectangle stored under descriptor id, inside the
/// work area. False, with the window left alone, when nothing is stored or
/// the stored rectangle lies wholly outside the work area.
bool RestoreWindowRect(uint32_t id, QWidget* window);
/// Stores the window's rectangle unless it is maximised or minimised
/// (then false).
bool SaveWindowRect(uint32_t id, QWidget* window);

/// The frame's bar layout in the section named by string id.
bool LoadBarStateById(uint32_t id, QMainWindow* frame);
bool SaveBarStateById(uint32_t id, QMainWindow* frame);
/// The same with the layout bytes themselves.
bool LoadBarState(uint32_t id, QByteArray& state);
bool SaveBarState(uint32_t id, const QByteArray& state);
