// Picking and reshaping objects with the mouse on the edit cursor's staff
// (row 0): the hit test that ranks overlapping symbols, and the Edit Shape
// drag. A press picks a curve's control point, a beam's end, a hairpin's or
// trill's handle, or a whole symbol; moves reshape or move it in place (a
// fit shift keeps it on the staff and off its neighbours); the release puts
// the record back into x order and lays out what depends on it. The whole
// drag is one undo step of the staff (of the system for a barline).
//
// Points are page units; record rectangles and curve points are relative
// to the staff's top-left.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/painter.h"
#include "score/rect16.h"

class CScoreEditor;

namespace shape_drag {

// Drag kinds: the tool id of what is dragged.
inline constexpr int kSlur = 16436;
inline constexpr int kTie = 16414;
inline constexpr int kHairpin = 16504;
inline constexpr int kTrill = 16440;
inline constexpr int kBeam = 16412;
inline constexpr int kTupletBracket = 16499;
inline constexpr int kChord = 16400;
inline constexpr int kTuplet = 16498;
inline constexpr int kClef = 16447;
inline constexpr int kTimeSignature = 16474;
inline constexpr int kKeySignature = 16482;
inline constexpr int kBarline = 16456;
inline constexpr int kRepeatMark = 16462;
inline constexpr int kDynamics = 16508;
inline constexpr int kTempoWord = 16518;
inline constexpr int kTempoMarking = 16528;
inline constexpr int kText = 16529;
inline constexpr int kGuitarChord = 16531;
inline constexpr int kMark = 16534;  // line marks, staff marks and pedal lines

// Editor drag states.
inline constexpr int kOff = 0, kArmed = 1, kWhole = 2, kHandle = 3;

}  // namespace shape_drag

/// The staff step of a point y below the staff top on a staff of height h:
/// 128 the bottom line, one step per half space upward, rounded to the
/// nearest step.
int StepFromY(int h, int y);

/// The record of the row's staff under a page point, the strongest when
/// symbols overlap (chords, stems, clefs, barlines and signatures before
/// spanning marks; among equals the later record); -1 when none. point is
/// left staff-relative.
int HitTestObject(CScoreEditor& editor, int row, kv::Point& point);

/// The x at which the slur at offset starts (its first control point, moved
/// out of the chord it lies in) and ends, staff units.
int GetSlurStartX(std::span<const uint8_t> stream, int slur, int lineSpacing);
int GetSlurEndX(std::span<const uint8_t> stream, int slur, int lineSpacing);

/// Clears the selected bit of every record of the row's staff; 1 + count.
int DeselectStaff(CScoreEditor& editor, int row, RECT* area);
/// Selects the notes a tie joins, or the chords under a slur; 1 + count.
int SelectSpannedNotes(CScoreEditor& editor, int row, int curve, RECT* area);

/// 1 when the dragged record lies inside its staff and (a chord, clef or
/// signature) clear of its neighbours; else 0 with the x shift that makes
/// it fit.
int CheckRecordFits(CScoreEditor& editor, int* shift);

/// The press of an Edit Shape drag at a page point on row 0's staff;
/// tolerance is three screen pixels in page units. Non-zero when something
/// will be dragged; area holds its page rectangle.
int OnDragPress(CScoreEditor& editor, int x, int y, RECT* area, int tolerance);
/// 1 when the move changed the score; area is the page area to repaint.
int OnDragMove(CScoreEditor& editor, int x, int y, RECT* area);
/// Ends the drag: 1 when one was under way; area is the area to repaint.
int OnDragRelease(CScoreEditor& editor, RECT* area);
/// Lays the dragged chord out at its new place and moves its group into x
/// order; 1, 0 when the dragged record is not a chord.
int FinishChordDrag(CScoreEditor& editor);
