#include "dialogs/master_system_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <string>

#include "editor/staff_table.h"
#include "midi/name_sets.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/dialog_exchange.h"

namespace {

using namespace master_system;
constexpr uint32_t kStrNoVisibleStaff = 167;
constexpr uint32_t kStrAddNewPart = 24607;
constexpr int kDrumNameSet = 7;  // GM drum names
constexpr int kControllingCodes[2] = {kActive, kSuper};
constexpr int kApplyCodes[5] = {kApplySystem, kApplySystemPlus, kApplyPart, kApplySuperSystem, kApplyAll};

// A drum voice's "program" is its key: named from the GM drum set, or by its
// number where the set has no name for it. Instruments are named as the
// score's port plays them, else by General MIDI.
QString ProgramName(int program, bool drum, const std::vector<std::string>& names)
{
  if (drum) {
    const std::string name = GetDrumName(program, kDrumNameSet);
    return name.empty() ? QStringLiteral("- %1 - ").arg(program) : QString::fromStdString(name);
  }
  const std::string name =
      size_t(program) < names.size() ? names[size_t(program)] : GetInstrumentName(program, 0);
  return name.empty() ? QStringLiteral("- %1 -").arg(program + 1) : QString::fromStdString(name);
}

}  // namespace

MasterSystemMode MasterSystemModeOf(int controlling, int applyTo)
{
  if (controlling == kSuper)
    return {false, false, true, true, true, false, true, true};
  const bool masterFollows = applyTo == kApplyPart || applyTo == kApplySuperSystem || applyTo == kApplyAll;
  return {true, true, masterFollows, true, true, true, true, true};
}

