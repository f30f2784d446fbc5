/*
 * Chooses stem direction; off list-flag staves, right button plus toggle cancel out.
 */
#include "notation/note_tool_helpers.h"

bool PickNoteDirection(const CStaffDrawContext& ctx, int step, bool rightButton, bool flipToggle)
{
  if (ctx.m_bListFlag)
    return rightButton;
  return ((step > 131) != rightButton) != flipToggle;
}
