// The switchboard between the palette tools and the symbol families: which
// mouse tracking a tool needs, the family a tool inserts through (by tool
// id lists and symbol catalogues, in a fixed order), the area to repaint
// after an insertion, and Delete Any, which erases the object under a point.
//
// Insertion result codes: 0 nothing, 1 one object (the edit cursor's
// current object), 2 the staff, 3 the system, 4 the whole view, -1 a tool
// id outside every list.
#pragma once

#include <cstdint>
#include <functional>

#include "score/rect16.h"

class CScoreEditor;

/// One family's insert operation: the tool id and the page rectangle of the
/// click or drag (families that take a point read its left and top); an
/// insertion result code.
using SymbolInsertFn = std::function<int(CScoreEditor& editor, int toolId, const RECT& area)>;

/// The families in the order the dispatch tries them. A family left empty
/// is not built yet: its tools insert nothing (0).
struct SymbolFamilies {
  SymbolInsertFn cluster;  // tool 16409, and every tool in Shift-change mode
  SymbolInsertFn clef;
  SymbolInsertFn barline;
  SymbolInsertFn ending;
  SymbolInsertFn repeatMark;
  SymbolInsertFn noteOrRest;
  SymbolInsertFn timeSignature;
  SymbolInsertFn keySignature;
  SymbolInsertFn articulation;
  SymbolInsertFn accidental;
  SymbolInsertFn tie;
  SymbolInsertFn tempoWord;
  SymbolInsertFn tuplet;
  SymbolInsertFn hairpin;
  SymbolInsertFn slur;
  SymbolInsertFn trill;
  SymbolInsertFn textBlock;
  SymbolInsertFn lyric;
  SymbolInsertFn guitarChord;
  SymbolInsertFn pedal;
  SymbolInsertFn staffMark;
  SymbolInsertFn lineMark;
  SymbolInsertFn dynamics;
  SymbolInsertFn tempoMarking;
  SymbolInsertFn relayout;  // no tool: the object at the point is laid out again
};

/// Every symbol family of the palettes.
SymbolFamilies BuiltSymbolFamilies();

/// The tracking mode of a mouse press with the tool: 0, 3, 9 (line drag),
/// 15 (span drag), 17 or 32, by the palette mode word and the right button.
int ToolMouseMode(CScoreEditor& editor, int toolId);
/// The dispatcher: Delete Any erases, else the first family whose list
/// holds the tool inserts. An insertion result code.
int InsertSymbol(CScoreEditor& editor, const SymbolFamilies& families, int toolId, const RECT& area);
/// InsertSymbol, then area becomes the page area to repaint (empty for the
/// whole view); 1 when something must be repainted, else 0.
int InsertAtRect(CScoreEditor& editor, const SymbolFamilies& families, int toolId, RECT& area);
/// A click without a tool: the object under the page point on row 0's
/// staff (a chord by any of its records, a clef, signature, tuplet,
/// barline, repeat mark, tempo word or dynamics mark) is laid out again;
/// 4 when one was, else 0; -1 when the left button is no longer down (the
/// hit still becomes the edit cursor's chord, stem and note).
int RelayoutObjectAt(CScoreEditor& editor, int x, int y);
/// Delete Any at a page point: line marks and pedal lines go whole, staff
/// marks, guitar chords and text blocks alone (each in a staff undo step),
/// anything else through the store's eraser. 0 nothing, 2 the staff, 4 the
/// whole view.
int EraseAt(CScoreEditor& editor, int x, int y);
