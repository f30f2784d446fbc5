// The graphical controllers of the score view: Playback > Graphical
// Controller > Velocity and Tempo, the display-mode commands of the Text
// and Controllers tool bar, and the placing of the graph panes under the
// staves after every layout or scroll.
#include <QScrollBar>
#include <algorithm>

#include "app/graph_manager.h"
#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/score_editor.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"

namespace {

// Keeps the graph mode and the shown controller in one settings byte and fits the graph panes to
// them. The mode and controller commands go through SetGraphDisplay, which writes the controller,
// leaves a changed mode to SetGraphControllerMode because the palette's tools depend on it, and
// then resets the panes of the open scores. PlaceGraphPanes has AttachGraphPanes decide whether
// there is anything to show, hands over the pane places of the visible pages, and finishes with
// LayoutGraphPanes. The height commands skip the reset and only place the panes again.
constexpr int kFirstModeCommand = 32980;  // 32980..32983: invisible, background, filled, line view
constexpr int kBackground = 1;
constexpr int kFilledView = 2;
constexpr int kLineView = 3;
constexpr int kUpdateTempoGraphCommand = 32990;
constexpr int kTallerGraphCommand = 32968;
constexpr int kShorterGraphCommand = 32969;
constexpr int kDumpTempoListCommand = 32993;  // no menu entry, key or button
constexpr int kMaxHeightStep = 6;
constexpr int kTextAndControllersBar = 131;

// The mode is in the low four bits and the controller in the high four; a writer of one has to
// carry the other over.
uint8_t& ControllerByte()
{
  return app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
}

// Tempo has the high four bits, any other type the low four: 0x52 gives 5 for tempo and 2 for
// velocity. Four bits can hold up to 15, hence the clamp on reading too.
int HeightStep(int type)
{
  const uint8_t heights = app::Settings().VAVViewSettings[app::vav_view::kControllerHeights];
  return std::clamp(type == CGrCtManager::kTempo ? heights >> 4 : heights & 0x0F, 0, kMaxHeightStep);
}

void SetHeightStep(int type, int step)
{
  uint8_t& heights = app::Settings().VAVViewSettings[app::vav_view::kControllerHeights];
  // Clamped before packing, since a step of -1 or 16 would spill into the other controller's half.
  step = std::clamp(step, 0, kMaxHeightStep);
  heights =
      type == CGrCtManager::kTempo ? uint8_t((heights & 0x0F) | step << 4) : uint8_t((heights & 0xF0) | step);
}

// Drops the top byte, so that only the three colour components reach Blend and the manager.
kv::Colour ViewColour(size_t offset)
{
  return kv::LoadU32LE(app::Settings().VAVViewSettings.data(), offset) & 0xFFFFFF;
}

// a weighted a + (1 - weight) b, per component.
uint32_t Blend(uint32_t a, uint32_t b, int weightPercent)
{
  uint32_t out = 0;
  // Each component is mixed by itself, so none carries into the next: 200 and 100 at 35 percent
  // give 135. The division drops the remainder, and the weight has to stay within 0..100 for the
  // result to fit its byte.
  for (int shift = 0; shift < 24; shift += 8) {
    const int x = int(a >> shift & 0xFF), y = int(b >> shift & 0xFF);
    out |= uint32_t((x * weightPercent + y * (100 - weightPercent)) / 100) << shift;
  }
  return out;
}

}  // namespace

// Sets the mode half of the byte and brings the tools into line; resetting the panes and
// repainting are left to SetGraphDisplay.
void SetGraphControllerMode(int mode)
{
  mode = std::clamp(mode, 0, kLineView);
  ControllerByte() = uint8_t((ControllerByte() & 0xF0) | mode);
  // The filled and line views lay panes over the staves that take the
  // mouse: no tool can be placed meanwhile.
  CToolPalette& palette = ToolPalette();
  if (mode == kFilledView || mode == kLineView) {
    // The save has to come before the two calls that clear the tools, or there would be nothing
    // left to restore in the other modes.
    palette.SaveToolState();
    palette.SetEditMode(0);
    palette.ClearToolSelection();
  } else {
    palette.RestoreToolState();
  }
  // The palette is shared, so the cursor is refreshed in the other score windows as well.
  for (CEMFDoc* doc : OpenScoreDocuments())
    for (kv::View* view : doc->Views())
      if (auto* score = dynamic_cast<CEMFView*>(view))
        score->RefreshToolCursor();
}