CMasterSystemDlg::CMasterSystemDlg(const MasterSystemState& state, ApplyFn apply, QWidget* parent)
    : CNavEditDlg(parent), m_state(state), m_apply(std::move(apply))
{
  setWindowTitle(tr("Master System"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  m_controlling = new QComboBox(this);
  m_controlling->addItems({tr("Active"), tr("Super")});
  kv::SetControlId(m_controlling, IDC_CONTROLLING);
  m_applyTo = new QComboBox(this);
  m_applyTo->addItems({tr("System"), tr("System +"), tr("Score \\ Part"), tr("Super System"), tr("All")});
  m_applyTo->setCurrentIndex(4);
  kv::SetControlId(m_applyTo, IDC_APPLY_TO);
  // A label's mnemonic shows as a literal '&' unless it has a buddy.
  auto* controllingLabel = new QLabel(tr("Controlling &System"), this);
  controllingLabel->setBuddy(m_controlling);
  auto* applyToLabel = new QLabel(tr("A&pply To"), this);
  applyToLabel->setBuddy(m_applyTo);
  top->addWidget(controllingLabel);
  top->addWidget(m_controlling);
  top->addWidget(applyToLabel);
  top->addWidget(m_applyTo);
  top->addStretch();
  layout->addLayout(top);

  m_list = new QTableWidget(this);
  m_list->setColumnCount(kColumns);
  m_list->setHorizontalHeaderLabels({"", tr("Part Name"), tr("Abbr"), tr("Voice 1"), tr("Voice 2"), tr("Voice 3"),
                                     tr("Voice 4"), tr("Line Spc."), tr("Staff Spc.")});
  m_list->verticalHeader()->setVisible(false);
  m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  kv::SetControlId(m_list, IDC_LIST);
  layout->addWidget(m_list, 1);

  auto* keepRow = new QHBoxLayout;
  keepRow->addWidget(new QLabel(tr("Keep voices:"), this));
  for (int v = 0; v < kVoicesPerSlot; ++v) {
    auto* keep = new QCheckBox(tr("Voice %1").arg(v + 1), this);
    kv::SetControlId(keep, IDC_KEEP_VOICE1 + v);
    keep->setChecked(true);
    keepRow->addWidget(keep);
    m_keep[v] = keep;
    connect(keep, &QCheckBox::clicked, this, [this, v](bool on) {
      const int row = m_list->currentRow();
      if (row < 0 || row >= m_state.MasterCount())
        return;
      m_state.keepVoice[size_t(row)][size_t(v)] = on ? 1 : 0;
      if (!on)
        m_state.removal = true;
    });
  }
  keepRow->addStretch();
  layout->addLayout(keepRow);

  auto* categories = new QHBoxLayout;
  categories->addWidget(new QLabel(tr("Apply"), this));
  const char* names[4] = {"Visibility", "Part names", "Voices", "Spacing"};
  for (int i = 0; i < 4; ++i) {
    m_categories[i] = new QCheckBox(tr(names[i]), this);
    kv::SetControlId(m_categories[i], IDC_VISIBILITY + i);
    categories->addWidget(m_categories[i]);
    connect(m_categories[i], &QCheckBox::clicked, this, [this, i](bool on) {
      // Part names go with their voices.
      if (i == 1)
        m_categories[2]->setChecked(on);
      ReadCategories();
      UpdateButtons();
    });
  }
  categories->addStretch();
  layout->addLayout(categories);

  auto* buttons = new QHBoxLayout;
  auto addButton = [&](int id, const QString& text) {
    auto* button = new QPushButton(text, this);
    kv::SetControlId(button, id);
    buttons->addWidget(button);
    return button;
  };
  // The insert and remove operations are offered as buttons: a master
  // staff can be added here.
  QPushButton* above = addButton(IDC_INSERT_ABOVE, tr("Insert &Above"));
  QPushButton* below = addButton(IDC_INSERT_BELOW, tr("Insert &Below"));
  m_addNewPart = addButton(IDC_ADD_NEW_PART, QString::fromUtf8(std::string(kv::LoadString(kStrAddNewPart)).c_str()));
  buttons->addStretch();
  m_applyNewButton = addButton(IDC_APPLY_NEW, tr("Apply to &New"));
  m_applyButton = addButton(IDC_APPLY, tr("App&ly"));
  m_okButton = addButton(IDC_OK, tr("&OK"));
  QPushButton* cancel = addButton(IDC_CANCEL, tr("&Cancel"));
  layout->addLayout(buttons);
  layout->addWidget(NavButtonRow());

  connect(above, &QPushButton::clicked, this, [this] {
    InsertMasterStaff(m_state, std::max(0, m_list->currentRow()));
    FillList();
  });
  connect(below, &QPushButton::clicked, this, [this] {
    const int row = m_list->currentRow();
    InsertMasterStaff(m_state, row < 0 ? m_state.MasterCount() : row + 1);
    FillList();
  });
  connect(m_applyButton, &QPushButton::clicked, this, [this] { ApplyChanges(); });
  connect(m_applyNewButton, &QPushButton::clicked, this, [this] {
    ReadCategories();
    SyncVoicesAndSpacing(m_state);
    if (m_state.controlling == kActive)
      m_state.used = m_state.inSystem;
    m_state.partNames = true;
    done(kApplyToNew);
  });
  connect(m_okButton, &QPushButton::clicked, this, &CMasterSystemDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_addNewPart, &QPushButton::clicked, this, [this] { OnAddNewPart(); });
  connect(m_controlling, &QComboBox::currentIndexChanged, this, [this](int i) {
    m_state.controlling = kControllingCodes[std::clamp(i, 0, 1)];
    ReadCategories();
    FillList();
  });
  connect(m_applyTo, &QComboBox::currentIndexChanged, this, [this](int i) {
    m_state.applyTo = kApplyCodes[std::clamp(i, 0, 4)];
    ReadCategories();
    FillList();
  });
  connect(m_list, &QTableWidget::currentCellChanged, this, [this] { UpdateKeepBoxes(); });
  connect(m_list, &QTableWidget::cellChanged, this, [this](int row, int column) { OnCellChanged(row, column); });
  m_state.applyTo = kApplyAll;
  m_state.controlling = kActive;
  m_state.visibility = m_state.partNames = m_state.voices = m_state.spacing = false;
  FillList();
  resize(760, 360);
}

void CMasterSystemDlg::FillList()
{
  m_filling = true;
  m_mode = MasterSystemModeOf(m_state.controlling, m_state.applyTo);
  const int current = m_list->currentRow();
  m_list->clearContents();
  const int count = m_state.MasterCount();
  m_list->setRowCount(count);
  CStaffTable table(m_state.master.data(), m_state.instruments.data());
  const bool super = m_state.controlling == kSuper;
  StaffList rows = m_state.Source();
  const StaffTypeTable types(m_state.staffTypes.data());
  for (int r = 0; r < count; ++r) {
    const StaffListEntry entry = rows.Entry(r);
    // Visibility is locked unless the rows are active; a row whose staff
    // the system does not show is not edited in Active mode.
    auto* shown = new QTableWidgetItem;
    shown->setFlags(m_mode.rowsActive ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                      : Qt::ItemIsSelectable);
    shown->setCheckState((super ? m_state.used[size_t(r)] : m_state.inSystem[size_t(r)]) ? Qt::Checked : Qt::Unchecked);
    m_list->setItem(r, kColShown, shown);
    const bool editableRow = super || m_state.inSystem[size_t(r)];
    const auto cellFlags = [editableRow](bool allowed) {
      return Qt::ItemIsSelectable | (allowed ? Qt::ItemIsEnabled : Qt::NoItemFlags) |
             (allowed && editableRow ? Qt::ItemIsEditable : Qt::NoItemFlags);
    };
    auto* name = new QTableWidgetItem(QString::fromStdString(table.GetPartName(r)));
    auto* abbr = new QTableWidgetItem(QString::fromStdString(table.GetPartShortName(r)));
    name->setFlags(cellFlags(m_mode.namesEditable));
    abbr->setFlags(cellFlags(m_mode.namesEditable));
    if (entry.Flags() != 0)
      name->setForeground(Qt::red);  // a hidden master staff
    m_list->setItem(r, kColName, name);
    m_list->setItem(r, kColAbbr, abbr);
    for (int v = 0; v < kVoicesPerSlot; ++v) {
      const uint8_t(&use)[kStaffSlots][kVoicesPerSlot] = super ? m_state.partVoiceUse : m_state.systemVoiceUse;
      if (!use[r][v] || !editableRow || !m_mode.voicesEditable) {
        auto* empty = new QTableWidgetItem;
        empty->setFlags(Qt::ItemIsEnabled);
        m_list->setItem(r, kColVoice1 + v, empty);
        continue;
      }
      // Voices with notes get a chooser of the 128 programs.
      const bool drum = IsDrumVoice(r, v, m_state.master.data());
      auto* chooser = new QComboBox(m_list);
      for (int p = 0; p < 128; ++p) chooser->addItem(ProgramName(p, drum, m_state.programNames));
      chooser->setCurrentIndex(
          std::clamp(GetEffectiveProgram(r, v, m_state.instruments.data(), m_state.master.data()), 0, 127));
      m_list->setCellWidget(r, kColVoice1 + v, chooser);
      connect(chooser, &QComboBox::activated, this, [this, r, v](int program) { OnVoiceChosen(r, v, program); });
    }
    auto* lineSpacing = new QTableWidgetItem(QString::number(types.Height(entry.StaffType())));
    auto* staffSpacing = new QTableWidgetItem(QString::number(entry.Distance()));
    lineSpacing->setFlags(cellFlags(m_mode.spacingEditable));
    staffSpacing->setFlags(cellFlags(m_mode.spacingEditable));
    m_list->setItem(r, kColLineSpacing, lineSpacing);
    m_list->setItem(r, kColStaffSpacing, staffSpacing);
  }
  if (current >= 0 && current < count)
    m_list->setCurrentCell(current, kColName);
  m_filling = false;
  ShowCategories();
  UpdateButtons();
  UpdateKeepBoxes();
}

void CMasterSystemDlg::UpdateKeepBoxes()
{
  // Voices are kept or dropped per visible staff of the current system;
  // the master system has no notes to drop.
  const int row = m_list->currentRow();
  const bool enabled = m_mode.keepVoices && row >= 0 && row < m_state.MasterCount() && m_state.inSystem[size_t(row)];
  for (int v = 0; v < kVoicesPerSlot; ++v) {
    m_keep[v]->setEnabled(enabled);
    m_keep[v]->setChecked(m_mode.keepVoices && (row < 0 || row >= m_state.MasterCount() ||
                                               m_state.keepVoice[size_t(row)][size_t(v)] != 0));
  }
}

void CMasterSystemDlg::SetAddPart(AddPartFn addPart)
{
  m_addPart = std::move(addPart);
  ShowCategories();
}

void CMasterSystemDlg::OnAddNewPart()
{
  const int row = m_list->currentRow();
  if (!m_addPart || row < 0 || row >= m_state.MasterCount() || !m_mode.namesEditable)
    return;
  std::vector<uint8_t> instruments = m_state.instruments;
  const std::string name = m_addPart(instruments);
  if (name.empty())
    return;
  m_state.instruments = std::move(instruments);
  // The staff takes the new instrument: its names and its program.
  CommitPartName(m_state, row, name);
  FillList();
}

bool CMasterSystemDlg::CanLeave()
{
  m_bModified = m_state.modified || m_state.AnyCategory() ? 1 : 0;
  return AskApply();
}

void CMasterSystemDlg::Reload()
{
  if (m_reload)
    m_reload(m_state);
  m_state.visibility = m_state.partNames = m_state.voices = m_state.spacing = false;
  m_bModified = 0;
  FillList();
}

void CMasterSystemDlg::ReadCategories()
{
  m_state.visibility = m_categories[0]->isChecked();
  m_state.partNames = m_categories[1]->isChecked();
  m_state.voices = m_categories[2]->isChecked();
  m_state.spacing = m_categories[3]->isChecked();
}

void CMasterSystemDlg::ShowCategories()
{
  // A category the mode does not allow is cleared.
  const bool allowed[4] = {m_mode.visibilityCategory, m_mode.namesEditable, m_mode.voicesCategory,
                           m_mode.spacingCategory};
  bool* flags[4] = {&m_state.visibility, &m_state.partNames, &m_state.voices, &m_state.spacing};
  for (int i = 0; i < 4; ++i) {
    m_categories[i]->setEnabled(allowed[i]);
    *flags[i] = *flags[i] && allowed[i];
    m_categories[i]->setChecked(*flags[i]);
  }
  m_addNewPart->setEnabled(m_mode.namesEditable && bool(m_addPart));
}

void CMasterSystemDlg::UpdateButtons()
{
  const bool pending = m_state.AnyCategory() || m_state.modified;
  m_applyButton->setEnabled(pending);
  m_okButton->setEnabled(pending);
  m_applyNewButton->setEnabled(pending && m_state.controlling == kActive &&
                               (m_state.applyTo == kApplyPart || m_state.applyTo == kApplyAll));
}

void CMasterSystemDlg::OnCellChanged(int row, int column)
{
  if (m_filling || row < 0 || row >= m_state.MasterCount())
    return;
  QTableWidgetItem* item = m_list->item(row, column);
  if (!item)
    return;
  if (column == kColShown) {
    SetStaffInSystem(m_state, row, item->checkState() == Qt::Checked);
    m_state.visibility = m_state.modified = true;
  } else if (column == kColName) {
    CommitPartName(m_state, row, item->text().toStdString());
  } else if (column == kColAbbr) {
    CStaffTable table(m_state.master.data(), m_state.instruments.data());
    const std::string name = table.GetPartName(row);
    table.SetPartNames(row, name.c_str(), item->text().trimmed().left(15).toStdString().c_str());
    m_state.partNames = m_state.modified = true;
  } else if (column == kColLineSpacing || column == kColStaffSpacing) {
    const int value = item->text().toInt();
    if (value < 1 || value > 5000) {
      kv::ShowMessage("Please enter an integer between 1 and 5000.", {}, kv::MessageIcon::Warning);
    } else {
      StaffList list = m_state.Source();
      StaffListEntry entry = list.Entry(row);
      if (column == kColStaffSpacing) {
        entry.SetDistance(int16_t(value));
      } else {
        StaffTypeTable types(m_state.staffTypes.data());
        const int type = entry.StaffType();
        const int found = types.FindOrAdd(types.Lines(type), value, types.Third(type));
        if (found >= 0)
          entry.SetStaffType(uint8_t(found));
      }
      // The system's entry follows the view's.
      if (list.Bytes() == m_state.viewList.data())
        for (int i = 0; i < m_state.System().Count(); ++i)
          if (m_state.System().Entry(i).PartNumber() == row)
            std::memcpy(m_state.System().Entry(i).Bytes(), entry.Bytes(), StaffListEntry::kSize);
      m_state.spacing = m_state.modified = true;
    }
  }
  FillList();
}

void CMasterSystemDlg::OnVoiceChosen(int row, int voice, int program)
{
  if (SetMasterVoiceProgram(m_state, row, voice, program))
    ShowCategories();
  UpdateButtons();
}

bool CMasterSystemDlg::ApplyChanges()
{
  ReadCategories();
  if (m_state.visibility && m_state.System().Count() == 0) {
    const std::string_view text = kv::LoadString(kStrNoVisibleStaff);
    kv::ShowMessage(text, {}, kv::MessageIcon::Error);
    return false;
  }
  const int written = m_apply ? m_apply(m_state) : 0;
  m_state.visibility = m_state.partNames = m_state.voices = m_state.spacing = false;
  m_bModified = 0;
  FillList();
  UpdateNavButtons(true);
  return written != 0;
}

void CMasterSystemDlg::accept()
{
  if (ApplyChanges())
    QDialog::accept();
}
