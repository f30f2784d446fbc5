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
#include "editor/score_session.h"
#include "notation/page_layout.h"
#include "score/cursors.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/structure_tables.h"

namespace {

constexpr uint32_t kStrAppTitle = 57344;
constexpr uint32_t kStrHeaderHints = 131;
constexpr uint32_t kStrDoNotShowAgain = 30;
constexpr int kTitleSize = 48;
constexpr int kPartNameSize = 128;
// Part layout bits a change of the header leaves stale.
constexpr uint8_t kPartFitBits = 0x04 | 0x08;

struct HeaderTexts {
  std::string title, composer, partName;
  uint8_t flags = 0;
};

// At most maxBytes of UTF-8 text, never ending inside a character.
std::string Utf8Prefix(const std::string& text, size_t maxBytes)
{
  if (text.size() <= maxBytes)
    return text;
  size_t end = maxBytes;
  while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void WriteHeader(ScoreBuffer* score, const HeaderTexts& header)
{
  ScoreView view(score);
  view.SetTitle(Utf8Prefix(header.title, kTitleSize - 1));
  view.SetSubtitle(Utf8Prefix(header.composer, kTitleSize - 1));
  if (uint8_t* part = CursorBlock(score, 0, kLevelPart)) {
    PartView p(part);
    p.SetTitleFlags(header.flags);
    p.SetFlags(0, uint8_t(p.Flags(0) & ~kPartFitBits));
    WriteFixedText(part + ConstPartView::kName, ConstPartView::kNameSize, Utf8Prefix(header.partName, kPartNameSize - 1));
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
  const int16_t value = int16_t(std::clamp(offset, -10001, 9999));
  EditWholeScore([this, value](CScoreSession& context) {
    kv::StoreI16LE(ScoreView(context.m_pScore).Bytes(), ConstScoreView::kMeasureOffset, value);
    // A tempo mark stays clear of the numbers as they now read.
    for (int i = 0, n = PageCount(); i < n; ++i) RelayoutPageTempoMarks(context.m_pScore, PageAt(i));
  });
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
  dialog.m_strPartName = QString::fromUtf8(part.Name(), qsizetype(strnlen(part.Name(), kPartNameSize)));
  dialog.m_bShowTitle = part.TitleFlags() & 1;
  dialog.m_bShowComposer = (part.TitleFlags() >> 1) & 1;
  dialog.m_bShowPartName = (part.TitleFlags() >> 2) & 1;
  if (dialog.exec() != QDialog::Accepted)
    return;
  HeaderTexts header;
  header.title = dialog.m_strTitle.toStdString();
  header.composer = dialog.m_strComposer.toStdString();
  header.partName = dialog.m_strPartName.toStdString();
  header.flags = uint8_t((dialog.m_bShowTitle ? 1 : 0) | (dialog.m_bShowComposer ? 2 : 0) |
                         (dialog.m_bShowPartName ? 4 : 0));

  // One transaction: the texts live in the score and part records, which
  // only a whole-score step takes back; the re-flow leaves every system
  // that still fits under the header where it stands.
  EditWholeScore([&header](CScoreSession& context) { WriteHeader(context.m_pScore, header); });
  SetModifiedFlag(true);
  if (app::AppSettings().Flag(app::app_flags::kWarnHeaderHints)) {
    int ticked = 0;
    CustomMessageBox(kStrAppTitle, kStrHeaderHints, kStrDoNotShowAgain, kLayoutOk | kIconInformation,
                     &ticked);
    if (ticked)
      app::AppSettings().SetFlag(app::app_flags::kWarnHeaderHints, false);
  }
}
