/*
 * Steps through the active score for measures of wrong length and stops at each finding. Starting
 * the check creates the single dialog, attaches it to the active document and runs the first step;
 * the dialog appears only if that step finds something. The walk position lives in the marker of
 * each document's editor and not in the dialog, which merely points at it, so the user may change
 * scores in between. The button state links the parts: it decides whether the next press repeats
 * the measure or passes over it. Every ending goes through EndErrorCheck, which resets the markers
 * and disposes of the dialog.
 */
#include "app/error_check_dlg.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tool_palette.h"
#include "editor/error_check.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/app_base.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/mdi_frame.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score_midi/score_to_midi.h"

namespace {

constexpr uint32_t kCaptionText = 57351;
constexpr uint32_t kTooLongText = 57352;
constexpr uint32_t kTooShortText = 57353;
constexpr uint32_t kFinishedText = 57354;
constexpr uint32_t kResumeText = 57355;
constexpr uint32_t kUnmeasurableText = 57356;
constexpr uint32_t kIgnoreText = 24600;

// Set by StartErrorCheck and cleared by EndErrorCheck; non-null means that a check is running.
CErrorCheckDlg* g_pErrorCheckDlg = nullptr;

QString Text(uint32_t id)
{
  return QString::fromUtf8(kv::LoadString(id));
}

void RepaintViews(CEMFDoc& doc)
{
  for (kv::View* v : doc.Views())
    if (auto* view = dynamic_cast<CEMFView*>(v))
      view->viewport()->update();
}

}  // namespace

CErrorCheckDlg::CErrorCheckDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Error Check"));
  setModal(false);
  // The window hints give a title bar without a close button, which leaves Quit Check and Escape
  // as the user's ways to stop.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* grid = new QGridLayout(this);
  m_message = new QLabel(this);
  m_message->setObjectName(QString::number(kMessageLabel));
  m_message->setWordWrap(true);
  m_message->setMinimumWidth(320);
  m_measure = new QLabel(this);
  m_measure->setObjectName(QString::number(kMeasureLabel));
  m_voices = new QLabel(this);
  m_voices->setObjectName(QString::number(kVoicesLabel));
  m_resume = new QPushButton(this);
  m_resume->setObjectName(QString::number(kResumeButton));
  m_resume->setDefault(true);
  m_quit = new QPushButton(tr("Quit Check"), this);
  m_quit->setObjectName(QString::number(kQuitButton));
  grid->addWidget(m_message, 0, 0, 1, 4);
  grid->addWidget(new QLabel(tr("Measure:"), this), 1, 0);
  grid->addWidget(m_measure, 1, 1);
  grid->addWidget(new QLabel(tr("Voice:"), this), 1, 2);
  grid->addWidget(m_voices, 1, 3);
  grid->addWidget(m_resume, 2, 2);
  grid->addWidget(m_quit, 2, 3);
  connect(m_resume, &QPushButton::clicked, this, [this] { OnResumeIgnore(); });
  connect(m_quit, &QPushButton::clicked, this, [] { EndErrorCheck(false); });
  SetButtonState(kDisabled);
}

QString CErrorCheckDlg::MeasureText() const
{
  return m_measure->text();
}

QString CErrorCheckDlg::VoicesText() const
{
  return m_voices->text();
}

QString CErrorCheckDlg::MessageText() const
{
  return m_message->text();
}

// A disabled button shows the Resume text as well; only kIgnore changes the label.
void CErrorCheckDlg::SetButtonState(int state)
{
  m_nButtonState = state;
  m_resume->setText(Text(state == kIgnore ? kIgnoreText : kResumeText));
  m_resume->setEnabled(state != kDisabled);
}

