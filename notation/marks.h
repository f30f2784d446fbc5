// Line marks, staff marks and tempo markings: their layout in staff scale
// and their drawing in view scale.
//
// Line marks ("all8" ottava, "ritt", "acct" accelerando and decelerando,
// "cres"): a head record whose value word (+20) is the catalogue subtype and
// a '^' continuation; the head's rectangle spans the marked notes. Staff
// marks ("bowg", "brth", "pedl", "fing"): one record whose kind byte (+16)
// is the subtype. Tempo markings ("temk"): beat value at +16, BPM at +18.
//
// The editor's operations (insertion with undo, object frames, visibility
// and colour rules) call these with the record, the staff's draw context
// and the colours and modes they have worked out.
#pragma once

#include <cstdint>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"
#include "score/rect16.h"

/// Writes the head's vertical place: 7 to 9 line spaces below the staff top,
/// or 5 to 3 above it when drag is a rectangle dragged downwards (top above
/// bottom). 0, or -1 when the record is not a line mark head.
int RelayoutLineMarkRecord(uint8_t* head, const CStaffDrawContext& ctx, const RECT* drag);
/// Sizes a staff mark from its symbol, anchored at its middle; 0, or -1 when
/// the tag and kind byte have no catalogue entry.
int RelayoutStaffMarkRecord(uint8_t* record, const CStaffDrawContext& ctx);
/// Places a tempo marking three line spaces high above the staff from x: a
/// page x (moved left by four spaces) unless staffRelative. Given the
/// stream of a system's first staff (the one showing measure numbers), a
/// mark over a measure number (moved by the score's measureOffset) stands
/// above it.
// Whether a tempo mark stands at the height layout gives it (lifted over a
// measure number or not), rather than where the user dragged it.
bool TempoMarkStandsWhereLaidOut(const uint8_t* record, const CStaffDrawContext& ctx);
void RelayoutTempoMarkingRecord(uint8_t* record, const CStaffDrawContext& ctx, int x, bool staffRelative,
                                std::span<const uint8_t> firstStaff = {}, int measureOffset = 0);

/// The colours a mark is drawn in.
struct MarkColours {
  kv::Colour object = 0;    ///< the object colour of the colour rules
  kv::Colour standard = 0;  ///< the default object colour (view colour 3)
  kv::Colour hidden = 0;    ///< the colour of hidden symbols (view colour 14)
};

/// What the view shows.
struct MarkDrawMode {
  bool printing = false;
  bool hiddenSymbols = false;  ///< hidden-symbol mode (mode bit 16)
  bool editShape = false;      ///< Edit Shape mode
};

/// Draws a line mark's symbol and, for ottava always and for the others on
/// screen in hidden-symbol or Edit Shape mode, its dashed line. partCount is
/// the number of records of its group: only a head with its one
/// continuation is drawn. 1 when drawn or outside the clip, else 0.
int DrawLineMarkRecord(kv::Painter& dc, const CStaffDrawContext& ctx, const uint8_t* head, int partCount,
                       const MarkColours& colours, const MarkDrawMode& mode);
/// Draws a staff mark's symbol at its top-left; 1 when it has a catalogue entry.
int DrawStaffMarkRecord(kv::Painter& dc, const CStaffDrawContext& ctx, const uint8_t* record, kv::Colour colour);
/// Draws a tempo marking (note, dots and " = bpm") into its view rectangle;
/// 1 when drawn or outside the clip.
int DrawTempoMarkingRecord(kv::Painter& dc, const CStaffDrawContext& ctx, uint8_t* record, kv::Colour colour);

/// The voice lines of a note drawn on a neighbouring staff: from its stem to
/// the earlier and the later stem of its voice (view rectangles with the
/// origin; null when there is none). direction is -1 for a head drawn on
/// the staff below (the lines run up), +1 for the staff above. A line is
/// drawn only when it runs that way, lineUnit times, one pixel apart.
void DrawVoiceLines(kv::Painter& dc, const RECT& stem, const RECT* earlier, const RECT* later, int direction,
                    int halfSpace, int lineUnit, kv::Colour colour, bool solid);

/// True when the record's view rectangle (with origin) meets the painter's clip.
bool IsVisibleInClip(const kv::Painter& dc, const RECT& viewRect);
