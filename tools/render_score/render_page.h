// One score page laid out and painted into an image at a zoom.
#pragma once

#include <QImage>
#include <memory>
#include <string>

#include "notation/page_painting.h"

class CScoreSession;
class ScoreHeaderBuffer;
struct ScoreBuffer;

namespace kv {

/// A score read from a score file, with the store that holds it; the store
/// is closed with it.
class FileScore {
 public:
  FileScore();
  ~FileScore();
  FileScore(const FileScore&) = delete;
  FileScore& operator=(const FileScore&) = delete;

  /// Reads the file (the reader shows its own message on failure); true
  /// when the whole score was read.
  bool Read(const std::string& path);
  /// The score read; null before a successful Read.
  ScoreBuffer* Score() const;

 private:
  std::unique_ptr<ScoreHeaderBuffer> m_header;
  std::unique_ptr<CScoreSession> m_session;
};

/// Lays the page out and paints it on white, the image sized to the page
/// descriptor at the zoom; a null image when the score has no such page.
QImage RenderScorePage(ScoreBuffer* score, PageRef page, const CRatio& zoom);

/// Renders page after page into one image kept between calls: a page of
/// the size before reuses its memory (a fresh 34 MB page costs far more to
/// touch the first time than to paint).
class PageRenderer {
 public:
  /// As RenderScorePage; the image stays valid until the next call.
  const QImage& Render(ScoreBuffer* score, PageRef page, const CRatio& zoom);

 private:
  QImage m_image;
};

}  // namespace kv