void CErrorCheckDlg::AttachToActiveDocument()
{
  kv::AppBase* app = kv::AppBase::Instance();
  auto* doc = app ? dynamic_cast<CEMFDoc*>(app->GetActiveDocument()) : nullptr;
  // A document without an editor counts as none. The marker pointer leads into that editor, so
  // document and marker are set or cleared together.
  m_pDoc = doc && doc->Editor() ? doc : nullptr;
  m_pMarker = m_pDoc ? &m_pDoc->Editor()->m_ErrorMarker : nullptr;
  SetButtonState(m_pDoc ? kResume : kDisabled);
  if (!m_pDoc)
    return;
  // Corrections start without a tool: none stays armed from before the check.
  CToolPalette& palette = ToolPalette();
  palette.SetEditMode(0);
  palette.ClearToolSelection();
  for (kv::View* v : m_pDoc->Views())
    if (auto* view = dynamic_cast<CEMFView*>(v))
      view->RefreshToolCursor();
}

// After a finding the button says Ignore. Going to the score turns it into Resume, and coming back
// attaches to the score active by then. While it still says Ignore, activation changes nothing, so
// showing the dialog for the first time does not lose the finding. A disabled dialog attaches too,
// and so wakes up once a score is active.
void CErrorCheckDlg::changeEvent(QEvent* event)
{
  QDialog::changeEvent(event);
  if (event->type() != QEvent::ActivationChange)
    return;
  if (isActiveWindow()) {
    // The check goes on with whichever score is active now.
    if (m_nButtonState != kIgnore)
      AttachToActiveDocument();
  } else if (m_nButtonState != kDisabled) {
    // The user went to the score: whatever was found may be corrected.
    SetButtonState(kResume);
  }
}

// Escape arrives here. The base class is not called, since EndErrorCheck hides and deletes the
// dialog itself.
void CErrorCheckDlg::reject()
{
  EndErrorCheck(false);
}

// With no document attached this returns true, the same as a finished walk. Otherwise it searches
// first and, at a finding, fills the labels, places the marker and scrolls the views.
bool CErrorCheckDlg::ErrorCheckStep()
{
  if (!m_pDoc || !m_pMarker)
    return true;
  // Override cursors stack up, so this one must be restored on every path; there is no return
  // before the restore.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  error_check::Finding finding;
  bool finished = true;
  {
    ScoreBuffer* score = m_pDoc->Score();
    ScopedCurrentScore current(m_pDoc->Header());
    // The solver works on row 3; the user's row comes back as it was.
    RowPositionGuard keep(score, 3);
    const auto solve = [score](const CErrorMarker& at, size_t start) -> uint8_t {
      // The levels are sought from the outside in, each within the one before. If one is not
      // reached, the result is 0, meaning no voice found too long.
      if (SeekPart(score, 3, at.m_nPart) != kLevelPart || SeekPage(score, 3, at.m_nPage) != kLevelPage ||
          SeekSystem(score, 3, at.m_nSystem) != kLevelSystem ||
          SeekStaff(score, 3, at.m_nStaff) != kLevelStaff)
        return 0;
      uint8_t shortVoices = 0, longVoices = 0;
      // The statistics calls bracket the solver, so the voices reported are those of this one
      // measure. The short voices are collected as well but not passed on.
      BeginMidiConvStats();
      SolveMeasureAt(score, 3, int(start));
      EndMidiConvStats(&shortVoices, &longVoices);
      return longVoices;
    };
    finished = error_check::Step(score, *m_pMarker, finding, solve);
  }
  QApplication::restoreOverrideCursor();
  if (finished)
    return true;

  CScoreEditor* editor = m_pDoc->Editor();
  // Measure number 0 leaves the field empty; other numbers are converted to the numbering shown to
  // the user.
  m_measure->setText(finding.measureNumber != 0 ? QString::number(editor->ToDisplayIndex(finding.measureNumber))
                                                : QString());
  m_voices->setText(QString::fromStdString(error_check::VoicesText(finding)));
  m_message->setText(Text(finding.verdict == error_check::Verdict::TooLong     ? kTooLongText
                          : finding.verdict == error_check::Verdict::TooShort ? kTooShortText
                                                                               : kUnmeasurableText));
  // Set only after a finding: the next press then moves past this measure unless the user visits
  // the score first.
  SetButtonState(kIgnore);

  // The marker spans the measure on its staff, in page coordinates.
  {
    ScopedCurrentScore current(m_pDoc->Header());
    CScoreSession& session = *editor;
    const uint32_t address = PackScoreAddress(m_pMarker->m_nPart, m_pMarker->m_nPage, m_pMarker->m_nSystem,
                                              m_pMarker->m_nStaff);
    RECT staff;
    RECT bounds;
    if (!(session.GotoPackedAddress(0, address) & kAddressMismatch) && session.GetStaffBounds(0, &staff, &bounds)) {
      const uint8_t* head = CursorBlock(m_pDoc->Score(), 0, kLevelStaff);
      // Turns a stream offset into a distance from the staff's left edge. The length is tested
      // before the record is read; an offset too near the end of the used stream gives 0.
      const auto anchor = [&](size_t offset) {
        const ConstStaffHeadView view(head);
        if (offset + ConstRecordHeadView::kKindData > size_t(view.Used()))
          return 0;
        const ConstRecordHeadView record(view.Stream() + offset);
        return record.Rect().left + record.Anchor();
      };
      // Both edges are kept within the staff: on a staff from 100 to 500, anchors 40 and 130 give
      // a marker from 140 to 230.
      m_pMarker->m_rcMarker.left = std::max(staff.left + anchor(finding.start), staff.left);
      m_pMarker->m_rcMarker.right = std::min(staff.left + anchor(finding.end), staff.right);
      m_pMarker->m_rcMarker.top = staff.top;
      m_pMarker->m_rcMarker.bottom = staff.bottom;
    }
  }
  // Made visible before the views scroll to it, and in each score view of the document.
  m_pMarker->m_bVisible = 1;
  for (kv::View* v : m_pDoc->Views())
    if (auto* view = dynamic_cast<CEMFView*>(v))
      view->ScrollToErrorMarker();
  return false;
}

