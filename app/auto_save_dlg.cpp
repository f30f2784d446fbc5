/*
 * Edits the auto-save settings through member variables. The constructor loads the stored values
 * into them and builds the controls, DoDataExchange moves values between controls and members with
 * range checks, and accept() writes the members back once the exchange has succeeded.
 * EnableForRule greys what the chosen rule does not use.
 */
#include "app/auto_save_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "app/settings_blocks.h"
#include "platform/core/bytes.h"

CAutoSaveDlg::CAutoSaveDlg(QWidget* parent) : kv::ExchangeDialog(parent)
{
  const auto& block = app::Settings().VAVDocumentSettings;
  m_nMinutes = kv::LoadLE<uint16_t>(block.data() + app::vav_document::kAutoSaveMinutes);
  m_nActions = kv::LoadLE<uint16_t>(block.data() + app::vav_document::kAutoSaveActions);
  // A stored byte above 3 is no known rule and becomes kNever.
  m_nRule = std::clamp<int>(block[app::vav_document::kAutoSaveRule], kMinutes, kNever);
  m_strFile = QString::fromStdString(app::Settings().autoSaveFile);

  setWindowTitle(tr("Auto Save Options"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const char* names[4] = {"&Every", "E&very", "&What is First", "&Never"};
  auto* group = new QButtonGroup(this);
  QRadioButton* radios[4];
  for (int i = 0; i < 4; ++i) {
    radios[i] = new QRadioButton(tr(names[i]), this);
    // The four control ids run in the order of Rule, 1056 to 1059, so the loop index is at once
    // the row, the id offset and the rule value.
    kv::SetControlId(radios[i], IDC_EVERY_MINUTES + i);
    group->addButton(radios[i], i);
    grid->addWidget(radios[i], i, 0);
  }
  auto* minutes = new QSpinBox(this);
  minutes->setRange(1, 60);
  auto* actions = new QSpinBox(this);
  actions->setRange(5, 5000);
  kv::SetControlId(minutes, IDC_MINUTES);
  kv::SetControlId(actions, IDC_ACTIONS);
  grid->addWidget(minutes, 0, 1);
  grid->addWidget(new QLabel(tr("minutes"), this), 0, 2);
  grid->addWidget(actions, 1, 1);
  grid->addWidget(new QLabel(tr("editing actions"), this), 1, 2);
  layout->addLayout(grid);
  m_fileGroup = new QGroupBox(tr("File for untitled scores"), this);
  auto* fileLayout = new QVBoxLayout(m_fileGroup);
  auto* file = new QLineEdit(m_fileGroup);
  kv::SetControlId(file, IDC_FILE);
  fileLayout->addWidget(file);
  layout->addWidget(m_fileGroup);
  // The file is rarely changed: it shows on a double-click.
  m_fileGroup->hide();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAutoSaveDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // idClicked reports user clicks, not setChecked, so the first state is set by the direct call
  // below.
  connect(group, &QButtonGroup::idClicked, this, &CAutoSaveDlg::EnableForRule);
  radios[std::clamp(m_nRule, 0, 3)]->setChecked(true);
  EnableForRule(m_nRule);
}

void CAutoSaveDlg::EnableForRule(int rule)
{
  kv::ControlById(this, IDC_MINUTES)->setEnabled(rule == kMinutes || rule == kWhicheverFirst);
  kv::ControlById(this, IDC_ACTIONS)->setEnabled(rule == kActions || rule == kWhicheverFirst);
  kv::ControlById(this, IDC_FILE)->setEnabled(rule != kNever);
}

// The ranges repeat those of the spin boxes, and both must change together. After a failed field
// the exchange stops, so later members keep their old values.
void CAutoSaveDlg::DoDataExchange(kv::DataExchange& exchange)
{
  exchange.Radio(IDC_EVERY_MINUTES, m_nRule);
  exchange.Int(IDC_MINUTES, m_nMinutes, 1, 60);
  if (exchange.Failed())
    return;
  exchange.Int(IDC_ACTIONS, m_nActions, 5, 5000);
  if (exchange.Failed())
    return;
  exchange.Text(IDC_FILE, m_strFile, kMaxPath);
}

void CAutoSaveDlg::accept()
{
  // On a failed exchange the dialog stays open and no setting has been touched. The ranges let the
  // numbers fit 16 bits: at most 60 and 5000.
  if (!UpdateData(true))
    return;
  auto& block = app::Settings().VAVDocumentSettings;
  kv::StoreLE<uint16_t>(block.data() + app::vav_document::kAutoSaveMinutes, uint16_t(m_nMinutes));
  kv::StoreLE<uint16_t>(block.data() + app::vav_document::kAutoSaveActions, uint16_t(m_nActions));
  block[app::vav_document::kAutoSaveRule] = uint8_t(m_nRule);
  app::Settings().autoSaveFile = m_strFile.toStdString();
  QDialog::accept();
}

void CAutoSaveDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
  // Toggles the group that the constructor hid; adjustSize then fits the window to it.
  m_fileGroup->setVisible(!m_fileGroup->isVisible());
  adjustSize();
  kv::ExchangeDialog::mouseDoubleClickEvent(event);
}
