// The ledger lines shown under the mouse while a note tool hovers above or
// below a staff: the lines a note placed there would need, so that the
// step it lands on can be read before the click.
//
// Reads the staff's frame, line spacing, line count and line unit of a
// staff-scale drawing context. Page units.
#pragma once

#include <vector>

#include "notation/staff_draw_context.h"
#include "platform/core/painter.h"

/// The ledger lines for a note at a page point: each 2 line spacings wide,
/// centred on x, one line unit high. None when the point lies beside the
/// staff, on it, or more than a staff height (and a space) away from it.
std::vector<kv::Rect> LedgerFeedbackLines(const CStaffDrawContext& ctx, kv::Point point);
