// Drawing object by object, a debugging aid: the view draws its pages up to
// the n-th visible object, then the Step Drawing dialog names that object
// and waits. Each step repaints the window outside painting, so the
// painter never waits for the user.
#include <QApplication>

#include "app/score_view.h"
#include "dialogs/step_drawing_dlg.h"

CStepDrawingDlg* CEMFView::StepDrawingDialog() const
{
  return m_stepDialog.data();
}

void CEMFView::StartStepDrawing()
{
  if (m_steps)
    return;
  m_steps = DrawStepLimit{};
  DrawNextStep();
}

void CEMFView::DrawNextStep()
{
  if (!m_steps)
    return;
  viewport()->repaint();
  if (!m_steps->stopped) {
    // Every object is drawn: nothing left to step through.
    EndStepDrawing();
    return;
  }
  if (!m_stepDialog) {
    m_stepDialog = new CStepDrawingDlg(m_steps->offset, m_steps->tag, this);
    m_stepDialog->setModal(false);
    connect(m_stepDialog, &QDialog::accepted, this, [this] {
      if (!m_steps)
        return;
      ++m_steps->limit;
      DrawNextStep();
    });
    connect(m_stepDialog, &QDialog::rejected, this, &CEMFView::EndStepDrawing);
  } else {
    m_stepDialog->SetObject(m_steps->offset, m_steps->tag);
  }
  m_stepDialog->show();
  m_stepDialog->raise();
}

void CEMFView::EndStepDrawing()
{
  m_steps.reset();
  if (m_stepDialog) {
    m_stepDialog->hide();
    m_stepDialog->deleteLater();
    m_stepDialog = nullptr;
  }
  viewport()->update();
}
