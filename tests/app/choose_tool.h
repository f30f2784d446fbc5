// Choosing a palette tool as a user does, without taking it off again.
#pragma once

#include <QApplication>

#include "app/tool_palette.h"
#include "platform/qt/app_base.h"

namespace apptest {

/// Chooses a palette tool through its command, as a click on its button
/// does, unless it is chosen already: a score window opens with Note 1/4,
/// and the command given again would take the tool off.
inline void ChooseTool(int tool)
{
  if (!(ToolPalette().Flags(tool) & CToolPalette::kSelected))
    kv::AppBase::Instance()->Router().Route(tool);
  QApplication::processEvents();
}

}  // namespace apptest
