/*
 * Reads a score file for viewing only and paints its pages into 32-bit images. FileScore owns the
 * header and the session built on it; Read must succeed before Score is of use to the renderer.
 * PageRenderer lays a page out, sizes an image from the page's descriptor and the zoom, then
 * paints, keeping that image for the next call.
 */
#include "render_page.h"

#include "editor/score_session.h"
#include "editor/vav_reader.h"
#include "notation/page_layout.h"
#include "platform/core/block_table.h"
#include "platform/qt/qt_painter.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "score/undo_log.h"

namespace kv {
namespace {

// A score only looked at is never edited: no undo log, no tempo buffer.
class ViewOnlyServices : public EditorServices {
 public:
  IUndoLog* UndoLog() override { return nullptr; }
};

}  // namespace

FileScore::FileScore() = default;

FileScore::~FileScore()
{
  // The session was built on the header's pointer, so it goes before the header is closed.
  m_session.reset();
  if (m_header)
    CloseScoreHeader(m_header.get());
}

bool FileScore::Read(const std::string& path)
{
  if (m_header)
    return false;  // one file per object
  m_header = AllocScoreHeader();
  if (!m_header)
    return false;
  ViewOnlyServices services;
  // Installed only while Read runs; being declared after services, it is destroyed before them.
  ScopedEditorServices installed(services);
  m_session = std::make_unique<CScoreSession>(m_header.get(), nullptr);
  VavScoreReader reader(*m_session);
  return reader.ReadVav(path) == 1;
}

ScoreBuffer* FileScore::Score() const
{
  return m_session ? m_session->m_pScore : nullptr;
}

QImage RenderScorePage(ScoreBuffer* score, PageRef page, const CRatio& zoom)
{
  PageRenderer renderer;
  // Returned by value, since the renderer and its image end with this call.
  return renderer.Render(score, page, zoom);
}

const QImage& PageRenderer::Render(ScoreBuffer* score, PageRef page, const CRatio& zoom)
{
  if (LayoutScorePage(score, page) < 0) {
    m_image = QImage();
    return m_image;
  }
  const uint8_t* part = BlockTable::Global().Data(ConstScoreView(score).Part(page.part));
  const uint8_t* pageBytes = BlockTable::Global().Data(ConstPartView(part).Page(page.page));
  uint8_t* descriptor = const_cast<uint8_t*>(ConstPageView(pageBytes).Descriptor());
  LevelDescriptor d(descriptor);
  // An unset descriptor or a size that is not positive falls back to 2550 by 3300 before zoom.
  const int width = d.IsSet() && d.Word(LevelDescriptor::kWidth) > 0 ? d.Word(LevelDescriptor::kWidth) : 2550;
  const int height = d.IsSet() && d.Word(LevelDescriptor::kHeight) > 0 ? d.Word(LevelDescriptor::kHeight) : 3300;
  const QSize size(zoom.Scale(width), zoom.Scale(height));
  // The image is reused when size and format match, so a reference from an earlier call shows the
  // newer page.
  if (m_image.size() != size || m_image.format() != QImage::Format_RGB32)
    m_image = QImage(size, QImage::Format_RGB32);
  m_image.fill(Qt::white);
  QtPainter dc(&m_image);
  PaintScorePage(score, page, dc, zoom);
  return m_image;
}

}  // namespace kv
