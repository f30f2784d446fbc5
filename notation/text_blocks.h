// Text blocks ("text" records): free text on a staff in a named style.
// A block shows the first line of its text followed by one space, starting
// at its frame's top-left. Page units are the page image's pixels; a
// style's LOGFONT height is in screen pixels at 96 dots per inch, so it is
// scaled by the page's resolution / 96 (on a printer too: blocks keep their
// size relative to the staff).
//
// Layout reads the record's frame and layout word and the style; it writes
// the frame, clears the layout bit it used and may store a fitted font
// width into the style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/cp1252.h"
#include "platform/core/painter.h"

class CRatio;
class TextStyleEntry;

namespace text_block {
inline constexpr int kScreenResolution = 96;
inline constexpr uint16_t kTopIsBaselineBit = 0x1;  // the stored top is the text's baseline
inline constexpr uint16_t kKeepBottomBit = 0x2;     // keep the bottom edge and grow upward
inline constexpr kv::Colour kEditFill = 0xD0D0D0;
inline constexpr kv::Colour kSelectionFill = 0x2F2F2F;
/// A fitted font width stays within 1 .. this many times the font height.
inline constexpr int kMaxWidthFactor = 4;
/// Steps of the width fitting at most.
inline constexpr int kMaxFitSteps = 256;

/// The style's font for a page of the resolution, zoomed by ratio (none:
/// page units).
kv::FontSpec ScaleTextFont(const TextStyleEntry& style, int resolution, const CRatio* ratio);
/// A style whose name has a space as its 8th character spreads its text
/// over the block's width.
bool IsSpacedStyle(const TextStyleEntry& style);
/// The first line of a formatted or stored text, without its mark.
std::string FirstLine(std::string_view text);
/// The text a block shows, as UTF-8 for the painter (the score keeps
/// Windows-1252): its first line and one space.
inline std::string ShownText(std::string_view text)
{
  return kv::Cp1252ToUtf8(FirstLine(text)) + " ";
}

/// Measures the block at record (20 bytes, frame in staff units) in dc and
/// sets its frame; fits the style's width when asked. Returns true when the
/// style's width changed.
bool RelayoutRecord(kv::Painter& dc, uint8_t* record, std::string_view text, TextStyleEntry& style,
                    int resolution);

/// The state of the block being edited, for drawing.
struct EditMarks {
  int caretColumn = 2;   ///< caret offset from the line's mark
  int anchorColumn = -1; ///< selection end from the line's mark; -1 none
};

/// Draws the block's text at (x, y) (view units, top-left) in colour; with
/// edit marks the text's extent is filled first, the selection inverted and
/// the caret drawn. Returns the text's extent.
kv::Rect DrawText(kv::Painter& dc, kv::Point at, std::string_view text, const kv::FontSpec& font, kv::Colour colour,
                  const EditMarks* edit);
}  // namespace text_block
