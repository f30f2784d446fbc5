/*
 * Lays out chord symbols in staff scale and draws them, along with pedal lines, in view scale.
 * Layout writes a rectangle into the record's head; drawing maps it to the view, skips records
 * outside the clip and hands the chord bytes behind the head to the diagram and label code. Grid
 * geometry has to succeed before a diagram is drawn, because its cell sizes step the drawing
 * loops. Pedal lines gather their split points from the staff stream instead.
 */
#include "notation/guitar_chords.h"

#include <algorithm>
#include <string>
#include <vector>

#include "notation/marks.h"
#include "notation/record_helpers.h"
#include "platform/core/bytes.h"
#include "score/guitar_chord_record.h"
#include "score/object_records.h"
#include "score/staff_stream.h"

using namespace guitar_chord;

namespace {

// The 56-byte chord follows the 16-byte record head, which makes up the 72 bytes of a record.
constexpr int kChordAt = 16;
constexpr const char* kLabelFace = "Times New Roman";

// Multiply, then divide with rounding.
int MulDiv(int value, int numerator, int denominator)
{
  // The product is taken in 64 bits so it cannot overflow int. Half the divisor is added with the
  // product's sign, so halves round away from zero: -5 * 1 / 2 gives -3.
  const long long product = 1LL * value * numerator;
  return int((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

// A font height in pixels from tenths of a point at screen resolution.
int PixelsFromTenths(int tenths)
{
  // 720 tenths of a point make an inch of 96 pixels, so 190 tenths give -25. The minimum of 1
  // keeps a tiny size from becoming height 0.
  return -std::max(1, MulDiv(tenths, 96, 720));
}

// The arc over a barre, thickened in its middle by drawing it again with
// the control points raised and drawn in.
void DrawBarreArc(kv::Painter& dc, int x, int xEnd, int y, int height)
{
  const int k = (xEnd - x) / 3;
  const int passes = height > 3 ? 5 : 3;
  for (int i = 0; i < passes; ++i) {
    const kv::Point points[] = {{x, y}, {x + k + i, y - height - i}, {xEnd - k - i, y - height - i}, {xEnd, y}};
    dc.PolyBezier(points);
  }
}

}  // namespace

// With a spacing of 10, a page x of 200 and the staff at 50, the box runs from 120 to 190 across
// and from -80 to -10 down. A relative x is used as the left edge unchanged.
void RelayoutGuitarChordRecord(uint8_t* record, const CStaffDrawContext& ctx, int x, bool relative)
{
  const int s = ctx.m_nSpacing;
  if (!relative)
    x = x - 3 * s - ctx.m_nStaffX;
  RecordHeadView(record).SetRect(Rect16{int16_t(x), int16_t(-8 * s), int16_t(x + 7 * s), int16_t(-s)});
}

int GetScaledChordRect(kv::Rect& r, int scale)
{
  const int p = std::clamp(scale, 1, 100);
  const int width = MulDiv(r.Width(), p, 100);
  const int height = MulDiv(r.Height(), p, 100);
  r = kv::Rect{r.left, r.bottom - height, r.left + width, r.bottom};
  return p;
}

// A first estimate of the cell size sets the margins, then the cells are computed again from what
// remains. For 6 strings and 4 lines in a 100 by 80 box at 0,0 the estimate is 20 by 20 and the
// margin 13; the grid starts at 13,26 with cells of 8 by 17. The right margin is wider to leave
// room for the position text.
bool GetChordGridGeometry(const uint8_t* chord, kv::Rect& r, int& w, int& h)
{
  const ConstChordView view(chord);
  const int strings = view.StringCount();
  const int lines = view.FretLines();
  if (strings < 2 || lines < 2)
    return false;
  w = r.Width() / (strings - 1);
  h = r.Height() / lines;
  const int margin = MulDiv(64, std::min(w, h), 100);
  r.top += 2 * margin;
  r.left += margin;
  r.right -= margin + 150 * h / 100;
  r.bottom -= 1;
  w = (r.right - r.left) / (strings - 1);
  h = (r.bottom - r.top) / (lines - 1);
  // Integer division leaves a remainder, so the edges are pulled in to whole cells; right ends one
  // pixel past the last string.
  r.right = r.left + w * (strings - 1) + 1;
  r.bottom = r.top + h * (lines - 1);
  return w > 0 && h > 0;
}

bool DrawChordDiagram(kv::Painter& dc, const uint8_t* chord, const kv::Rect& area, kv::Colour lines,
                      kv::Colour markers)
{
  kv::Rect r = area;
  int w = 0, h = 0;
  // The empty diagram is tested in the same area before the recursive call, so that call cannot
  // fail here again and the recursion stops after one level.
  if (!GetChordGridGeometry(chord, r, w, h)) {
    uint8_t empty[kSize] = {};
    SetDefaultDiagram(empty);
    kv::Rect fallback = area;
    if (GetChordGridGeometry(empty, fallback, w, h))
      DrawChordDiagram(dc, empty, area, lines, markers);
    return false;
  }
  const ConstChordView view(chord);
  const int strings = view.StringCount();
  const int fretLines = view.FretLines();
  dc.Save();
  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, lines});
  const int nut = r.bottom - r.top >= 64 ? (r.bottom - r.top) / 64 : 1;
  for (int y = r.top - nut; y <= r.top; ++y) dc.Line({r.left, y}, {r.right, y});
  // Both loops rely on the geometry check having made w and h positive; a zero step would never
  // end.
  for (int y = r.top; y <= r.bottom; y += h) dc.Line({r.left, y}, {r.right, y});
  for (int x = r.left; x <= r.right; x += w) dc.Line({x, r.top}, {x, r.bottom});

  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, markers});
  dc.SetBrush(kv::Brush{kv::BrushStyle::Solid, markers});
  const int d = std::max(4, MulDiv(64, std::min(w, h), 100));
  auto box = [&](int x, int row) {
    // Row n is centred between fret lines n-1 and n. For row 0 the half cells cancel and the mark
    // sits d pixels above the top line.
    const int cy = r.top + row * h - h / 2 + (row == 0 ? h / 2 - d : 0);
    return kv::Rect{x - d / 2, cy - d / 2, x - d / 2 + d, cy - d / 2 + d};
  };
  for (int i = 0; i < strings; ++i) {
    const int x = r.left + i * w;
    const uint16_t e = view.StringEntry(i);
    // The low four bits hold the row. Rows at or beyond the number of fret lines have no cell and
    // are not drawn.
    const int row = e & 15;
    const int marker = e & (kDotMarker | kMuteMarker);
    if (row < fretLines && marker == kDotMarker) {
      const kv::Rect b = box(x, row);
      if (row > 0) {
        dc.Ellipse(b);
      } else {
        // An open string gets a hollow circle; the solid brush must come back for the dots of
        // later strings.
        dc.SetBrush(kv::Brush{kv::BrushStyle::Null, markers});
        dc.Ellipse(b);
        dc.SetBrush(kv::Brush{kv::BrushStyle::Solid, markers});
      }
    } else if (row < fretLines && marker == kMuteMarker) {
      const kv::Rect b = box(x, row);
      dc.Line({b.left + 1, b.top + 1}, {b.right, b.bottom});
      dc.Line({b.right - 1, b.top + 1}, {b.left, b.bottom});
    }
    // Bits 8 to 11 hold the barre's row and the top four bits its last string, limited to the
    // strings present. An end at or before the starting string draws no arc.
    const int barreRow = (e >> 8) & 15;
    if ((e & kBarreStart) && barreRow < fretLines) {
      const int y = r.top + barreRow * h - h / 2;
      const int end = std::min(e >> 12, strings - 1);
      if ((e >> 12) == 0) {
        dc.FillRect(kv::Rect{x - 3, y - 3, x + 3, y + 3}, 0);
      } else if (end > i) {
        const int xEnd = r.left + end * w;
        int height = h / 2;
        // Wide barres rise by a quarter of their span: 40 pixels over cells 17 high give 10
        // instead of 8. Above the top line this needs a span over 96.
        if ((xEnd - x) / 4 > height && (barreRow > 0 || xEnd - x > 96))
          height = (xEnd - x) / 4;
        DrawBarreArc(dc, x, xEnd, y, height);
      }
    }
  }
  if (view.Position() > 1) {
    const std::string text = std::to_string(view.Position()) + "fr.";
    dc.SetFont(kv::FontSpec{PixelsFromTenths(std::max(80, 20 * d)), 400, false, false, kLabelFace});
    dc.SetTextColour(lines);
    dc.SetBackground(0xFFFFFF, false);
    dc.SetTextAlign(kv::kAlignLeft | kv::kAlignBaseline);
    const kv::FontMetrics metrics = dc.CurrentFontMetrics();
    // The digit's top level with the top line.
    const int digitHeight = metrics.ascent * 72 / 100;
    dc.DrawText({r.right + 2 * d / 3, r.top + digitHeight}, text);
  }
  dc.Restore();
  return true;
}

