/*
 * Builds the dialog that asks for the joining distance. The edit field carries IDC_FACTOR, the id
 * by which DoDataExchange ties it to m_nFactor.
 */
#include "app/join_voices_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CJoinVoicesDlg::CJoinVoicesDlg(QWidget* parent) : kv::ExchangeDialog(parent)
{
  setWindowTitle(tr("Join Voices"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Set maximum horizontal distance for offset voices to be joined (1-20)."), this));
  auto* factor = new QLineEdit(this);
  factor->setMaximumWidth(70);
  kv::SetControlId(factor, IDC_FACTOR);
  layout->addWidget(factor);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CJoinVoicesDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CJoinVoicesDlg::DoDataExchange(kv::DataExchange& exchange)
{
  // The limits 1 and 20 also stand in the label's text, so they must change together.
  exchange.Int(IDC_FACTOR, m_nFactor, 1, 20);
}
