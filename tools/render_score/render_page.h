// One score page laid out and painted into an image at a zoom.
#pragma once

#include <QImage>

#include "notation/page_painting.h"

struct ScoreBuffer;

namespace kv {

/// Lays the page out and paints it on white, the image sized to the page
/// descriptor at the zoom; a null image when the score has no such page.
QImage RenderScorePage(ScoreBuffer* score, PageRef page, const CRatio& zoom);

}  // namespace kv
