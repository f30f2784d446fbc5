#include "notation/text_blocks.h"

#include <gtest/gtest.h>

#include "platform/core/bytes.h"
#include "score/object_records.h"
#include "score/text_style_table.h"
#include "support/recording_painter.h"

namespace {

using kvtest::RecordingPainter;

// A painter whose characters are as wide as the font's width asks (the
// fixed model's width otherwise), so that width fitting can converge.
class WidthPainter : public RecordingPainter {
 public:
  kv::Size TextExtent(std::string_view text) override
  {
    const kv::Size size = RecordingPainter::TextExtent(text);
    const int width = State().font.width;
    return width > 0 ? kv::Size{width * int(text.size()), size.cy} : size;
  }
};

std::array<uint8_t, 20> TextRecord(Rect16 frame, uint16_t layout)
{
  std::array<uint8_t, 20> record{};
  std::memcpy(record.data(), "text", 4);
  record[4] = 20;
  frame.Store(record.data() + 8);
  kv::StoreU16LE(record.data(), ConstTextRecordView::kLayout, layout);
  return record;
}

TextStyleEntry Style(const char* name)
{
  TextStyleEntry style;
  style.SetName(name);
  style.SetHeight(-16);
  return style;
}

const std::string kAllegro = std::string("\x04\x0D", 2) + "Allegro";

// The fixed painter model: a 16-pixel style is 50 pixels on a 300-dpi page,
// 25 a character; "Allegro " is 200 wide.
TEST(TextBlocks, FrameGrowsFromItsTopLeftOrFromItsBottom)
{
  RecordingPainter dc;
  TextStyleEntry style = Style("Default");
  auto record = TextRecord({100, 10, 102, 12}, 0);
  EXPECT_FALSE(text_block::RelayoutRecord(dc, record.data(), kAllegro, style, 300));
  EXPECT_EQ(ConstTextRecordView(record.data()).Rect(), (Rect16{100, 10, 301, 61}));

  record = TextRecord({100, 10, 102, 200}, text_block::kKeepBottomBit);
  text_block::RelayoutRecord(dc, record.data(), kAllegro, style, 300);
  EXPECT_EQ(ConstTextRecordView(record.data()).Rect(), (Rect16{100, 149, 301, 200}));
  EXPECT_EQ(kv::LoadU16LE(record.data(), ConstTextRecordView::kLayout), 0);

  // An empty first line is one space wide.
  record = TextRecord({100, 10, 102, 12}, 0);
  text_block::RelayoutRecord(dc, record.data(), std::string("\x04\x0D", 2), style, 300);
  EXPECT_EQ(ConstTextRecordView(record.data()).Rect().right, 126);
}

TEST(TextBlocks, SpacedStyleFitsItsWidthToTheFrameAndKeepsIt)
{
  WidthPainter dc;
  TextStyleEntry style = Style("Style01 ");
  ASSERT_TRUE(text_block::IsSpacedStyle(style));
  // Stored top 100 is the baseline; the frame is 160 wide: 20 a character.
  auto record = TextRecord({0, 100, 160, 100}, text_block::kTopIsBaselineBit);
  EXPECT_TRUE(text_block::RelayoutRecord(dc, record.data(), kAllegro, style, 300));
  EXPECT_EQ(kv::LoadI32LE(style.Bytes().data(), TextStyleEntry::kWidthOffset), 20 * 96 / 300);
  const Rect16 frame = ConstTextRecordView(record.data()).Rect();
  EXPECT_EQ(frame.top, 100 - 40);  // ascent 4/5 of the 50-pixel em
  EXPECT_EQ(kv::LoadU16LE(record.data(), ConstTextRecordView::kLayout), 0);
}

TEST(TextBlocks, WidthFittingEndsWhenTheFontCannotMatchTheFrame)
{
  // The fixed model ignores the width: no step changes the overshoot, and
  // the fitting must still stop with a width of at least 1.
  RecordingPainter dc;
  for (const Rect16 frame : {Rect16{0, 100, 1, 100}, Rect16{0, 100, 30000, 100}}) {
    TextStyleEntry style = Style("Spaced  ");
    auto record = TextRecord(frame, text_block::kTopIsBaselineBit);
    text_block::RelayoutRecord(dc, record.data(), kAllegro, style, 300);
    EXPECT_GE(kv::LoadI32LE(style.Bytes().data(), TextStyleEntry::kWidthOffset), 1);
  }
}

TEST(TextBlocks, EditedTextShowsItsFieldSelectionAndCaret)
{
  RecordingPainter dc;
  const TextStyleEntry style = Style("Default");
  const text_block::EditMarks marks{4, 2};  // "Al" selected, caret after it
  text_block::DrawText(dc, {10, 20}, kAllegro, text_block::ScaleTextFont(style, 96, nullptr), 0x000000, &marks);
  const std::vector<std::string> fills = dc.OpsStartingWith("FillRect");
  ASSERT_EQ(fills.size(), 3u);
  EXPECT_EQ(fills[0], "FillRect 10,20,74,36 #D0D0D0");  // "Allegro " at 8 a character
  EXPECT_EQ(fills[1], "FillRect 10,20,26,36 #2F2F2F");
  EXPECT_EQ(fills[2], "FillRect 26,20,27,36 #000000");
  EXPECT_EQ(dc.OpsStartingWith("DrawText").size(), 2u);
}

}  // namespace
