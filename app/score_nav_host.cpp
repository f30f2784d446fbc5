/*
 * Serves the navigating dialogs from the score's edit cursor, which is cursor row 0. Where reads
 * that row and MoveTo sends it elsewhere and then refreshes the windows, while the counting
 * methods walk row 3, so asking for a count leaves the cursor alone. The cursor calls run with the
 * document's header made current for the length of a scope. Without a score the counts are 0 and
 * MoveTo does nothing.
 */
#include "app/score_nav_host.h"

#include <algorithm>
#include <string>

#include "app/custom_msg_box.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "platform/core/resources.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace {

constexpr uint32_t kStrAppTitle = 57344;
constexpr uint32_t kStrChangesPending = 112;
constexpr uint32_t kStrDoNotDisplay = 30;
constexpr uint32_t kStrApply = 24634;
constexpr uint32_t kStrDiscard = 24650;
constexpr uint32_t kStrCancel = 24603;
constexpr uint32_t kStrMayLoseNotes = 47;
constexpr uint32_t kStrOkNew = 24608;
constexpr uint32_t kStrOk = 24604;

}  // namespace

NavPosition ScoreNavHost::Where()
{
  NavPosition at;
  ScoreBuffer* score = m_doc.Score();
  if (!score)
    return at;
  ScopedCurrentScore current(m_doc.Header());
  // Above staff level the position is returned as it was constructed, so the indexes below are
  // read only for a cursor that has reached a staff.
  if (GetCursorLevel(score, 0) < kLevelStaff)
    return at;
  at.onStaff = true;
  at.part = std::max<int>(0, GetPartIndex(score, 0));
  at.partCount = GetPartCount(score);
  at.page = std::max<int>(0, GetPageIndex(score, 0));
  at.pageCount = PageCount(at.part);
  at.system = std::max<int>(0, GetSystemIndex(score, 0));
  at.systemCount = SystemCount(at.part, at.page);
  return at;
}

int ScoreNavHost::PageCount(int part)
{
  ScoreBuffer* score = m_doc.Score();
  if (!score)
    return 0;
  ScopedCurrentScore current(m_doc.Header());
  RowPositionGuard keep(score, 3);
  return SeekPart(score, 3, part) > 0 ? GetPageCount(score, 3) : 0;
}

int ScoreNavHost::SystemCount(int part, int page)
{
  ScoreBuffer* score = m_doc.Score();
  if (!score)
    return 0;
  ScopedCurrentScore current(m_doc.Header());
  RowPositionGuard keep(score, 3);
  // The order matters: the page is sought within the part just reached, and a failed seek gives 0
  // without counting from the wrong place.
  return SeekPart(score, 3, part) > 0 && SeekPage(score, 3, page) > 0 ? GetSystemCount(score, 3) : 0;
}

void ScoreNavHost::MoveTo(int part, int page, int system)
{
  ScoreBuffer* score = m_doc.Score();
  if (!score)
    return;
  {
    ScopedCurrentScore current(m_doc.Header());
    GoToPosition(score, 0, part, page, system, 0, 0, false);
  }
  // The views lay out their pages again here, so this comes before the scroll below, which needs
  // the cursor page's new layout.
  m_doc.UpdateAllViews(nullptr);
  // The active score window shows the system the cursor went to.
  if (kv::AppBase* app = kv::AppBase::Instance(); app && app->MainFrame())
    if (auto* view = dynamic_cast<CEMFView*>(app->MainFrame()->ActiveView());
        view && &view->Document() == &m_doc)
      view->ScrollToCursorSystem();
}

uint32_t ScoreNavHost::SettingsWord()
{
  return app::AppSettings().Flags();
}

void ScoreNavHost::SetSettingsWord(uint32_t word)
{
  app::AppSettings().SetFlags(word);
}

int ScoreNavHost::AskApplyQuestion(int* checkState)
{
  *checkState = 0;
  // The copy into a std::string gives fromUtf8 a terminated text; it lives until the QString has
  // been built.
  const auto label = [](uint32_t id) { return QString::fromUtf8(std::string(kv::LoadString(id)).c_str()); };
  return CustomButtonsMessageBox(kStrAppTitle, kStrChangesPending, kStrDoNotDisplay, label(kStrApply),
                                 label(kStrDiscard), label(kStrCancel), checkState);
}

int ScoreNavHost::AskOkNewQuestion(int* checkState)
{
  *checkState = 0;
  const auto label = [](uint32_t id) { return QString::fromUtf8(std::string(kv::LoadString(id)).c_str()); };
  return CustomButtonsMessageBox(kStrAppTitle, kStrMayLoseNotes, kStrDoNotDisplay, label(kStrOkNew),
                                 label(kStrOk), label(kStrCancel), checkState);
}
