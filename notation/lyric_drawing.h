// The lyric pass of a staff: the verses of the chord texts ("vrte" +22
// handle into the staff's string pool), drawn after every other object of
// the staff. Each text line is one verse; it starts with the mark 0x04 and
// a format byte (low nibble 0xD word end, 0xE hyphen follows, 0xF extender;
// bit 0x10 starts the syllable 5 left of the chord). The stored compact form
// uses the single bytes 1, 2 and 3 for the marks 0xD, 0xE and 0xF.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notation/staff_draw_context.h"
#include "notation/staff_drawing.h"
#include "notation/text_blocks.h"
#include "platform/core/painter.h"

class TextStyleEntry;

struct LyricLine {
  uint8_t format = 0x0D;
  std::string text;
};

/// The verses of a chord text (at most four); text before the first mark is
/// a line of format 0x0D.
std::vector<LyricLine> SplitLyricLines(std::string_view text);

/// A chord's text and its style; nothing when the handle names no text or
/// the text has no style.
struct LyricText {
  std::string_view text;
  const TextStyleEntry* style = nullptr;
};
using LyricTextLookup = std::function<std::optional<LyricText>(int handle)>;

/// Where the lines go: the staff block's lyric line offset (staff scale,
/// 0 for none) and the gap to the next staff of the system (staff scale,
/// 0 when there is none).
struct LyricPlacement {
  int lineOffset = 0;
  int nextStaffGap = 0;
  /// The chord (stream offset) whose syllable of each verse is drawn in the
  /// highlight colour while it sounds; -1 none.
  std::array<int, 4> highlighted{-1, -1, -1, -1};
  kv::Colour highlightColour = 0xFF00FF;
  /// The page's dots per inch: style heights are in 96-dpi pixels.
  int resolution = 96;
  /// The syllable typed in place (chord stream offset, -1 none), drawn on a
  /// grey field with its caret.
  struct Edited {
    int chord = -1;
    int verse = 0;
    text_block::EditMarks marks;
  } edited;
};

/// The largest line count of the staff's chord texts, at least 1.
int MaxLyricLines(std::span<const uint8_t> stream, const LyricTextLookup& lookup);

/// Draws the lyrics of the stream. Returns 1.
int DrawLyricPass(kv::Painter& dc, std::span<const uint8_t> stream, const CStaffDrawContext& ctx,
                  const StaffDrawSettings& settings, const LyricTextLookup& lookup, const LyricPlacement& place);
