// Grey and colour page images reduced to the one-bit pages recognition reads.
//
// Luminance is levelled against the paper's own white before the threshold
// applies: the white of a page scanned under uneven light (a darker corner, a
// shadow along the spine) becomes 255 everywhere, so one threshold serves the
// whole page. The paper white is the bright end (95th percentile) of the
// luminance in blocks of about a 64th of the page's shorter side, taken as the
// brightest of each 3 x 3 block neighbourhood so that a block covered by a
// beam or a notehead still sees paper, and interpolated between block centres.
// A block far darker than the paper on both sides of it (across or up and
// down, within an eighth of the page) is a filled area and keeps that paper's
// white; a step in the light, bright on one side only, is levelled.
#pragma once

#include <optional>

#include "platform/imaging/image.h"

/// Thresholds on levelled luminance (0..255, paper white = 255).
struct PageThresholdParams {
  static constexpr int kMeasured = -1;  ///< take the threshold measured from the page
  int threshold = kMeasured;            ///< luminance below it becomes black
  int percentile = 95;                  ///< the share (%) of a block darker than its white
  int minWhiteShare = 50;               ///< a block white below this % of the paper around it is ink
};

/// The threshold that best parts ink from paper in the levelled luminance
/// histogram (the largest between-class variance), 1..255.
int MeasuredPageThreshold(const uint32_t (&histogram)[256]);

/// page (4, 8 or 24 bits) as a one-bit page of the same size and resolution;
/// a one-bit page comes back as it is. Nothing when memory is short.
std::optional<kv::Image> OneBitPage(const kv::Image& page, const PageThresholdParams& params = {});
