// The graphical controllers of the score view: Playback > Graphical
// Controller > Velocity and Tempo, the display-mode commands of the Text
// and Controllers tool bar, and the placing of the graph panes under the
// staves after every layout or scroll.
#include <QScrollBar>
#include <algorithm>

#include "app/graph_manager.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "editor/score_editor.h"
#include "platform/core/block_table.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/system_view.h"

namespace {

constexpr int kFirstModeCommand = 32980;  // 32980..32983: invisible, background, filled, line view
constexpr int kLineView = 3;
constexpr int kGapBelowStaff = 4;  // pixels between a staff and its pane

uint8_t& ControllerByte()
{
  return app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
}

int HeightStep(int type)
{
  const uint8_t heights = app::Settings().VAVViewSettings[app::vav_view::kControllerHeights];
  return std::clamp(type == CGrCtManager::kTempo ? heights >> 4 : heights & 0x0F, 0, 6);
}

}  // namespace

CGrCtManager* CEMFView::GraphManager() const
{
  CScoreEditor* editor = m_document.Editor();
  return editor ? dynamic_cast<CGrCtManager*>(editor->m_GraphPanes.get()) : nullptr;
}

int CEMFView::GraphDisplayMode()
{
  return ControllerByte() & 0x0F;
}

int CEMFView::GraphController()
{
  return ControllerByte() & 0xF0;
}

void CEMFView::SetGraphDisplay(int mode, int controller)
{
  ControllerByte() = uint8_t((controller & 0xF0) | (mode & 0x0F));
  if (CScoreEditor* editor = m_document.Editor())
    editor->ResetGraphPanes(1);
  m_document.UpdateAllViews(nullptr, 0);
}

void CEMFView::RegisterGraphCommands()
{
  OnCommandRange(kFirstModeCommand, kFirstModeCommand + kLineView,
                 [this](int id) {
                   if (GraphDisplayMode() != id - kFirstModeCommand)
                     SetGraphDisplay(id - kFirstModeCommand, GraphController());
                 },
                 [](kv::CommandUpdate& u) { u.SetCheck(GraphDisplayMode() == u.id - kFirstModeCommand); });
  // Choosing the shown controller again toggles its line view.
  const auto choose = [this](int controller) {
    if (GraphController() == controller)
      SetGraphDisplay(GraphDisplayMode() == kLineView ? 0 : kLineView, controller);
    else
      SetGraphDisplay(GraphDisplayMode(), controller);
  };
  OnCommand(kVelocityGraphCommand, [choose] { choose(CGrCtManager::kVelocity); },
            [](kv::CommandUpdate& u) {
              u.SetCheck(GraphController() == CGrCtManager::kVelocity && GraphDisplayMode() != 0);
            });
  OnCommand(kTempoGraphCommand, [choose] { choose(CGrCtManager::kTempo); },
            [](kv::CommandUpdate& u) {
              u.SetCheck(GraphController() == CGrCtManager::kTempo && GraphDisplayMode() != 0);
            });
}

void CEMFView::PlaceGraphPanes()
{
  CGrCtManager* manager = GraphManager();
  ScoreBuffer* score = m_document.Score();
  if (!manager || !score)
    return;
  const int mode = GraphDisplayMode();
  const int type = GraphController();
  if (mode == 0 || (type != CGrCtManager::kVelocity && type != CGrCtManager::kTempo)) {
    manager->SetPaneMode(0, type);
    return;
  }
  manager->SetPaneMode(mode, type);
  manager->SetHostView(this, &m_document);
  const int height = 40 + 12 * HeightStep(type);
  const QRect window(QPoint(0, 0), viewport()->size());
  const kv::BlockTable& blocks = kv::BlockTable::Global();
  const ConstScoreView scoreView(score);
  for (const PageCell& cell : m_cells) {
    const QPoint pageOrigin(int(cell.page.left() - m_x.origin), int(cell.page.top() - m_y.origin));
    if (!cell.page.translated(-int(m_x.origin), -int(m_y.origin)).adjusted(0, 0, 0, height).intersects(window))
      continue;
    const uint8_t* partBlock = blocks.Data(scoreView.Part(cell.ref.part));
    const uint8_t* pageBlock = partBlock ? blocks.Data(ConstPartView(partBlock).Page(cell.ref.page)) : nullptr;
    if (!pageBlock)
      continue;
    const ConstPageView page(pageBlock);
    for (int s = 0; s < page.SystemCount(); ++s) {
      const uint8_t* systemBlock = blocks.Data(page.System(s));
      if (!systemBlock)
        continue;
      const ConstSystemView system(systemBlock);
      // Tempo: one pane per system, under its first staff.
      const int staves = type == CGrCtManager::kTempo ? std::min(system.StaffCount(), 1) : system.StaffCount();
      for (int t = 0; t < staves; ++t) {
        const uint8_t* staffBlock = blocks.Data(system.Staff(t));
        if (!staffBlock)
          continue;
        const Rect16 staff = ConstStaffHeadView(staffBlock).Rect();
        const Rect16 span = type == CGrCtManager::kTempo ? system.Frame() : staff;
        const int left = type == CGrCtManager::kTempo ? span.left : staff.left;
        const int width = std::max(span.right - left, 1);
        const QRect rect(pageOrigin.x() + m_zoom.Scale(left), pageOrigin.y() + m_zoom.Scale(staff.bottom) + kGapBelowStaff,
                         std::max(m_zoom.Scale(width), 8), height);
        if (rect.intersects(window))
          manager->ShowGraph(PackScoreAddress(cell.ref.part, cell.ref.page, s, t), rect, width);
      }
    }
  }
  manager->HideUnplaced();
}
