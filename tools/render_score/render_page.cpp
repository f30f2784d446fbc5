#include "render_page.h"

#include "notation/page_layout.h"
#include "platform/core/block_table.h"
#include "platform/qt/qt_painter.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/structure_tables.h"

namespace kv {

QImage RenderScorePage(ScoreBuffer* score, PageRef page, const CRatio& zoom)
{
  if (LayoutScorePage(score, page) < 0)
    return {};
  const uint8_t* part = BlockTable::Global().Data(ConstScoreView(score).Part(page.part));
  const uint8_t* pageBytes = BlockTable::Global().Data(ConstPartView(part).Page(page.page));
  uint8_t* descriptor = const_cast<uint8_t*>(ConstPageView(pageBytes).Descriptor());
  LevelDescriptor d(descriptor);
  const int width = d.IsSet() && d.Word(LevelDescriptor::kWidth) > 0 ? d.Word(LevelDescriptor::kWidth) : 2550;
  const int height = d.IsSet() && d.Word(LevelDescriptor::kHeight) > 0 ? d.Word(LevelDescriptor::kHeight) : 3300;
  QImage image(zoom.Scale(width), zoom.Scale(height), QImage::Format_RGB32);
  image.fill(Qt::white);
  QtPainter dc(&image);
  PaintScorePage(score, page, dc, zoom);
  return image;
}

}  // namespace kv
