// The mouse cursors of the score view: one for each edit mode that has a
// picture of its own (Shift-change, Zoom, Paste, Select, Delete Any, Edit
// Shape, hidden symbols), and one for each palette tool in each mode, drawn
// with the music font where the tool has a symbol. A cursor is named by its
// resource number: the tool id, plus 256 in Change mode (and for Lyric in
// Insert mode) or 512 in Delete by Group mode; the notes from the half
// down add 2048 when their stem will point down, and the notes from the
// eighth down 768, 832 or 896 for a right, middle or left beam.
//
// The cursors form a library that the program loads at start-up; without
// it the tools show the standard arrow.
#pragma once

#include <QCursor>
#include <cstdint>

class CToolPalette;

namespace tool_cursor {

inline constexpr int kShiftChange = 20604;
inline constexpr int kZoom = 20603;
inline constexpr int kPaste = 165;
inline constexpr int kSelect = 19353;
inline constexpr int kDeleteAny = 20602;
inline constexpr int kHiddenSymbols = 20607;
inline constexpr int kEditShape = 212;
inline constexpr int kChangeOffset = 256;
inline constexpr int kDeleteGroupOffset = 512;
inline constexpr int kStemDownOffset = 2048;
inline constexpr int kRightBeamOffset = 768;
inline constexpr int kMiddleBeamOffset = 832;
inline constexpr int kLeftBeamOffset = 896;

/// The resource number of the cursor for the mode word and the tool; 0 for
/// the standard arrow (also for a tool cursor while the library is not
/// loaded).
int CursorIdFor(uint32_t modeWord, int tool, const CToolPalette& palette);
/// The cursor of a resource number (cached); the arrow for 0 or an unknown
/// number.
QCursor CursorFor(int id);

/// The library of tool cursors: loaded at start-up, freed at exit.
bool LoadLibrary();
void FreeLibrary();
bool LibraryLoaded();

}  // namespace tool_cursor
