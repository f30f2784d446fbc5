// Clefs ("clef"), key signatures ("kysg") and time signatures ("tmsg"):
// the palette tool tables, the layout of each record's rectangle from the
// glyph tables (staff scale) and the drawing (view scale).
//
// Records (see score/signatures.h for how the store keeps them):
//   "clef" byte 16: clef code 1..10, bit 7 set for a clef change.
//   "kysg" word 16: insertion x; byte 18: kind of the key before, byte 19:
//          cancelling naturals, byte 20: kind (16 sharps, else flats),
//          byte 21: accidentals, byte 22: clef code in force.
//   "tmsg" word 16: insertion x; byte 18: numerator (0: a symbol), byte 19:
//          denominator.
// Layout writes only rectangles and the anchor offset; drawing reads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "platform/core/painter.h"

class ScoreSessionCore;
struct ScoreBuffer;

namespace signature {

inline constexpr uint32_t kClefTag = kv::FourCC("clef");
inline constexpr uint32_t kKeyTag = kv::FourCC("kysg");
inline constexpr uint32_t kTimeTag = kv::FourCC("tmsg");

inline constexpr int kClefCode = 16;
inline constexpr uint8_t kClefChangeBit = 0x80;
inline constexpr int kInsertX = 16;  // kysg, tmsg: i16 insertion x, staff-relative
inline constexpr int kKeyPrevKind = 18;
inline constexpr int kKeyNaturals = 19;
inline constexpr int kKeyKind = 20;
inline constexpr int kKeyCount = 21;
inline constexpr int kKeyClef = 22;
inline constexpr int kKeyLength = 24;
inline constexpr int kTimeNumerator = 18;
inline constexpr int kTimeDenominator = 19;
inline constexpr int kTimeLength = 20;
inline constexpr int kClefLength = 18;

inline constexpr uint8_t kSharps = 16;
inline constexpr uint8_t kFlats = 1;

inline constexpr int kSharpGlyph = 31;
inline constexpr int kFlatGlyph = 35;
inline constexpr int kNaturalGlyph = 39;
inline constexpr int kCommonTimeGlyph = 41;
inline constexpr int kCutTimeGlyph = 42;
inline constexpr int kSmallEightGlyph = 86;
inline constexpr int kToolTimeFromDialog = 16497;

/// The glyph of a clef byte and the top of the glyph below the staff top in
/// percent of the staff height. A byte not in the table is read as clef 1.
struct ClefGlyph {
  int glyph;
  int topPercent;
};
ClefGlyph LookupClefGlyph(uint8_t clefByte);

/// Palette tools.
struct ClefTool {
  int toolId;
  const char* tip;
  int code;
  int glyph;
};
std::optional<ClefTool> FindClefTool(int toolId);
struct KeyTool {
  int kind;
  int count;
};
std::optional<KeyTool> FindKeyTool(int toolId);
struct TimeTool {
  int numerator;
  int denominator;
};
/// Tool 16497 answers with the parameter dialog's last values.
std::optional<TimeTool> FindTimeTool(int toolId, TimeTool dialogValues = {4, 4});


}  // namespace signature

// Layout in staff scale on a stream; each returns the offset, -1 when the
// record at offset is not of its tag or x is outside.
/// The clef's glyph box at x with its top by the clef table.
int RelayoutClefRecord(std::span<uint8_t> stream, int offset, int x, const CStaffDrawContext& ctx);
/// The naturals and the accidentals side by side from x.
int ComputeKeySignatureRecordRect(std::span<uint8_t> stream, int offset, int x, const CStaffDrawContext& ctx);
/// The common-time glyph's width from x, the staff's height.
int ComputeTimeSignatureRecordRect(std::span<uint8_t> stream, int offset, int x,
                                   const CStaffDrawContext& ctx);

// Drawing in view scale; each returns 1 (also when outside the clip).
int DrawClefRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx, kv::Colour colour);
int DrawKeySignatureRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                           kv::Colour colour);
int DrawTimeSignatureRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                            kv::Colour colour);

// The same layout on the staff a cursor row is on.
int RelayoutClefOnRow(ScoreSessionCore& context, int row, int offset, int x);
int ComputeKeySignatureRectOnRow(ScoreSessionCore& context, int row, int offset, int x);
int ComputeTimeSignatureRectOnRow(ScoreSessionCore& context, int row, int offset, int x);
/// Lays out, on every staff of row 0's system, the first record of the tag
/// ("kysg" or "tmsg") with the same insertion x as the one at offset of row
/// 0's staff, at that record's left. The number laid out; -1 when offset
/// holds no such record.
int RelayoutSignatureColumn(ScoreSessionCore& context, int offset, uint32_t tag);
