// The room the part labels of a system need left of its staves: measured
// with the labels' font (font 7, 25 page units on a part's first system,
// 18 on the others) on a painter at page scale.
//
// Reads: cursor row `row` (its part, page, system and staff list), the
// score's staff types and instrument names. Writes nothing.
#pragma once

#include "platform/core/painter.h"

struct ScoreBuffer;

/// The widest label of the row's system: full names cut to 16 characters on
/// the part's first system (page 0, system 0), else short names cut to
/// `shortCut` characters. 0 without a staff list or a font.
int MeasurePartNameWidth(ScoreBuffer* score, int row, kv::Painter& dc, int shortCut = 3);

/// The left indent (page units, at least 0) the labels of the row's system
/// need; 0 when the part shows no labels (bit 3 of its first flag byte).
int ComputeLabelIndent(ScoreBuffer* score, int row, kv::Painter& dc);
