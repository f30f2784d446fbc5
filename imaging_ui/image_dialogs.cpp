/*
 * Asks for a rotation angle and mode, with the public fields serving as input and output: exec
 * copies them into the controls, accept copies the controls back. Callers set the fields before
 * exec and read them after it returns Accepted.
 */
#include "imaging_ui/image_dialogs.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/qt/dialog_exchange.h"

CRotateDlg::CRotateDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Rotate"));
  m_angle = new QDoubleSpinBox;
  m_angle->setRange(-360, 360);
  m_angle->setDecimals(2);
  kv::SetControlId(m_angle, kAngleControl);
  m_clip = new QRadioButton(tr("&Clip image"));
  m_expand = new QRadioButton(tr("E&xpand image"));
  kv::SetControlId(m_clip, kClipControl);
  kv::SetControlId(m_expand, kExpandControl);
  auto* mode = new QGroupBox(tr("Mode"));
  auto* modeColumn = new QVBoxLayout(mode);
  // The shared parent group box makes the two radio buttons exclude each other.
  modeColumn->addWidget(m_clip);
  modeColumn->addWidget(m_expand);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow(tr("Angle in degrees"), m_angle);
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(form);
  whole->addWidget(mode);
  whole->addWidget(buttons);
}

int CRotateDlg::exec()
{
  // Any mode but 0 selects expand. The spin box limits the angle, so 400 shows as 360.
  m_angle->setValue(m_dAngle);
  (m_nMode == 0 ? m_clip : m_expand)->setChecked(true);
  return QDialog::exec();
}

void CRotateDlg::accept()
{
  // Stored before the dialog closes; Cancel goes through reject and leaves the fields as they
  // were.
  m_dAngle = m_angle->value();
  m_nMode = m_clip->isChecked() ? 0 : 1;
  QDialog::accept();
}
