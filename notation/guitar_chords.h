// Guitar chord symbols ("guch", 72 bytes: the record head and a chord of
// score/guitar_chord_record.h) and pedal lines ("pedd" head, "ped^" split
// points and end): their layout in staff scale and their drawing in view
// scale.
//
// A chord symbol's box is seven line spaces wide, from eight spaces above
// the top line to one above it. It is drawn shrunk to `scale` percent
// towards its bottom-left corner: the label over the fretboard diagram
// (display flags 1 label, 2 diagram, 0x10 short minor form).
#pragma once

#include <cstdint>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"
#include "score/rect16.h"

/// The score-wide display of chord symbols (view settings bytes 102, 103).
struct GuitarChordDisplay {
  int flags = 3;
  int scale = 90;
};

/// Places the "guch" record: x is a page x (the box starts three spaces to
/// its left) unless relative. Writes the record's rectangle.
void RelayoutGuitarChordRecord(uint8_t* record, const CStaffDrawContext& ctx, int x, bool relative);

/// The rectangle shrunk to scale percent (clamped to 1..100) towards its
/// bottom-left corner; the scale used.
int GetScaledChordRect(kv::Rect& r, int scale);
/// Where the grid of a diagram goes inside r: r becomes the grid's lines
/// (left, top line, last string, last fret line), w and h the cell sizes.
/// False when the chord has fewer than 2 strings or fret lines, or r is too
/// small for a pixel per cell.
bool GetChordGridGeometry(const uint8_t* chord, kv::Rect& r, int& w, int& h);
/// The fretboard diagram of the 56-byte chord in r. A chord without a
/// drawable grid draws an empty six-string, four-fret diagram instead and
/// answers false.
bool DrawChordDiagram(kv::Painter& dc, const uint8_t* chord, const kv::Rect& r, kv::Colour lines,
                      kv::Colour markers);
/// The label centred on x with its top at y, in tenths of a point.
void DrawChordLabel(kv::Painter& dc, const uint8_t* chord, int displayFlags, int x, int y, int tenths,
                    kv::Colour colour);
/// The whole symbol in r (already in view scale): label, diagram or both.
void DrawGuitarChord(kv::Painter& dc, const uint8_t* chord, kv::Rect r, kv::Colour colour,
                     const GuitarChordDisplay& display);
/// A "guch" record of the staff in its view rectangle; 1.
int DrawGuitarChordRecord(kv::Painter& dc, const CStaffDrawContext& ctx, const uint8_t* record, kv::Colour colour,
                          const GuitarChordDisplay& display);

/// Pedal line styles (the head's style byte).
inline constexpr uint8_t kPedalBracketStyle = 16;  // bracket with change notches
inline constexpr uint8_t kPedalWedgeStyle = 32;    // down, diagonal up, down

/// The pedal line whose head is at headOffset of the staff stream: style 16
/// a bracket with a notch at every split point, style 32 a down stroke, a
/// diagonal up and a down stroke. 1 when a line was drawn, else 0.
int DrawPedalRecord(kv::Painter& dc, const CStaffDrawContext& ctx, std::span<const uint8_t> stream, int headOffset,
                    kv::Colour colour);
