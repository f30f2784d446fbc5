/*
 * Asks for a repeat count through an edit and a spin box that follow each other. The edit holds
 * the value that DoDataExchange ties to m_nCount; the two signal handlers in the constructor keep
 * the spin box in step without looping.
 */
#include "app/repeats_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

CRepeatsDlg::CRepeatsDlg(QWidget* parent) : kv::ExchangeDialog(parent)
{
  setWindowTitle(tr("Repeats"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("&Select how many repeats for this ending:"), this);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  m_edit = new QLineEdit(this);
  m_edit->setMaximumWidth(60);
  kv::SetControlId(m_edit, IDC_COUNT);
  label->setBuddy(m_edit);
  // The spin control only steps the edit's number; the edit holds the value.
  m_spin = new QSpinBox(this);
  m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  m_spin->setFixedWidth(22);
  m_spin->setStyleSheet("QSpinBox { color: transparent; }");
  kv::SetControlId(m_spin, IDC_COUNT_SPIN);
  row->addWidget(m_edit);
  row->addWidget(m_spin);
  row->addStretch();
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CRepeatsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) {
    if (m_edit->text() != QString::number(value))
      m_edit->setText(QString::number(value));
  });
  connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // Empty, non-numeric or out-of-range text leaves the spin box at its last value: after 5,
    // typing 12 keeps it at 5. Signals are blocked so that typing "05" is not rewritten to "5"
    // under the user's cursor.
    if (ok && value >= kMinCount && value <= kMaxCount) {
      const QSignalBlocker block(m_spin);
      m_spin->setValue(value);
    }
  });
}

void CRepeatsDlg::showEvent(QShowEvent* event)
{
  // A new QSpinBox stands at 0, so this range can move it to 1 and, through valueChanged, write 1
  // into the edit.
  m_spin->setRange(kMinCount, kMaxCount);
  kv::ExchangeDialog::showEvent(event);
  m_edit->setFocus();
  m_edit->selectAll();
}

void CRepeatsDlg::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Int(IDC_COUNT, m_nCount, kMinCount, kMaxCount);
}
