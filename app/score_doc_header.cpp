// Edit > Score Header, Options > Measure Numbers and Options > Auto Save:
// the first page's title, composer and part name with their show switches,
// the number the first measure carries, and when copies are saved.
#include <QApplication>
#include <algorithm>

#include "app/auto_save_dlg.h"
#include "app/custom_msg_box.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "platform/core/bytes.h"
#include "dialogs/score_navigation_dlgs.h"
#include "editor/pos_guard.h"
#include "editor/score_session.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"

namespace {

constexpr uint32_t kStrHeaderHints = 131;
constexpr uint32_t kStrDoNotShowAgain = 30;
constexpr int kTitleSize = 48;
constexpr int kPartNameSize = 128;
// Header room (page units) above the first staff: a title, a composer, the
// gap under either, and a tempo mark.
constexpr int kTitleRoom = 200;
constexpr int kLineRoom = 100;
constexpr int kHeaderClearance = 128;
// Part layout bits a change of the header leaves stale.
constexpr uint8_t kPartFitBits = 0x04 | 0x08;

struct HeaderTexts {
  std::string title, composer, partName;
  uint8_t flags = 0;
};

void WriteHeader(ScoreBuffer* score, const HeaderTexts& header)
{
  ScoreView view(score);
  view.SetTitle(header.title.substr(0, kTitleSize - 1));
  view.SetSubtitle(header.composer.substr(0, kTitleSize - 1));
  if (uint8_t* part = CursorBlock(score, 0, kLevelPart)) {
    PartView p(part);
    p.SetTitleFlags(header.flags);
    p.SetFlags(0, uint8_t(p.Flags(0) & ~kPartFitBits));
    WriteFixedText(part + ConstPartView::kName, ConstPartView::kNameSize, header.partName.substr(0, kPartNameSize - 1));
  }
}

}  // namespace

void CEMFDoc::InstallHeaderCommands()
{
  const auto withScore = [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); };
  OnCommand(kScoreHeaderCommand, [this] { ScoreHeaderWithDialog(); }, withScore);
  OnCommand(kStartingMeasureCommand, [this] {
    ScoreBuffer* score = Score();
    if (!score)
      return;
    CStartingMeasureDlg dialog(QApplication::activeWindow());
    dialog.m_nStartMeasure = ConstScoreView(score).MeasureOffset() + 1;
    if (dialog.exec() == QDialog::Accepted)
      SetMeasureOffset(dialog.m_nStartMeasure - 1);
  }, withScore);
  OnCommand(kAutoSaveCommand, [] {
    CAutoSaveDlg dialog(QApplication::activeWindow());
    dialog.exec();
  });
  OnCommand(kNumberFirstMeasureCommand, [this] {
    if (ScoreBuffer* score = Score())
      SetMeasureOffset(ConstScoreView(score).MeasureOffset() >= 0 ? -1 : 0);
  }, [this](kv::CommandUpdate& u) {
    ScoreBuffer* score = Score();
    u.Enable(score != nullptr);
    u.SetCheck(score && ConstScoreView(score).MeasureOffset() >= 0);
  });
}

void CEMFDoc::SetMeasureOffset(int offset)
{
  ScoreBuffer* score = Score();
  if (!score)
    return;
  // The offset belongs to the score and goes into its undo steps with it.
  m_pEditor->BeginUndoStep(CScoreEditor::kScopeStaffData);
  kv::StoreI16LE(ScoreView(score).Bytes(), ConstScoreView::kMeasureOffset, int16_t(std::clamp(offset, -10001, 9999)));
  m_pEditor->EndUndoStep(1);
  SetModifiedFlag(true);
  UpdateAllViews(nullptr, 1, nullptr);
}

void CEMFDoc::ScoreHeaderWithDialog()
{
  ScoreBuffer* score = Score();
  if (!score || GetCursorLevel(score, 0) < kLevelPart)
    return;
  const ConstScoreView view(score);
  const ConstPartView part(CursorBlock(score, 0, kLevelPart));
  CFirstPageHeaderDlg dialog(QApplication::activeWindow());
  const std::string oldTitle = view.Title(), oldComposer = view.Subtitle();
  dialog.m_strTitle = QString::fromStdString(oldTitle);
  dialog.m_strComposer = QString::fromStdString(oldComposer);
  dialog.m_strPartName = QString::fromLatin1(part.Name(), qsizetype(strnlen(part.Name(), kPartNameSize)));
  dialog.m_bShowTitle = part.TitleFlags() & 1;
  dialog.m_bShowComposer = (part.TitleFlags() >> 1) & 1;
  dialog.m_bShowPartName = (part.TitleFlags() >> 2) & 1;
  if (dialog.exec() != QDialog::Accepted)
    return;
  HeaderTexts header;
  header.title = dialog.m_strTitle.toStdString();
  header.composer = dialog.m_strComposer.toStdString();
  header.partName = dialog.m_strPartName.toLatin1().toStdString();
  header.flags = uint8_t((dialog.m_bShowTitle ? 1 : 0) | (dialog.m_bShowComposer ? 2 : 0) |
                         (dialog.m_bShowPartName ? 4 : 0));

  // The room the header needs, counted from the texts stored before the
  // change: a new title always goes through a full re-flow.
  int needed = 0;
  if (!oldTitle.empty() && (header.flags & 1))
    needed += kTitleRoom;
  if (!oldComposer.empty() && (header.flags & 2))
    needed += kLineRoom;
  if (needed > 0)
    needed += kLineRoom;
  if (view.Tempo() > 0)
    needed += kLineRoom;
  bool fits = false;
  {
    ScopedCurrentScore current(m_pHeader.get());
    CScorePosGuard keep(m_pEditor.get(), 0, true);
    const int page = std::max<int>(0, GetPageIndex(score, 0));
    if (needed > 0 && GoToPosition(score, 0, GetPartIndex(score, 0), page, 0, 0, 0, false)) {
      const LevelDescriptor descriptor(GetEffectiveDescriptor(score, 0));
      const ConstStaffHeadView staff(CursorBlock(score, 0, kLevelStaff));
      if (descriptor && staff)
        fits = needed <= staff.Rect().top - descriptor.Word(LevelDescriptor::kTopMargin) - kHeaderClearance;
    }
  }
  if (fits) {
    ScopedCurrentScore current(m_pHeader.get());
    m_pEditor->BeginUndoStep(CScoreEditor::kScopeStaffData);
    WriteHeader(score, header);
    m_pEditor->EndUndoStep(1);
    SetModifiedFlag(true);
    UpdateAllViews(nullptr, 1, nullptr);
  } else {
    EditWholeScore([&header](CScoreSession& context) { WriteHeader(context.m_pScore, header); });
    SetModifiedFlag(true);
  }
  if (app::AppSettings().Flag(app::app_flags::kWarnHeaderHints)) {
    int ticked = 0;
    CustomMessageBox(0, kStrHeaderHints, kStrDoNotShowAgain, kLayoutOk | kIconInformation, &ticked);
    if (ticked)
      app::AppSettings().SetFlag(app::app_flags::kWarnHeaderHints, false);
  }
}
