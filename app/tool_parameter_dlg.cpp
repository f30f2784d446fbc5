/*
 * Asks for the one or two numbers a palette tool needs and puts them back into the palette.
 * AskToolParameters fills a list of fields from the palette's current values, runs the dialog and,
 * after OK, copies the results back by field index. In between, m_fields holds the numbers, and
 * DoDataExchange passes each by reference under its edit's control id. Edits and spin controls are
 * stored in field order, so one index serves all three vectors.
 */
#include "app/tool_parameter_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/tool_palette.h"

CToolParameterDlg::CToolParameterDlg(const QString& title, std::vector<Field> fields, QWidget* parent)
    : kv::ExchangeDialog(parent), m_fields(std::move(fields))
{
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (const Field& field : m_fields) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    edit->setMaximumWidth(60);
    kv::SetControlId(edit, field.id);
    // The spin control steps the edit's number; the edit holds the value.
    auto* spin = new QSpinBox(this);
    spin->setFixedWidth(22);
    spin->setStyleSheet("QSpinBox { color: transparent; }");
    // Field ids in one dialog must lie less than 16 apart, or a spin control would take an edit's
    // id: 1152 and 1153 give 1168 and 1169.
    kv::SetControlId(spin, field.id + 16);
    row->addWidget(edit);
    row->addWidget(spin);
    row->addStretch();
    auto* label = new QLabel(field.label, this);
    label->setBuddy(edit);
    form->addRow(label, row);
    connect(spin, &QSpinBox::valueChanged, edit, [edit](int value) {
      if (edit->text() != QString::number(value))
        edit->setText(QString::number(value));
    });
    // Text that is no number, or one out of range, leaves the spin control at its last good value.
    // Its signals are blocked because typing 07 sets it to 7, and valueChanged would then rewrite
    // the edit as 7 while the user types.
    connect(edit, &QLineEdit::textChanged, spin, [spin](const QString& text) {
      bool ok = false;
      const int value = text.toInt(&ok);
      if (ok && value >= spin->minimum() && value <= spin->maximum()) {
        const QSignalBlocker block(spin);
        spin->setValue(value);
      }
    });
    m_edits.push_back(edit);
    m_spins.push_back(spin);
  }
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CToolParameterDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CToolParameterDlg::showEvent(QShowEvent* event)
{
  // A QSpinBox starts with the range 0 to 99, so until this line a count of 120 in the edit would
  // not reach the spin control.
  for (size_t i = 0; i < m_fields.size(); ++i) m_spins[i]->setRange(m_fields[i].min, m_fields[i].max);
  kv::ExchangeDialog::showEvent(event);
  if (!m_edits.empty()) {
    m_edits.front()->setFocus();
    m_edits.front()->selectAll();
  }
}

void CToolParameterDlg::DoDataExchange(kv::DataExchange& exchange)
{
  for (Field& field : m_fields) exchange.Int(field.id, field.value, field.min, field.max);
}

bool AskToolParameters(QWidget* parent, int toolId)
{
  CToolPalette& palette = ToolPalette();
  if (!(palette.Flags(toolId) & CToolPalette::kSelected))
    return false;
  std::vector<CToolParameterDlg::Field> fields;
  QString title;
  switch (toolId) {
    case CToolPalette::kMultiRestTool:
      title = QObject::tr("Multiple-measure Rest");
      fields = {{1152, QObject::tr("Measure &Count:"), 1, 127, palette.Parameter(toolId)}};
      break;
    case CToolPalette::kTimeSignatureTool:
      title = QObject::tr("Time Signature");
      fields = {{1152, QObject::tr("&Nominator:"), 1, 64, palette.Parameter(toolId)},
                {1153, QObject::tr("&Denominator:"), 1, 64, palette.SecondParameter(toolId)}};
      break;
    case CToolPalette::kRhythmicGroupTool:
      title = QObject::tr("Rhythmic Groups");
      fields = {{1152, QObject::tr("&Divisions"), 1, 64, palette.Parameter(toolId)},
                {1153, QObject::tr("&Value"), 1, 64, palette.SecondParameter(toolId)}};
      break;
    default:
      return false;
  }
  CToolParameterDlg dialog(title, std::move(fields), parent);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  palette.SetParameter(toolId, dialog.Value(0));
  // The rest dialog has a single field, so Value(1) would read past the end of m_fields.
  if (toolId != CToolPalette::kMultiRestTool)
    palette.SetSecondParameter(toolId, dialog.Value(1));
  return true;
}
