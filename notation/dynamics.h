// Tempo words ("temp": Lento to Prestissimo) and dynamics marks ("dyns":
// pppp to ffff, sf, sfz, crescendo and decrescendo): one record each whose
// byte 16 names the symbol, sized from the symbol's table size (staff
// scale) and drawn at its top-left (view scale). The accents sf and sfz sit
// beside the stem they mark.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "notation/staff_draw_context.h"
#include "platform/core/bytes.h"
#include "platform/core/painter.h"

namespace words {

inline constexpr uint32_t kTempoTag = kv::FourCC("temp");
inline constexpr uint32_t kDynamicsTag = kv::FourCC("dyns");
inline constexpr int kLength = 18;
inline constexpr int kValue = 16;
inline constexpr int kFirstTempoTool = 16518;
inline constexpr int kLastTempoTool = 16525;
inline constexpr int kSf = 11;
inline constexpr int kSfz = 12;

/// The tempo word a tool inserts (1 to 8); nothing for other tools.
std::optional<int> TempoValueOfTool(int toolId);
/// The symbol of a tempo word; values outside 1 to 8 draw as "Lento".
int TempoWordCode(int value);
/// The symbol of a dynamics subtype; nothing for a subtype outside the catalogue.
std::optional<int> DynamicsCode(int subtype);

}  // namespace words

/// Sizes a tempo word from its left and top; 0, or -1 for another record.
int RelayoutTempoWordRecord(uint8_t* record, const CStaffDrawContext& ctx);
/// Sizes a dynamics mark; sf and sfz then move beside the first stem of the
/// stream that their box meets (below its foot when their middle is at or
/// below the stem's, else above its head), clear of the staff. 0, or -1 for
/// another record or a subtype outside the catalogue (the box is kept).
int RelayoutDynamicsRecord(std::span<uint8_t> stream, int offset, const CStaffDrawContext& ctx);

/// Draw the word or mark at its top-left with text font 1 at a line space. 1.
int DrawTempoWordRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                        kv::Colour colour);
int DrawDynamicsRecord(kv::Painter& dc, const uint8_t* record, const CStaffDrawContext& ctx,
                       kv::Colour colour);