void DrawChordLabel(kv::Painter& dc, const uint8_t* chord, int displayFlags, int x, int y, int tenths,
                    kv::Colour colour)
{
  const std::string label = ComposeLabel(chord, displayFlags);
  if (label.empty())
    return;
  dc.Save();
  dc.SetFont(kv::FontSpec{PixelsFromTenths(tenths), 400, false, false, kLabelFace});
  dc.SetBackground(0xFFFFFF, false);
  dc.SetTextColour(colour);
  dc.SetTextAlign(kv::kAlignCenter | kv::kAlignTop);
  dc.DrawText({x, y}, label);
  dc.Restore();
}

void DrawGuitarChord(kv::Painter& dc, const uint8_t* chord, kv::Rect r, kv::Colour colour,
                     const GuitarChordDisplay& display)
{
  GetScaledChordRect(r, display.scale);
  const int d = (r.bottom - r.top) >> 3;
  const int middle = (r.left + r.right) / 2;
  if (display.flags & kShowDiagram) {
    DrawChordDiagram(dc, chord, kv::Rect{r.left, r.top + 2 * d, r.right, r.bottom}, colour, colour);
    if (display.flags & kShowLabel)
      DrawChordLabel(dc, chord, display.flags, middle, r.top - d / 2, 19 * d, colour);
  } else if (display.flags & kShowLabel) {
    DrawChordLabel(dc, chord, display.flags, middle, r.bottom - 4 * d, 57 * d / 2, colour);
  }
}

