// Selection by rectangle on one page of a score: the rubber band of the
// score view. Objects are marked by the selected bit of their record
// (flags byte, bit 0; a chord group through all of its records), whole
// systems by the mark bit of the system record (bit 7 of byte 0) with the
// page's systems-marked bit (bit 6 of byte 0).
//
// Every operation acts on the page the given cursor row is on, walks its
// systems and staves with that row and puts the row back. Rectangles are
// page units; records' rectangles are staff-relative and are moved by their
// staff's top-left before any test.
//
// Reads: system frames, staff frames, record rectangles. Writes: the
// selected bits of records, the mark bits of part, page and system
// records, and the editor's selection count.
#pragma once

#include <cstdint>

#include "score/rect16.h"

class CScoreEditor;

/// Clears every selection mark in the row's part (part, page and system
/// marks, selected objects) and sets the selection count to 0; 1 + the
/// number of objects unselected, and their union (page units of their own
/// pages) in area when given.
int MarkStavesOfSystem(CScoreEditor& editor, int row, RECT* area);
/// Selects every object lying wholly inside rect on every staff of the
/// row's page (a chord group as a whole); rect becomes the union of their
/// rectangles (empty when none). 1 + the number of objects selected.
int SelectObjectsInRect(CScoreEditor& editor, int row, RECT& rect);
/// Marks every system of the row's page whose frame meets rect as wholly
/// selected; rect becomes the union of their frames. 1.
int SelectSystemsInRect(CScoreEditor& editor, int row, RECT& rect);
/// Non-zero when rect meets two or more system frames of the row's page, or
/// meets one and reaches beyond its left, top and bottom edges.
int RectSpansSystems(CScoreEditor& editor, int row, const RECT& rect);
/// Tuplet records follow the selection of their stems on every staff of
/// the row's page: a tuplet's head stays selected only with its stem, a
/// further member only with its stem and its group's selected head. The
/// selection count, which counts objects, does not change. 1.
int SyncTupletSelection(CScoreEditor& editor, int row);
/// The area of the row's page that the selection covers: the frames of its
/// marked systems and the rectangles of its selected objects; empty when
/// nothing is selected there.
RECT PageSelectionArea(CScoreEditor& editor, int row);
/// 1 when the first (or last) system of the row's page is marked.
int IsEdgeSystemMarked(CScoreEditor& editor, int row, bool last);
/// The measures the selection covers in the row's part (selected objects
/// and wholly selected systems): the last in the high 16 bits, the first in
/// the low 16 bits; 0 when nothing is selected.
uint32_t GetSelectedMeasureRange(CScoreEditor& editor, int row);
