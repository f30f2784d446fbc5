/*
 * Moves values between a dialog's controls and the caller's variables, finding controls by an id
 * stored as a widget property. UpdateData makes one exchange object and hands it to
 * DoDataExchange, whose calls load or save one value each, depending on the direction. The first
 * failed check shows a message and sets a flag that turns the remaining calls into no-ops; values
 * saved before it stay changed. The dialog is accepted only when that flag is clear.
 */
#include "platform/qt/dialog_exchange.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVariant>

#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace kv {
namespace {

constexpr char kControlIdProperty[] = "kvControlId";
// "Please enter an integer between %1 and %2." and "Please enter no more
// than %1 characters."
constexpr uint32_t kIntRangeText = 61442;
constexpr uint32_t kMaxCharsText = 61443;

}  // namespace

void SetControlId(QWidget* widget, int id)
{
  widget->setProperty(kControlIdProperty, id);
}

int ControlIdOf(const QWidget* widget)
{
  return widget ? widget->property(kControlIdProperty).toInt() : 0;
}

QWidget* ControlById(const QWidget* dialog, int id)
{
  if (!dialog)
    return nullptr;
  // The search covers nested children and the first match wins. Id 0 would match a widget that
  // carries no id, so real ids must differ from 0.
  for (QWidget* child : dialog->findChildren<QWidget*>())
    if (ControlIdOf(child) == id)
      return child;
  return nullptr;
}

QString IntRangeMessage(int min, int max)
{
  return QString::fromStdString(FormatString(kIntRangeText, {std::to_string(min), std::to_string(max)}));
}

void DataExchange::Fail(QWidget* control, const QString& message)
{
  m_failed = true;
  ShowMessage(message.toUtf8().toStdString(), {}, MessageIcon::Warning);
  if (control)
    control->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    edit->selectAll();
}

void DataExchange::Int(int id, int& value, int min, int max)
{
  if (m_failed)
    return;
  QWidget* control = ControlById(m_dialog, id);
  auto* edit = qobject_cast<QLineEdit*>(control);
  auto* spin = qobject_cast<QSpinBox*>(control);
  if (!m_save) {
    if (edit)
      edit->setText(QString::number(value));
    if (spin)
      spin->setValue(value);
    return;
  }
  bool ok = false;
  long long typed = 0;
  if (edit)
    typed = edit->text().trimmed().toLongLong(&ok);
  else if (spin)
    typed = spin->text().trimmed().toLongLong(&ok);
  // Empty text, letters and a missing control leave ok false and get the range message; with a
  // range of 1 to 10, a typed 11 gets it too.
  if (!ok || typed < min || typed > max) {
    Fail(control, IntRangeMessage(min, max));
    return;
  }
  value = int(typed);
}

void DataExchange::Text(int id, QString& value, int maxChars)
{
  if (m_failed)
    return;
  QWidget* control = ControlById(m_dialog, id);
  auto* edit = qobject_cast<QLineEdit*>(control);
  if (!m_save) {
    if (edit) {
      // The limit follows the text, and setMaxLength shortens text already there, so a longer
      // value is shown cut to maxChars.
      edit->setText(value);
      if (maxChars >= 0)
        edit->setMaxLength(maxChars);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
      label->setText(value);
    }
    return;
  }
  if (!edit)
    return;
  if (maxChars >= 0 && edit->text().size() > maxChars) {
    Fail(control, QString::fromStdString(FormatString(kMaxCharsText, {std::to_string(maxChars)})));
    return;
  }
  value = edit->text();
}

void DataExchange::Check(int id, int& state)
{
  if (m_failed)
    return;
  auto* box = qobject_cast<QAbstractButton*>(ControlById(m_dialog, id));
  if (!box)
    return;
  if (m_save)
    state = box->isChecked() ? 1 : 0;
  else
    box->setChecked(state != 0);
}

void DataExchange::Radio(int firstId, int& index)
{
  if (m_failed)
    return;
  // The buttons carry consecutive ids and the first gap ends the group: from firstId 100, with 101
  // checked, index becomes 1. Saving with none checked gives -1.
  for (int i = 0;; ++i) {
    auto* button = qobject_cast<QAbstractButton*>(ControlById(m_dialog, firstId + i));
    if (!button)
      break;
    if (m_save) {
      if (i == 0)
        index = -1;
      if (button->isChecked())
        index = i;
    } else {
      button->setChecked(i == index);
    }
  }
}

bool ExchangeDialog::UpdateData(bool save)
{
  DataExchange exchange(this, save);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

void ExchangeDialog::accept()
{
  if (UpdateData(true))
    QDialog::accept();
}

void ExchangeDialog::showEvent(QShowEvent* event)
{
  // Values are loaded at the first show only, so hiding and showing the dialog again keeps what
  // was typed.
  if (!m_initialised) {
    m_initialised = true;
    UpdateData(false);
  }
  QDialog::showEvent(event);
}

}  // namespace kv
