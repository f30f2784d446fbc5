/*
 * Checks the value types of the painter interface and the recording painter that stands in for a
 * real drawing surface. The recorder writes one text line per call into ops and keeps a drawing
 * state that Save and Restore stack, so the tests read both the log and the state.
 */
#include <gtest/gtest.h>

#include "platform/core/painter.h"
#include "support/recording_painter.h"

namespace kv {
namespace {

TEST(PainterTypes, ColoursAreBgrAndRectanglesExcludeTheirFarEdges)
{
  // Red sits in the lowest byte: 0x12, 0x34, 0x56 pack to 0x563412.
  EXPECT_EQ(Rgb(0x12, 0x34, 0x56), 0x563412u);
  EXPECT_EQ(RedOf(0x563412), 0x12);
  EXPECT_EQ(BlueOf(0x563412), 0x56);
  Rect r{0, 0, 10, 5};
  EXPECT_TRUE(r.Contains(Point{9, 4}));
  EXPECT_FALSE(r.Contains(Point{10, 4}));
  EXPECT_EQ(Intersect(r, Rect{5, -5, 20, 3}), (Rect{5, 0, 10, 3}));
  // The two rectangles share only the edge x = 10, which belongs to neither overlap side, so the
  // result is empty.
  EXPECT_TRUE(Intersect(r, Rect{10, 0, 20, 5}).IsEmpty());
  EXPECT_EQ(Offset(r, Point{-1, 2}), (Rect{-1, 2, 9, 7}));
}

TEST(PainterTypes, ImageViewRejectsSizesItsRowsCannotHold)
{
  uint8_t bits[16] = {};
  struct Case {
    ImageView view;
    bool valid;
  } cases[] = {
      {{bits, 8, 2, 1, ImageView::Format::Mono1}, true},
      {{bits, 9, 2, 1, ImageView::Format::Mono1}, false},
      {{bits, 2, 2, 8, ImageView::Format::Rgb32}, true},
      {{bits, 3, 2, 8, ImageView::Format::Rgb32}, false},
      {{nullptr, 8, 2, 1, ImageView::Format::Mono1}, false},
      {{bits, 0, 2, 1, ImageView::Format::Mono1}, false},
      {{bits, 8, -1, 1, ImageView::Format::Mono1}, false},
  };
  // A row must fit in the stride: 9 one-bit pixels need 2 bytes and fail with stride 1, and 3
  // pixels of 32 bits need 12 and fail with stride 8.
  for (const Case& c : cases)
    EXPECT_EQ(c.view.IsValid(), c.valid)
        << c.view.width << "x" << c.view.height << " stride " << c.view.stride;
}

TEST(RecordingPainter, KeepsStateAcrossSaveAndRestore)
{
  kvtest::RecordingPainter p;
  p.SetOrigin(Point{5, 5});
  p.SetClipRect(Rect{0, 0, 10, 10});
  p.Save();
  p.SetPen(Pen{PenStyle::Dash, 2, 0x0000FF});
  p.IntersectClipRect(Rect{5, 5, 20, 20});
  // Clip rectangles are given relative to the origin and kept in device units: with origin 5,5 the
  // second one becomes 10,10,25,25, which cuts 5,5,15,15 down to this.
  EXPECT_EQ(p.State().clip, (Rect{10, 10, 15, 15}));
  p.SetRasterOp(RasterOp::Xor);
  p.Restore();
  p.Restore();  // unmatched: ignored
  EXPECT_EQ(p.State().pen, Pen{});
  EXPECT_EQ(p.State().rasterOp, RasterOp::Copy);
  EXPECT_EQ(p.State().clip, (Rect{5, 5, 15, 15}));
  EXPECT_EQ(p.ops[3], "SetPen dash 2 #FF0000");
  // The unmatched Restore changes no state but is still logged.
  EXPECT_EQ(p.OpsStartingWith("Restore").size(), 2u);

  p.Clear();
  p.SetFont(FontSpec{-20, 400, false, false, "Arial"});
  p.SetTextAlign(kAlignCenter | kAlignBaseline);
  p.DrawText(Point{1, 2}, "fé");
  const uint8_t bits[1] = {};
  p.DrawImage(Rect{0, 0, 8, 8}, ImageView{bits, 8, 1, 1}, Rect{0, 0, 8, 1}, RasterOp::Xor, false);
  EXPECT_EQ(p.DrawingOps(), (std::vector<std::string>{"DrawText 1,2 \"fé\"",
                                                      "DrawImage 0,0,8,8 mono1 8x1 from 0,0,8,1 xor"}));
  EXPECT_EQ(p.ops[1], "SetTextAlign center baseline");
  // The width counts characters, not UTF-8 bytes: "fé" is three bytes but two characters of 10
  // each.
  EXPECT_EQ(p.TextExtent("fé"), (Size{20, 20}));
  EXPECT_EQ(p.MusicGlyphMetrics(0xE050, 40)->ink, (Rect{0, -20, 20, 0}));
  // A code without a music glyph gives an empty result, not zero metrics.
  EXPECT_FALSE(p.MusicGlyphMetrics('A', 40));
}

}  // namespace
}  // namespace kv