void CErrorCheckDlg::OnResumeIgnore()
{
  if (m_nButtonState == kDisabled || !m_pMarker)
    return;
  // Only Ignore advances the walk, for example from m_nMeasure 4 to 5; Resume leaves it so that
  // the corrected measure is tested again.
  if (m_nButtonState == kIgnore)
    ++m_pMarker->m_nMeasure;
  if (ErrorCheckStep())
    EndErrorCheck(true);
}

CErrorCheckDlg* ErrorCheckDialog()
{
  return g_pErrorCheckDlg;
}

bool StartErrorCheck()
{
  // A running check is only brought forward: no step is made and its position stays.
  if (g_pErrorCheckDlg) {
    g_pErrorCheckDlg->raise();
    g_pErrorCheckDlg->activateWindow();
    return true;
  }
  kv::AppBase* app = kv::AppBase::Instance();
  g_pErrorCheckDlg = new CErrorCheckDlg(app ? app->MainFrame() : nullptr);
  // Closing must not delete the dialog, because EndErrorCheck schedules the deletion.
  g_pErrorCheckDlg->setAttribute(Qt::WA_DeleteOnClose, false);
  g_pErrorCheckDlg->AttachToActiveDocument();
  // The dialog must be attached before this step. With no usable score the step reports the end at
  // once, and only the closing message appears.
  if (g_pErrorCheckDlg->ErrorCheckStep())
    EndErrorCheck(true);
  else
    g_pErrorCheckDlg->show();
  return true;
}

bool EndErrorCheck(bool showMessage)
{
  if (!g_pErrorCheckDlg)
    return false;
  // Covers all open scores, since the dialog may have been attached to several in turn; the
  // repaint removes their highlights.
  for (CEMFDoc* doc : OpenScoreDocuments()) {
    if (CScoreEditor* editor = doc->Editor())
      editor->m_ErrorMarker.Reset();
    RepaintViews(*doc);
  }
  CErrorCheckDlg* dialog = g_pErrorCheckDlg;
  // Cleared before the message is shown, so the check already counts as ended while the message is
  // open.
  g_pErrorCheckDlg = nullptr;
  dialog->hide();
  // Deletion is deferred because this function can be running inside a click handler of the same
  // dialog.
  dialog->deleteLater();
  if (showMessage)
    kv::ShowMessage(kv::LoadString(kFinishedText), kv::LoadString(kCaptionText), kv::MessageIcon::Information);
  return true;
}
