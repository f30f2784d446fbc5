#include "app/part_name_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/core/questions.h"
#include "platform/qt/dialog_exchange.h"

CPartNameDlg::CPartNameDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Part Name"));
  m_name = new QLineEdit(this);
  kv::SetControlId(m_name, kName);
  auto* label = new QLabel(tr("Part &Name"), this);
  label->setBuddy(m_name);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(m_name);
  layout->addWidget(buttons);
  // Typing stops at the limit; a longer prefilled name may only shrink.
  m_name->setMaxLength(kMaxName);
  connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_name->setMaxLength(std::max(kMaxName, int(text.size())));
  });
}

void CPartNameDlg::showEvent(QShowEvent* event)
{
  m_name->setMaxLength(std::max(kMaxName, int(m_strName.size())));
  m_name->setText(m_strName);
  QDialog::showEvent(event);
}

void CPartNameDlg::accept()
{
  // A prefilled name may be longer than the edit box would let the user
  // type: it is refused here and the dialog stays open.
  if (m_name->text().size() > kMaxName) {
    kv::ShowMessage(QStringLiteral("Please enter no more than %1 characters.").arg(kMaxName).toStdString(), {},
                    kv::MessageIcon::Warning);
    m_name->setFocus();
    return;
  }
  m_strName = m_name->text();
  QDialog::accept();
}
