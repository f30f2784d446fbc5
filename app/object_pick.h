// Ctrl+click on a symbol of the score: the palette tool that makes that
// symbol becomes the current tool (a dotted quarter's stem gives Note 1/4
// and Dot, a 3/4 signature its time signature tool, a chord's staccato
// the Staccato modifier), and the palettes go to Insert mode unless they
// are in Change mode.
#pragma once

class CScoreEditor;
class CToolPalette;

/// Picks the tool of the record under the page point on the edit cursor's
/// staff (row 0); false, changing nothing, when nothing is hit or the
/// record has no tool.
bool PickToolFromObject(CScoreEditor& editor, CToolPalette& palette, int x, int y);
