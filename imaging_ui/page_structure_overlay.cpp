/*
 * Turns the result of page-structure recognition into plain polylines, lines and rectangles in
 * page pixels, and paints them over a zoomed page. FindPageStructure reduces a deeper page to one
 * bit, runs the recognition on a heap-allocated context and hands that context to
 * CollectStructure, which copies out what a window needs. Nothing in the result refers to the
 * context, so it can be kept after the context is gone. DrawPageStructure maps the points through
 * the caller's function at paint time, so a change of zoom needs no new recognition.
 */
#include "imaging_ui/page_structure_overlay.h"

#include <QPainter>
#include <QPen>
#include <memory>
#include <string>

#include "imaging/page_threshold.h"
#include "platform/core/questions.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image.h"
#include "platform/imaging/operations.h"
#include "recognition/page/page_preparation.h"
#include "recognition/page/page_context.h"

namespace {

PageStructure CollectStructure(const PageContext& g)
{
  const StaveTable& table = g.staveTable;
  PageStructure structure;
  structure.staveCount = table.count;
  int systemTop = 0;
  for (int k = 0; k < table.count; ++k) {
    const StaveRecord& stave = table.records[size_t(k)];
    for (int line = 0; line < 5; ++line) {
      QPolygon polyline;
      for (int s = 0; s < stave.sampleCount && s < kStaveSampleMax; ++s)
        polyline << QPoint(stave.samples[s].x, stave.samples[s].y[line]);
      structure.staffLines.push_back(polyline);
    }
    // A system is a run of staves each joined to the one above.
    const bool lastOfSystem = k + 1 == table.count || !table.records[size_t(k + 1)].JoinedAbove();
    // systemTop is the index of the first stave of the current run. With staves 0 to 3 where 1 and
    // 3 are joined above, strokes are made at k = 1 and k = 3, for staves 0-1 and 2-3.
    if (lastOfSystem) {
      const StaveRecord& top = table.records[size_t(systemTop)];
      const int x = std::max(0, top.xLeft - top.staffSpace);
      // The stroke stands one staff space left of the top stave, held at column 0: xLeft 120 with
      // staffSpace 20 gives 100, xLeft 10 gives 0.
      structure.systems.emplace_back(x, top.samples[0].y[0], x, stave.samples[0].y[4]);
      systemTop = k + 1;
    }
    const BarlineBlock& block = g.barlineTable.block[size_t(k)];
    for (int i = 1; i < block.Next() && i < kBarlineSlots; ++i) {
      const BarlineEntry& bar = block[i];
      if (bar.kind == 0)
        continue;
      // x1 and y1 lie one past the bar while QRect corners are inclusive, so 100 to 103 covers
      // columns 100 to 102. The max keeps a bar with x1 equal to x0 one column wide.
      const QRect rect(QPoint(bar.x0, bar.y0), QPoint(std::max(bar.x0, int16_t(bar.x1 - 1)), bar.y1 - 1));
      (bar.kind & kBarDoubtful ? structure.doubtfulBarlines : structure.barlines).push_back(rect);
    }
  }
  return structure;
}

}  // namespace

QString PageStructure::Summary() const
{
  return QString("%1 staves, %2 systems, %3 barlines")
      .arg(staveCount)
      .arg(systems.size())
      .arg(barlines.size());
}

std::optional<PageStructure> FindPageStructure(const kv::Image& page)
{
  // A grey or colour page is looked at as recognition reads it.
  std::optional<kv::Image> oneBit;
  const kv::Image* source = &page;
  if (page.BitCount() != 1) {
    oneBit = OneBitPage(page);
    if (!oneBit) {
      kv::ShowMessage("There is not enough memory to reduce the page to black and white.", {},
                      kv::MessageIcon::Error);
      return std::nullopt;
    }
    // oneBit lives to the end of the function, so source stays valid through the recognition.
    source = &*oneBit;
  }
  const PageBitmap bits = PageBitmapFromDib(source->Dib());
  auto context = std::make_unique<PageContext>();
  const int result = RecognizePageStructure(*context, bits);
  std::optional<PageStructure> structure;
  if (result != 0 && context->staveTable.count > 0)
    structure = CollectStructure(*context);
  // The first warning decides which message explains an empty result.
  const bool tooCoarse =
      !context->warnings.empty() && context->warnings.front() == RecogWarning::ResolutionTooLow;
  if (!structure) {
    kv::ShowMessage(tooCoarse ? "The page's resolution is too low to find staves on it."
                              : "No staves were found on this page.",
                    {}, kv::MessageIcon::Information);
  }
  return structure;
}

void DrawPageStructure(QPainter& painter, const PageStructure& structure,
                       const std::function<QPoint(QPoint)>& toWindow)
{
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  auto mapped = [&](const QPolygon& polygon) {
    QPolygon out;
    for (const QPoint& point : polygon) out << toWindow(point);
    return out;
  };
  painter.setPen(QPen(QColor(0, 170, 0), 1));
  for (const QPolygon& line : structure.staffLines) painter.drawPolyline(mapped(line));
  painter.setPen(QPen(QColor(0, 60, 230), 3));
  for (const QLine& system : structure.systems)
    painter.drawLine(toWindow(system.p1()), toWindow(system.p2()));
  auto drawBars = [&](const std::vector<QRect>& bars, QColor colour) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QRect& bar : bars) {
      // At small zooms a barline stays at least two pixels wide.
      QRect shown(toWindow(bar.topLeft()), toWindow(bar.bottomRight() + QPoint(1, 1)));
      if (shown.width() < 2)
        shown.setWidth(2);
      painter.drawRect(shown);
    }
  };
  drawBars(structure.barlines, QColor(230, 0, 0, 200));
  drawBars(structure.doubtfulBarlines, QColor(255, 140, 0, 200));
  painter.restore();
}
