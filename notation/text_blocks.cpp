/*
 * Text blocks are sized and painted here from the same shown string, so the measured frame and the
 * drawn text agree. Relayout scales the style's font to the page, resolves the one-time layout
 * bits, fits the font width where the style asks for it and writes the frame back to the record.
 * Drawing takes a finished font and position, and adds fill, selection and caret while a block is
 * being edited.
 */
#include "notation/text_blocks.h"

#include <algorithm>
#include <cstdlib>

#include "notation/lyric_drawing.h"
#include "notation/ratio.h"
#include "platform/core/bytes.h"
#include "score/object_records.h"
#include "score/text_style_table.h"

namespace text_block {

// Page scaling comes first, then the zoom, each in integers. A height of -16 at resolution 300
// becomes -16 * 300 / 96 = -50. A resolution of 0 or less counts as 96, and a style without a
// height gets -16.
kv::FontSpec ScaleTextFont(const TextStyleEntry& style, int resolution, const CRatio* ratio)
{
  kv::FontSpec font;
  const int dpi = resolution > 0 ? resolution : kScreenResolution;
  const int height = style.Height() ? style.Height() : -16;
  font.height = height * dpi / kScreenResolution;
  font.width = int32_t(kv::LoadI32LE(style.Bytes().data(), TextStyleEntry::kWidthOffset)) * dpi / kScreenResolution;
  if (ratio) {
    font.height = ratio->Scale(font.height);
    font.width = ratio->Scale(font.width);
  }
  // A height scaled down to nothing becomes one unit and keeps the sign it had in the style.
  if (font.height == 0)
    font.height = height < 0 ? -1 : 1;
  font.weight = style.Weight() ? style.Weight() : 400;
  font.italic = style.Italic();
  font.underline = style.Bytes()[85] != 0;
  font.face = style.FaceName();
  return font;
}

bool IsSpacedStyle(const TextStyleEntry& style)
{
  const std::string name = style.Name();
  return name.size() > 7 && name[7] == ' ';
}

std::string FirstLine(std::string_view text)
{
  const std::vector<LyricLine> lines = SplitLyricLines(text);
  return lines.empty() ? std::string() : lines.front().text;
}

namespace {

// Fits the font width so that the text's width matches the frame's: one
// pixel at a time towards the frame, until the overshoot changes sign,
// keeping the nearer of the last two. The width stays at least 1 (0 would
// mean "the face's own width") and the steps are bounded.
int FitWidth(kv::Painter& dc, kv::FontSpec font, std::string_view shown, int frameWidth)
{
  // A style without a width of its own needs a starting guess: half the average advance, so 300
  // pixels over 10 bytes starts at 15.
  if (font.width <= 0) {
    dc.SetFont(font);
    const int natural = dc.TextExtent(shown).cx;
    const int count = std::max<int>(1, int(shown.size()));
    font.width = std::max(1, natural / count / 2);
  }
  const int maxWidth = std::max(1, std::abs(font.height) * kMaxWidthFactor);
  // Each trial leaves its font selected in the painter, so the caller has to select the final one
  // again.
  auto overshoot = [&](int width) {
    font.width = width;
    dc.SetFont(font);
    return dc.TextExtent(shown).cx - frameWidth;
  };
  int width = std::clamp(font.width, 1, maxWidth);
  int e = overshoot(width);
  for (int step = 0; step < kMaxFitSteps && e != 0; ++step) {
    const int next = e > 0 ? width - 1 : width + 1;
    if (next < 1 || next > maxWidth)
      break;
    const int f = overshoot(next);
    // A sign change or an exact hit ends the walk. With an overshoot of 3 at width 12 and -1 at
    // width 11, width 11 is kept; on a tie the later width wins.
    if ((f > 0) != (e > 0) || f == 0) {
      if (std::abs(f) <= std::abs(e))
        width = next;
      break;
    }
    width = next;
    e = f;
  }
  return width;
}

}  // namespace

// The painter's font is changed and not restored, so a caller that needs its old font must save
// it.
bool RelayoutRecord(kv::Painter& dc, uint8_t* record, std::string_view text, TextStyleEntry& style, int resolution)
{
  TextRecordView view(record);
  const std::string shown = ShownText(text);
  kv::FontSpec font = ScaleTextFont(style, resolution, nullptr);
  dc.SetFont(font);
  Rect16 frame = view.Rect();
  uint16_t layout = kv::LoadU16LE(record, ConstTextRecordView::kLayout);
  bool styleChanged = false;
  // The metrics belong to the font selected above. A baseline at 200 with ascent 40 and descent 10
  // gives a frame from 160 to 210. Clearing the bit keeps the next layout from moving the block up
  // again.
  if (layout & kTopIsBaselineBit) {
    layout &= uint16_t(~kTopIsBaselineBit);
    const kv::FontMetrics metrics = dc.CurrentFontMetrics();
    const int y = frame.top;
    frame.top = int16_t(y - metrics.ascent);
    frame.bottom = int16_t(y + metrics.descent);
    // The fit has to run before the right edge is overwritten below, because the stored left and
    // right edges are its target width.
    if (IsSpacedStyle(style)) {
      // The style keeps its width at 96 dots per inch: a fitted 25 at resolution 300 is stored as
      // 8, which scales back to 25.
      const int fitted = FitWidth(dc, font, shown, frame.right - frame.left);
      // Kept at 1 or more: a width of 0 would mean the face's own width.
      const int stored = std::max(1, fitted * kScreenResolution / std::max(resolution, 1));
      const int32_t before = kv::LoadI32LE(style.Bytes().data(), TextStyleEntry::kWidthOffset);
      if (stored != before) {
        kv::StoreI32LE(style.MutableBytes().data(), TextStyleEntry::kWidthOffset, stored);
        styleChanged = true;
      }
      // The fitting left its last trial selected, which may not be the chosen width; the extent
      // below must be measured with the chosen one.
      font.width = fitted;
      dc.SetFont(font);
    }
  }
  const kv::Size size = dc.TextExtent(shown);
  // The bottom used here may be the one just derived from the baseline. Either way the frame ends
  // up one unit larger than the text in both directions.
  if (layout & kKeepBottomBit) {
    layout &= uint16_t(~kKeepBottomBit);
    frame.right = int16_t(frame.left + size.cx + 1);
    frame.top = int16_t(frame.bottom - size.cy - 1);
  } else {
    frame.right = int16_t(frame.left + size.cx + 1);
    frame.bottom = int16_t(frame.top + size.cy + 1);
  }
  frame.Store(record + 8);
  kv::StoreU16LE(record, ConstTextRecordView::kLayout, layout);
  return styleChanged;
}

kv::Rect DrawText(kv::Painter& dc, kv::Point at, std::string_view text, const kv::FontSpec& font, kv::Colour colour,
                  const EditMarks* edit)
{
  dc.Save();
  dc.SetFont(font);
  dc.SetTextAlign(kv::kAlignLeft | kv::kAlignTop);
  dc.SetBackground(0xFFFFFF, false);
  const std::string shown = ShownText(text);
  const kv::Size size = dc.TextExtent(shown);
  const kv::Rect extent{at.x, at.y, at.x + size.cx, at.y + size.cy};
  dc.SetTextColour(colour);
  if (!edit) {
    dc.DrawText(at, shown);
    dc.Restore();
    return extent;
  }
  const std::string line = FirstLine(text);
  // Columns count from the line's mark, so 0 to 2 all fall on the left edge and column 5 measures
  // three characters. The prefix is cut before conversion because one Windows-1252 character can
  // take several bytes in UTF-8.
  auto xAt = [&](int column) {
    const int chars = std::clamp(column - 2, 0, int(line.size()));
    return at.x + dc.TextExtent(kv::Cp1252ToUtf8(std::string_view(line).substr(0, size_t(chars)))).cx;
  };
  dc.FillRect(extent, kEditFill);
  const bool selection = edit->anchorColumn >= 0 && edit->anchorColumn != edit->caretColumn;
  kv::Rect selected{};
  if (selection) {
    // Taking the smaller column first lets the anchor lie on either side of the caret.
    const int a = xAt(std::min(edit->anchorColumn, edit->caretColumn));
    const int b = xAt(std::max(edit->anchorColumn, edit->caretColumn));
    selected = kv::Rect{a, extent.top, b, extent.bottom};
    dc.FillRect(selected, kSelectionFill);
  }
  dc.DrawText(at, shown);
  if (selection) {
    // The selected characters again, in the inverted text colour.
    dc.Save();
    dc.SetClipRect(selected);
    dc.SetTextColour(colour ^ 0xFFFFFF);
    dc.DrawText(at, shown);
    dc.Restore();
  }
  // The caret comes after the inner restore, so the selection's clip no longer applies and cannot
  // cut it off.
  const int caret = xAt(edit->caretColumn);
  dc.FillRect(kv::Rect{caret, extent.top, caret + 1, extent.bottom}, colour);
  dc.Restore();
  return extent;
}

}  // namespace text_block
