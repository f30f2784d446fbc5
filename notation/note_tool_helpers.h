// Mouse helpers of the note tools.
#pragma once

#include "notation/staff_draw_context.h"

/// True for a stem down. On a staff with the list flag the right mouse
/// button alone decides; otherwise a note on or above the middle line of a
/// five-line staff (step above 131) points down, inverted while the right
/// button is held and again while the stem-flip toggle (mode bit 0) is on.
bool PickNoteDirection(const CStaffDrawContext& ctx, int step, bool rightButton, bool flipToggle);
