// Articulations, ornaments, the fermata and tremolo strokes drawn around a
// stem (stem bytes 21 to 26), and the trill lines ("tril"/"tri-") and
// hairpins ("dyna"/"dyn-") laid out in staff scale and drawn in view scale.
//
// Two-bit placement fields of the stem: 2 above, 3 below, else none.
// Byte 21: staccato (bits 7-6), tenuto (5-4), accent (3-2), soft accent
// (1-0); byte 22 mordent, 23 inverted mordent, 24 turn (bits 7-6, with a
// small accidental in bits 1-3); byte 25 bits 1-0 the fermata; byte 26
// bits 0-2 the tremolo strokes.
#pragma once

#include <cstdint>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

namespace marking {
inline constexpr uint32_t kTrillTag = 0x6C697274;    // "tril"
inline constexpr uint32_t kHairpinTag = 0x616E7964;  // "dyna"
inline constexpr int kLength = 20;
inline constexpr int kId = 16;    // int16: the pair's group id
inline constexpr int kKind = 18;  // byte: trill kind, or 1 crescendo / 2 decrescendo
}  // namespace marking

/// Draws the marks of the stem at stemOffset in the text colour set; xs is
/// the stem line's view x (0 for a rest), (dx, dy) an extra offset. 1.
int DrawStemArticulations(kv::Painter& dc, std::span<const uint8_t> stream, int stemOffset, int xs,
                          const CStaffDrawContext& ctx, int dx, int dy);

/// The trill's glyph for its kind byte: 70, 71, 72 or 73.
int TrillGlyph(int kind);
/// Places the trill at offset: a zero-sized rectangle becomes the glyph
/// centred there, a narrow one the glyph's size, a wide one the glyph's
/// height at its bottom; then it is lifted a space above the staff and a
/// space above every stem it meets. The partner at partnerOffset (when it
/// is a "tri-") gets the same rectangle. The trill's offset, -1 when there
/// is no trill there.
int RelayoutTrillRecord(std::span<uint8_t> stream, int offset, int partnerOffset, const CStaffDrawContext& ctx);
/// The trill sign and its wavy line up to the rectangle's right; 1.
int DrawTrillRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
                    bool dragging);
/// The hairpin's two lines: opening to the right for kind 1, else to the
/// left; 1.
int DrawHairpinRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour,
                      bool dragging);