// Null without an editor, or when its panes object is of another class; callers test for it.
CGrCtManager* CEMFView::GraphManager() const
{
  CScoreEditor* editor = m_document.Editor();
  return editor ? dynamic_cast<CGrCtManager*>(editor->m_GraphPanes.get()) : nullptr;
}

int CEMFView::GraphDisplayMode()
{
  return ControllerByte() & 0x0F;
}

// The value is left in the high four bits, unshifted, and is compared with the CGrCtManager types
// as it is.
int CEMFView::GraphController()
{
  return ControllerByte() & 0xF0;
}

void CEMFView::SetGraphDisplay(int mode, int controller)
{
  // Compared before anything is written, as the tool state and the tool bar below depend on a real
  // change of mode.
  const bool newMode = mode != GraphDisplayMode();
  // Only the controller changes here, with the old mode kept beside it.
  ControllerByte() = uint8_t((controller & 0xF0) | (ControllerByte() & 0x0F));
  if (newMode)
    SetGraphControllerMode(mode);
  // Every score window shows the new graphs.
  for (CEMFDoc* doc : OpenScoreDocuments()) {
    if (CScoreEditor* editor = doc->Editor())
      editor->ResetGraphPanes(1);
    doc->UpdateAllViews(nullptr, 0);
  }
  // The bar is brought out on entering one of these modes. A change of controller alone leaves a
  // hidden bar hidden.
  if (newMode && (mode == kFilledView || mode == kLineView))
    if (CScoreApp* app = CScoreApp::Get())
      if (QWidget* bar = app->GetControlBar(kTextAndControllersBar); bar && bar->isHidden())
        bar->show();
}

void CEMFView::RegisterGraphCommands()
{
  OnCommandRange(kFirstModeCommand, kFirstModeCommand + kLineView,
                 [this](int id) {
                   // Choosing the current mode again does nothing, which spares the panes a reset.
                   if (GraphDisplayMode() != id - kFirstModeCommand)
                     SetGraphDisplay(id - kFirstModeCommand, GraphController());
                 },
                 [](kv::CommandUpdate& u) { u.SetCheck(GraphDisplayMode() == u.id - kFirstModeCommand); });
  // Choosing the shown controller again toggles its line view.
  const auto choose = [this](int controller) {
    // With tempo shown in line view, choosing tempo hides it; from any other mode it goes to line
    // view. Choosing the other controller keeps the mode as it is.
    if (GraphController() == controller)
      SetGraphDisplay(GraphDisplayMode() == kLineView ? 0 : kLineView, controller);
    else
      SetGraphDisplay(GraphDisplayMode(), controller);
  };
  OnCommand(kVelocityGraphCommand, [choose] { choose(CGrCtManager::kVelocity); },
            [](kv::CommandUpdate& u) {
              // The controller is remembered while the graphs are invisible, so the check mark
              // also asks for a mode other than 0.
              u.SetCheck(GraphController() == CGrCtManager::kVelocity && GraphDisplayMode() != 0);
            });
  OnCommand(kTempoGraphCommand, [choose] { choose(CGrCtManager::kTempo); },
            [](kv::CommandUpdate& u) {
              u.SetCheck(GraphController() == CGrCtManager::kTempo && GraphDisplayMode() != 0);
            });
  // The pane height of the shown controller, one step of an eighth of the
  // staff height above and below it.
  const auto resize = [](int delta) {
    if (GraphDisplayMode() == 0)
      return;
    // The clamp in SetHeightStep makes a step past either end harmless: 6 plus 1 is stored as 6.
    SetHeightStep(GraphController(), HeightStep(GraphController()) + delta);
    for (CEMFDoc* doc : OpenScoreDocuments())
      for (kv::View* view : doc->Views())
        if (auto* score = dynamic_cast<CEMFView*>(view)) {
          // The heights are read anew while placing, so the panes take their new size without
          // being reset.
          score->PlaceGraphPanes();
          score->viewport()->update();
        }
  };
  OnCommand(
      kTallerGraphCommand, [resize] { resize(1); },
      [](kv::CommandUpdate& u) {
        u.Enable(GraphDisplayMode() != 0 && HeightStep(GraphController()) < kMaxHeightStep);
      });
  OnCommand(
      kShorterGraphCommand, [resize] { resize(-1); },
      [](kv::CommandUpdate& u) { u.Enable(GraphDisplayMode() != 0 && HeightStep(GraphController()) > 0); });
  // The tempo pictures behind the staves are kept until asked for again.
  OnCommand(
      kUpdateTempoGraphCommand,
      [this] {
        // Only this document's pictures are thrown away, unlike in SetGraphDisplay, which goes
        // through the open scores.
        if (CScoreEditor* editor = m_document.Editor())
          editor->ResetGraphPanes(1);
        m_document.UpdateAllViews(nullptr, 0);
      },
      [](kv::CommandUpdate& u) {
        u.Enable(GraphDisplayMode() == kBackground && GraphController() == CGrCtManager::kTempo);
      });  // A listing of the score's tempo list, for diagnostics.
  OnCommand(kDumpTempoListCommand, [this] {
    if (CScoreEditor* editor = m_document.Editor())
      editor->DumpTempoBuffer();
  });
}

