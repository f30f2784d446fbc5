// Playback > Step Time Keyboard shows or hides the step-time keypad. Asking
// for it sets its option again when "Do not display this window in the
// future" had cleared it.
#include "app/floating_tool_window.h"
#include "app/main_frame.h"
#include "app/settings_blocks.h"

namespace {
constexpr int kStepKeyboardCommand = 33703;
}

void CMainFrame::RegisterKeypadCommand()
{
  OnCommand(
      kStepKeyboardCommand,
      [] {
        CFloatingToolWindow& owner = CFloatingToolWindow::Get();
        const bool show = !(owner.StepMode() && owner.Keypad() && owner.Keypad()->isVisible());
        if (show) {
          app::AppSettings().SetFlag(app::app_flags::kShowFloatingToolWindow, true);
          owner.SetStepKeypadVisible(false);
        }
        owner.SetStepKeypadVisible(show);
      },
      [](kv::CommandUpdate& u) {
        const CFloatingToolWindow& owner = CFloatingToolWindow::Get();
        u.SetCheck(owner.StepMode() && owner.Keypad() && owner.Keypad()->isVisible());
      });
}