int DrawGuitarChordRecord(kv::Painter& dc, const CStaffDrawContext& ctx, const uint8_t* record, kv::Colour colour,
                          const GuitarChordDisplay& display)
{
  RECT view;
  GetObjectScreenRect(record, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  RECT r;
  ShortRectToRect(record, r);
  r = ToViewRectWithOrigin(ctx, r);
  DrawGuitarChord(dc, record + kChordAt, kv::Rect{r.left, r.top, r.right, r.bottom}, colour, display);
  return 1;
}

int DrawPedalRecord(kv::Painter& dc, const CStaffDrawContext& ctx, std::span<const uint8_t> stream, int headOffset,
                    kv::Colour colour)
{
  const uint8_t* head = stream.data() + headOffset;
  const ConstSpanHeadRecordView headView(head);
  const uint8_t style = headView.ValueByte();
  if (style != kPedalBracketStyle && style != kPedalWedgeStyle)
    return 0;
  // The split points and the end: the continuations of the head's id.
  std::vector<std::pair<int, int>> parts;  // index, distance
  const uint32_t contTag = kv::FourCC("ped^");
  // Records are walked by their length byte. A zero length would loop forever and one past the end
  // would read outside the stream, so either stops the walk.
  for (size_t at = size_t(headOffset); at + ConstSpanContRecordView::kSize <= stream.size();) {
    const uint8_t length = stream[at + 4];
    if (length == 0 || at + length > stream.size())
      break;
    const uint8_t* record = stream.data() + at;
    if (at != size_t(headOffset) && kv::LoadU32LE(record, 0) == contTag && length >= ConstSpanContRecordView::kSize) {
      const ConstSpanContRecordView cont(record);
      if (cont.Id() == headView.Id())
        parts.emplace_back(cont.Index(), cont.Distance());
    }
    at += length;
  }
  if (parts.empty())
    return 0;
  // Sorting by index puts the end point last, whatever the stream order.
  std::sort(parts.begin(), parts.end());
  RECT view;
  GetObjectScreenRect(head, view, ctx);
  if (!IsVisibleInClip(dc, view))
    return 1;
  const int left = view.left, top = view.top, right = view.right, bottom = view.bottom;
  const int vs = ctx.m_nViewSpacing;
  dc.Save();
  dc.SetPen(kv::Pen{kv::PenStyle::Solid, 0, colour});
  dc.MoveTo({left, top});
  dc.LineTo({left, bottom});
  if (style == kPedalBracketStyle) {
    // The last part is the line's end and gets no notch. A split at 40 with view spacing 8 leaves
    // the bottom line at 32, peaks halfway up at 40 and returns at 48.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      const int d = ctx.ScaleY(parts[i].second);
      dc.LineTo({left + d - vs, bottom});
      dc.LineTo({left + d, bottom - (bottom - top) / 2});
      dc.LineTo({left + d + vs, bottom});
    }
    dc.LineTo({right, bottom});
    dc.LineTo({right, top});
  } else {
    // The diagonal starts at the bottom left, where the first stroke ended.
    dc.LineTo({right, top});
    dc.LineTo({right, bottom});
  }
  dc.Restore();
  return 1;
}
