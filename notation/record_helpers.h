// Helpers on object records that layout, drawing, selection and dragging
// share. Each takes the address of a record in a staff's object stream (see
// score/staff_stream.h for the record head: tag, length, flags at +5, x
// anchor offset at +6, Rect16 at +8 relative to the staff origin).
//
// Continuation records (fourth tag character '~' or '^') have no rectangle:
// the setters leave them alone, since their bytes 8 to 15 hold kind data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "notation/glyph_painter.h"
#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"
#include "score/rect16.h"

/// Note byte 13: the distance from the stem's x to the left edge of the
/// note's accidental (low byte), written by the note-group layout.
inline constexpr size_t kNoteAccidentalX = 13;
/// Stem bytes 21 to 25: articulations, ornaments and (bits 1-0 of 25) the fermata.
inline constexpr size_t kStemFirstMarkByte = 21;
inline constexpr size_t kStemFermataByte = 25;

/// Set or clear the selected (bit 0) or hidden (bit 1) flag; the previous value.
int SetRecordSelected(uint8_t* record, bool on);
int SetRecordHidden(uint8_t* record, bool on);
bool IsRecordHidden(const uint8_t* record);
bool IsRecordSelected(const uint8_t* record);
bool IsContinuationRecord(const uint8_t* record);

void SetRecordPoint(uint8_t* record, int x, int y, int originX, int originY, int anchor);
void SetRecordRect(uint8_t* record, const RECT& r, int originX, int originY, int anchor);
void SetRecordSize(uint8_t* record, int w, int h);
void SetRecordBounds(uint8_t* record, int left, int top, int right, int bottom);
void SetRecordOriginSize(uint8_t* record, int left, int top, int w, int h);
void SetRecordRectAndStyle(uint8_t* record, const RECT& r, int highBits);
/// The record's rectangle widened to a RECT (empty for continuations); its width.
int ShortRectToRect(const uint8_t* record, RECT& out);
/// The record's rectangle as a RECT (empty for continuations).
RECT RecordRect(const uint8_t* record);
int16_t RecordAnchorOffset(const uint8_t* record);
void SetRecordAnchorOffset(uint8_t* record, int anchor);

/// The record's view rectangle with the view origin; returns the anchor
/// offset in view scale, 0 for a continuation or an empty rectangle.
int GetObjectScreenRect(const uint8_t* record, RECT& out, const CStaffDrawContext& ctx);
/// left + anchor offset (scaled when ctx has a ratio), then the stem side.
int GetRecordAnchorX(const uint8_t* record, int w, const CStaffDrawContext* ctx);
/// x + w for an up stem (byte 18 bit 3), else x.
int AddStemSideOffset(const uint8_t* stem, int x, int w);

/// Staff scale, relative to the staff origin.
kv::Point GetNoteHeadCentre(const uint8_t* note, const uint8_t* stem, const CStaffDrawContext& ctx);
/// r.left set by the caller; places the head vertically by its step and
/// horizontally by its side bit.
void PlaceNoteHeadRect(const uint8_t* note, RECT& r, int code, const CStaffDrawContext& ctx);
/// View scale: draws the code at the note's step; out receives its box.
void DrawNoteGlyphAtStep(const uint8_t* note, kv::Painter& dc, const CStaffDrawContext& ctx, int code, int x,
                         RECT& out, int dx, int dy);
void DrawLedgerLine(kv::Painter& dc, const CStaffDrawContext& ctx, const RECT& head, int step, kv::Colour colour,
                    int dx, int dy);

/// True unless the tuplet's counts are 2:3, 3:2, 4:3, 5:4 or 6:4.
bool IsUncommonTupletRatio(const uint8_t* tuplet);
/// Exchanges the first bytes at p with the second bytes that follow them,
/// in place; false (nothing moved) when either length is not positive.
bool SwapAdjacentBlocks(uint8_t* p, int first, int second);
