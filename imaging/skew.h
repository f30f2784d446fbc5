// Measurements on one-bit page images used before recognition: the skew
// angle of the staves with the staff interval, and the printed area of a
// page. All read the bitmap in place (rows bottom-up, 0 bit = black) and
// keep their working data in fixed local tables.
#pragma once

#include <optional>
#include <span>

#include "imaging/gear_image.h"
#include "platform/imaging/dib.h"
#include "platform/imaging/image.h"

/// The angle in degrees by which the page is to be rotated (with
/// CGearImage::RotateByAngle) to make its staves horizontal; 0.0 when no
/// estimate is possible (no band of the page holds five-line groups in at
/// least five 16-pixel strips, or no chain of five). resolution (dpi) bounds
/// the thickness of a line at resolution / 5 + 1 rows.
///
/// When wantSpacing is set, spacing receives the staff interval in pixels
/// (the most frequent distance between neighbouring lines, smoothed) once the
/// staves were found, also when the angle comes out 0.0; it receives 0 when
/// the estimate ends before that or wantSpacing is not set.
/// Reads: one-bit pixels of page rows H/8 .. 7H/8, columns W/4 .. 3W/4.
double EstimateSkewAngle(const kv::DibView& page, int wantSpacing, int* spacing, int resolution);
double EstimateSkewAngle(CGearImage& image, int wantSpacing, int* spacing, int resolution);

/// Levels every page scanned from a document feeder by its own estimate
/// (EstimateSkewAngle at the scan resolution), the size kept; a page
/// without an estimate stays as it is. Each sheet lies its own way in the
/// feeder, so no one angle serves them all.
void DeskewAcquiredPages(std::span<kv::Image> pages, int resolution);

/// The resolution in dots per inch at which a one-bit page of music was most
/// likely scanned, for a page whose stated resolution cannot be right: from
/// its staff interval (printed staves have about 1.75 mm between lines), taken
/// to the page's own width when the page is a whole A4 or Letter sheet that
/// agrees, and to a common scanner setting when one is near. 0 when the page
/// shows no staves.
int LikelyPageDpi(const kv::DibView& page);

/// The angle in degrees (the RotateByAngle convention) that levels the long
/// horizontal lines of a one-bit page, measured to about 0.02 degree from the
/// ink rows of 32-pixel strips across the whole page: the angle at which the
/// strips' rows, moved along the slope, add up to the sharpest profile.
/// Searches -5 to 5 degrees; 0.0 for an empty page or one without such lines.
double MeasurePageSkew(const kv::DibView& page);

/// A one-bit page whose lines slope by at least 0.05 degree, turned level
/// (size kept); nothing when the page is left as it is. The recognition job
/// and the page image shown beside the recognised score both take it, so
/// that the picture is the page that was recognised.
std::optional<kv::Image> DeskewedRecognitionPage(const kv::Image& page);

/// Share (0..1) of 1 bits in the 8-pixel column band holding column x, over
/// the rows top .. bottom - 1 of rect, counting only columns inside rect.
double ColumnInkDensity(const kv::DibView& page, const GearRect& rect, int x);
/// Share of 1 bits in row y over the columns left .. right - 1 of rect.
double RowInkDensity(const kv::DibView& page, const GearRect& rect, int y);

/// Narrows rect (right and bottom exclusive, clipped to the page) to the
/// printed area: 8-pixel column bands and rows that are neither empty nor
/// solid, the top and bottom edges needing seven such rows in a row. Returns
/// 1 when a non-empty box different from rect was found and stored in rect,
/// else 0 with rect unchanged.
int FindContentBox(GearRect& rect, const kv::DibView& page);

/// The content box of a whole page widened by a margin of 1/32 of its
/// shorter side, in image coordinates (inclusive); false when empty.
bool AutoCropContentBox(const kv::DibView& page, GearRect* out);