// True means that the panes are attached and may be placed, and also that manager, editor and
// score exist.
bool CEMFView::AttachGraphPanes()
{
  CGrCtManager* manager = GraphManager();
  CScoreEditor* editor = m_document.Editor();
  if (!manager || !editor || !m_document.Score())
    return false;
  const int type = GraphController();
  // A controller value that is neither velocity nor tempo counts as mode 0, and the manager is
  // then told to show nothing.
  const int mode = type == CGrCtManager::kVelocity || type == CGrCtManager::kTempo ? GraphDisplayMode() : 0;
  if (mode == 0) {
    manager->SetPaneMode(0, type);
    return false;
  }
  // The curve colours are at bytes 48 and 52. The paper is entry 1 of the colour table that
  // ViewSettingsColour reads.
  const uint32_t curve = ViewColour(type == CGrCtManager::kVelocity ? 48 : 52);
  const uint32_t paper = ViewColour(4 + 4 * 1);
  // The thumbnail's curve is mostly paper, to stay faint behind the notes: black on white comes
  // out as 165 in each component.
  manager->SetThumbnailColours(paper, Blend(curve, paper, 35));
  // Done again at each placing, because the editor belongs to the document and can serve several
  // of its windows.
  editor->AttachGraphPanes(this, &m_document);
  return true;
}

void CEMFView::PlaceGraphPanes()
{
  ScoreBuffer* score = m_document.Score();
  // Also covers a missing score, manager or editor, so the pointers are used below without another
  // test.
  if (!AttachGraphPanes())
    return;
  CGrCtManager* manager = GraphManager();
  CScoreEditor* editor = m_document.Editor();
  const int mode = GraphDisplayMode();
  const int type = GraphController();
  // Background mode places no panes of its own here and goes straight to LayoutGraphPanes.
  if (mode == kFilledView || mode == kLineView) {
    const QRect window(QPoint(0, 0), viewport()->size());
    for (const PageCell& cell : m_cells) {
      // Taking off the scroll origin gives window coordinates: a page at 1000 with the origin at
      // 300 starts at 700. Pages that miss the window are passed over.
      const QRect page = cell.page.translated(-int(m_x.origin), -int(m_y.origin));
      if (cell.height == 0 || !page.intersects(window))
        continue;
      // GraphPanePlaces is not given the page's place in the window, so that offset is set here,
      // before the page's ShowGraph calls.
      editor->ScrollGraphPanes(page.left(), page.top());
      for (const GraphPanePlace& place : GraphPanePlaces(score, cell.ref, m_zoom, type, HeightStep(type))) {
        // QRect's corner points are inclusive, hence the 1 taken off: left 10 and right 110 make a
        // width of 100, not 101.
        const QRect rect(QPoint(place.rect.left, place.rect.top),
                         QPoint(place.rect.right - 1, place.rect.bottom - 1));
        manager->ShowGraph(place.address, rect, place.curveWidth, mode == kLineView, ZoomPercent());
      }
    }
  }
  // Comes last, once the visible pages have handed over their places.
  editor->LayoutGraphPanes(viewport()->width(), viewport()->height());
}
