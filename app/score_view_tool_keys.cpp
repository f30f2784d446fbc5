// The letter keys that switch tools and modes (C, D, V, Z, A, F) and Esc.
// The keys reach the view as commands (score_view_mouse.cpp posts them);
// each ends by showing the tool's cursor.
#include <QAction>

#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "platform/qt/app_base.h"

namespace {

constexpr int kEscapeCommand = 2;
constexpr int kCommandC = 32845;
constexpr int kCommandD = 32848;
constexpr int kCommandV = 32849;
constexpr int kCommandZ = 32879;
constexpr int kCommandA = 32850;
constexpr int kCommandF = 32880;
constexpr int kMultipleTieTool = 16415;
constexpr int kEighthNoteTool = 16404;
constexpr uint32_t kEditShapeBit = 0x8000;
constexpr uint32_t kInsertChange = 0x30;
constexpr uint32_t kInsertDeleteByGroup = 0x50;

/// What the keys remember across presses: the last beam tool taken off
/// with F (the palette keeps the last note value).
struct RememberedTools {
  int beamTool = 0;
};

RememberedTools& Remembered()
{
  static RememberedTools tools;
  return tools;
}

/// The tools that only add to a note (ties, dots) or stand for several
/// measures: C gives the note value back from them.
bool IsStandaloneTool(int tool)
{
  return tool != 16414 && tool != kMultipleTieTool && tool != 16431 && tool != kDotTool && tool != 16433;
}

bool IsSelectedAndEnabled(const CToolPalette& palette, int tool)
{
  const uint8_t flags = palette.Flags(tool);
  return (flags & CToolPalette::kSelected) && (flags & CToolPalette::kAvailable);
}

void SetMode(CToolPalette& palette, uint32_t mode)
{
  palette.SetEditMode((palette.ModeWord() & kEditShapeBit) | mode);
}

/// Makes tool the only one selected (SelectTool toggles a selected tool).
void ChooseTool(CToolPalette& palette, int tool)
{
  palette.ClearToolSelection();
  palette.SelectTool(tool);
}

/// D and V: the tool in Insert mode; pressed again, Insert and Delete by
/// Group swap.
void ToggleTool(CToolPalette& palette, int tool)
{
  if (palette.GetCurrentTool() != tool) {
    ChooseTool(palette, tool);
    SetMode(palette, CToolPalette::kInsertMode);
  } else if (palette.ModeWord() & kInsertDeleteByGroup) {
    palette.SetEditMode((palette.ModeWord() ^ kInsertDeleteByGroup) & CToolPalette::kModeMask);
  } else {
    SetMode(palette, CToolPalette::kInsertMode);
  }
}

}  // namespace

void CEMFView::RegisterToolKeyCommands()
{
  const auto key = [this](int id, void (*run)(CToolPalette&)) {
    OnCommand(id, [this, run] {
      run(ToolPalette());
      RefreshToolCursor();
    });
  };
  key(kCommandC, [](CToolPalette& palette) {
    const uint32_t mode = palette.ModeWord();
    if (!(mode & kInsertChange))
      SetMode(palette, CToolPalette::kInsertMode);
    else if (IsStandaloneTool(palette.GetCurrentTool()) || !palette.LastNoteTool())
      palette.SetEditMode((mode ^ kInsertChange) & CToolPalette::kModeMask);
    else {
      // A tool without a value of its own (a tie, a dot): back to the note.
      ChooseTool(palette, palette.LastNoteTool());
      SetMode(palette, CToolPalette::kInsertMode);
    }
  });
  key(kCommandD, [](CToolPalette& palette) { ToggleTool(palette, kDotTool); });
  key(kCommandV, [](CToolPalette& palette) { ToggleTool(palette, kMultipleTieTool); });
  key(kCommandZ, [](CToolPalette& palette) {
    if (palette.FindSelectedTool(kNoteToolFirst, kClusterTool) && IsSelectedAndEnabled(palette, kClusterTool))
      palette.SelectTool(palette.LastNoteTool());
    else
      palette.SelectTool(kClusterTool);
  });
  key(kCommandA, [](CToolPalette& palette) {
    if (!palette.FindSelectedTool(kEighthNoteTool, kNoteToolLast))
      return;
    if (IsSelectedAndEnabled(palette, kRightBeamTool))
      palette.SelectTool(kMiddleBeamTool);
    else if (IsSelectedAndEnabled(palette, kMiddleBeamTool))
      palette.SelectTool(kLeftBeamTool);
    else
      palette.SelectTool(kRightBeamTool);
  });
  key(kCommandF, [](CToolPalette& palette) {
    if (!palette.FindSelectedTool(kEighthNoteTool, kNoteToolLast))
      return;
    if (const int beam = palette.FindSelectedTool(kRightBeamTool, kLeftBeamTool)) {
      Remembered().beamTool = beam;
      palette.SelectTool(beam);  // takes it off
    } else {
      if (!Remembered().beamTool)
        Remembered().beamTool = kRightBeamTool;
      palette.SelectTool(Remembered().beamTool);
    }
  });
  OnCommand(kEscapeCommand, [this] {
    CToolPalette& palette = ToolPalette();
    palette.SetEditMode(CToolPalette::kInsertMode);
    palette.ClearToolSelection();
    RefreshToolCursor();
    viewport()->update();
  });
  auto* escape = new QAction(this);
  escape->setShortcut(Qt::Key_Escape);
  escape->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QAction::triggered, this, [] { kv::AppBase::Instance()->Router().Route(kEscapeCommand); });
  addAction(escape);
}
