// What the score windows paint with: the program-wide view and document
// settings blocks (view flags, measure numbers, colours, tuplet style,
// broken barlines) and the palettes' mode word (Edit Shape colours and
// hidden symbols).
#pragma once

#include <cstdint>

#include "notation/page_painting.h"

namespace app {

/// The settings of a score pane; modeWord is the palettes' mode word.
PagePaintSettings ScorePaintSettings(uint32_t modeWord);

}  // namespace app
