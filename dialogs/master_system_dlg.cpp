/*
 * Edits a score's master system in the dialog's own state, m_state, and hands it to the m_apply
 * callback when changes are applied. FillList rebuilds the whole list from that state;
 * OnCellChanged, OnVoiceChosen and the insert and remove buttons write to the state and then bring
 * the display up to date. Two choosers, the controlling system and the target, select a mode that
 * decides which cells and categories are open. List rows are not master staves: other parts' rows
 * surround them, and MasterIndex converts. Category ticks live both in the check boxes and in
 * m_state, so ReadCategories and ShowCategories must keep them together.
 */
#include "dialogs/master_system_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "dialogs/table_cells.h"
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
// Both arrays are indexed by the position in their chooser, so their order has to match the items
// added in the constructor.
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
  // The General MIDI name is used only where the port's list is too short; an empty name inside
  // the list gives the number instead. Instruments count from 1 there, so program 0 without a name
  // reads "- 1 -", while drum keys show their number unchanged.
  const std::string name =
      size_t(program) < names.size() ? names[size_t(program)] : GetInstrumentName(program, 0);
  return name.empty() ? QStringLiteral("- %1 -").arg(program + 1) : QString::fromStdString(name);
}

// The part name cell's editor: an editable chooser of the part names and
// the instruments, "Add New Part..." first, as wide as the name and the
// abbreviation together.
class PartNameDelegate : public QStyledItemDelegate {
 public:
  using Fill = std::function<void(QComboBox*, int row)>;
  using Add = std::function<bool()>;
  PartNameDelegate(QTableWidget* table, Fill fill, Add add)
      : QStyledItemDelegate(table), m_table(table), m_fill(std::move(fill)), m_add(std::move(add))
  {
  }

  // Creates the chooser and fills it at once through m_fill, which leaves no entry selected and
  // the part's name in the text field. Entry 0 must be the one that adds a part, as the handler
  // below and setModelData both go by that index.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
  {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // A typed name is stored as typed: no completion from the choices.
    combo->setCompleter(nullptr);
    combo->lineEdit()->setMaxLength(kMaxPartName);
    kv::SetControlId(combo, CMasterSystemDlg::IDC_PART_NAME);
    const int row = index.row();
    m_fill(combo, row);
    connect(combo, &QComboBox::activated, combo, [this, combo, row](int chosen) {
      if (chosen != 0)
        return;
      // Instrument Templates takes the focus: the list may close this
      // editor meanwhile.
      const QPointer<QComboBox> alive(combo);
      // When a part was added, the editor is closed without a commitData signal, so its text is
      // not written over the new name. Otherwise the choices are filled in again, which puts the
      // part's own name back in place of "Add New Part...".
      const bool added = m_add();
      if (!alive)
        return;
      if (added)
        emit const_cast<PartNameDelegate*>(this)->closeEditor(combo);
      else
        m_fill(combo, row);
    });
    return combo;
  }
  // Left empty because createEditor has already set the text; the base version would put the
  // model's value over it.
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
  {
    // Both tests are needed: the index can still be 0 after the user has typed a different name
    // over the entry, and that name has to be stored.
    auto* combo = static_cast<QComboBox*>(editor);
    // "Add New Part..." names no part: it opens Instrument Templates.
    if (combo->currentIndex() == 0 && combo->currentText() == combo->itemText(0))
      return;
    model->setData(index, combo->currentText().trimmed());
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex&) const override
  {
    editor->setGeometry(option.rect.adjusted(0, 0, m_table->columnWidth(CMasterSystemDlg::kColAbbr), 0));
  }

 private:
  static constexpr int kMaxPartName = 127;
  QTableWidget* m_table;
  Fill m_fill;
  Add m_add;
};

}  // namespace

// Gives the permissions for a pair of choices; the values are positional and must follow the order
// of the struct's fields. Outside Super only the third one varies: it is false for kApplySystem
// and kApplySystemPlus and true for the three wider targets.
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
  // Set before the change handler is connected, since that handler calls FillList and the list
  // does not exist yet. It agrees with the kApplyAll stored at the end of the constructor.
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

  m_list = new CellEditTable(this);
  m_list->setColumnCount(kColumns);
  m_list->setHorizontalHeaderLabels({"", tr("Part Name"), tr("Abbr"), tr("Voice 1"), tr("Voice 2"), tr("Voice 3"),
                                     tr("Voice 4"), tr("Line Spc."), tr("Staff Spc.")});
  m_list->verticalHeader()->setVisible(false);
  m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  kv::SetControlId(m_list, IDC_LIST);
  m_list->setItemDelegateForColumn(kColName, new PartNameDelegate(
                                                 m_list,
                                                 [this](QComboBox* combo, int row) {
                                                   if (const int part = MasterIndex(row); part >= 0)
                                                     FillPartNameCombo(combo, part);
                                                 },
                                                 [this] { return AddNewPart(); }));
  layout->addWidget(m_list, 1);

  auto* keepRow = new QHBoxLayout;
  keepRow->addWidget(new QLabel(tr("Keep voices:"), this));
  for (int v = 0; v < kVoicesPerSlot; ++v) {
    auto* keep = new QCheckBox(tr("Voice %1").arg(v + 1), this);
    kv::SetControlId(keep, IDC_KEEP_VOICE1 + v);
    keep->setChecked(true);
    keepRow->addWidget(keep);
    m_keep[v] = keep;
    // The clicked signal comes from the user only, so UpdateKeepBoxes can tick boxes without
    // changing the state. Dropping a voice sets removal, which makes ApplyChanges ask its question
    // on OK; ticking the box again does not clear it.
    connect(keep, &QCheckBox::clicked, this, [this, v](bool on) {
      const int row = MasterIndex(m_list->currentRow());
      if (row < 0)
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
  // This order is shared: ReadCategories, ShowCategories and the control ids IDC_VISIBILITY + i
  // all use the same four positions.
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
  QPushButton* above = m_insertAbove = addButton(IDC_INSERT_ABOVE, tr("Insert &Above"));
  QPushButton* below = m_insertBelow = addButton(IDC_INSERT_BELOW, tr("Insert &Below"));
  m_remove = addButton(IDC_REMOVE, tr("&Remove"));
  buttons->addStretch();
  m_applyNewButton = addButton(IDC_APPLY_NEW, tr("Apply to &New"));
  m_applyButton = addButton(IDC_APPLY, tr("App&ly"));
  m_okButton = addButton(IDC_OK, tr("&OK"));
  QPushButton* cancel = addButton(IDC_CANCEL, tr("&Cancel"));
  NoFocusOnClick(cancel);
  layout->addLayout(buttons);
  layout->addWidget(NavButtonRow());

  // With no master staff selected, Insert Above uses position 0 and Insert Below the end of the
  // master. FillList follows because the rows after the new staff have moved.
  connect(above, &QPushButton::clicked, this, [this] {
    InsertMasterStaff(m_state, std::max(0, MasterIndex(m_list->currentRow())));
    FillList();
  });
  connect(below, &QPushButton::clicked, this, [this] {
    const int part = MasterIndex(m_list->currentRow());
    InsertMasterStaff(m_state, part < 0 ? m_state.MasterCount() : part + 1);
    FillList();
  });
  connect(m_remove, &QPushButton::clicked, this, &CMasterSystemDlg::OnRemove);
  connect(m_applyButton, &QPushButton::clicked, this, [this] { ApplyChanges(); });
  connect(m_applyNewButton, &QPushButton::clicked, this, &CMasterSystemDlg::ApplyToNew);
  connect(m_okButton, &QPushButton::clicked, this, &CMasterSystemDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CMasterSystemDlg::reject);
  // The handlers use currentIndexChanged so that they also run when code sets the chooser:
  // OnRemove relies on this to switch the mode. The ticks are read first, because FillList ends by
  // writing the state's flags back to the boxes.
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
  connect(m_list, &QTableWidget::currentCellChanged, this, [this] {
    UpdateKeepBoxes();
    UpdateButtons();
  });
  connect(m_list, &QTableWidget::cellChanged, this, [this](int row, int column) { OnCellChanged(row, column); });
  m_list->SetEditingChanged([this] { UpdateButtons(); });
  // Connected after the list's own slot, which has let the editor go.
  connect(m_list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    if (std::exchange(m_reopenOnClose, false))
      ReopenBadCell();
  });
  m_state.applyTo = kApplyAll;
  m_state.controlling = kActive;
  m_state.visibility = m_state.partNames = m_state.voices = m_state.spacing = false;
  // Comes after the state's mode and flags are set, since the fill derives m_mode from them and
  // then sets every box and button.
  FillList();
  resize(760, 360);
}

CMasterSystemDlg::~CMasterSystemDlg()
{
  // The list outlives the members its report would read.
  m_list->SetEditingChanged(nullptr);
}

// Rebuilds all rows from m_state. With two rows before and four master staves, the master takes
// list rows 2 to 5 and the rows after it start at 6. While m_filling is set, OnCellChanged ignores
// the signals that the new items cause. It must not run while a cell editor is delivering its
// signal, as it clears the list under it; such callers queue it.
void CMasterSystemDlg::FillList()
{
  m_filling = true;
  m_badCell.reset();
  m_mode = MasterSystemModeOf(m_state.controlling, m_state.applyTo);
  // Read before clearContents, which also clears the selection.
  const int current = m_list->currentRow();
  m_list->clearContents();
  const int count = m_state.MasterCount();
  m_firstRow = int(m_state.rowsBefore.size());
  m_list->setRowCount(m_firstRow + count + int(m_state.rowsAfter.size()));
  for (size_t i = 0; i < m_state.rowsBefore.size(); ++i) AddOtherPartRow(int(i), m_state.rowsBefore[i]);
  for (size_t i = 0; i < m_state.rowsAfter.size(); ++i)
    AddOtherPartRow(m_firstRow + count + int(i), m_state.rowsAfter[i]);
  CStaffTable table(m_state.master.data(), m_state.instruments.data());
  const bool super = m_state.controlling == kSuper;
  StaffList rows = m_state.Source();
  const StaffTypeTable types(m_state.staffTypes.data());
  for (int r = 0; r < count; ++r) {
    const StaffListEntry entry = rows.Entry(r);
    const int row = m_firstRow + r;
    // Visibility is locked unless the rows are active; a row whose staff
    // the system does not show is not edited in Active mode.
    auto* shown = new QTableWidgetItem;
    shown->setFlags(m_mode.rowsActive ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                      : Qt::ItemIsSelectable);
    shown->setCheckState((super ? m_state.used[size_t(r)] : m_state.inSystem[size_t(r)]) ? Qt::Checked : Qt::Unchecked);
    m_list->setItem(row, kColShown, shown);
    const bool editableRow = super || m_state.inSystem[size_t(r)];
    // A cell the mode does not allow is disabled; one the mode allows but whose staff is not in
    // the system stays enabled and cannot be edited.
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
    m_list->setItem(row, kColName, name);
    m_list->setItem(row, kColAbbr, abbr);
    for (int v = 0; v < kVoicesPerSlot; ++v) {
      const uint8_t(&use)[kStaffSlots][kVoicesPerSlot] = super ? m_state.partVoiceUse : m_state.systemVoiceUse;
      if (!use[r][v] || !editableRow || !m_mode.voicesEditable) {
        auto* empty = new QTableWidgetItem;
        empty->setFlags(Qt::ItemIsEnabled);
        m_list->setItem(row, kColVoice1 + v, empty);
        continue;
      }
      // Voices with notes get a chooser of the 128 programs.
      const bool drum = IsDrumVoice(r, v, m_state.master.data());
      auto* chooser = new QComboBox(m_list);
      for (int p = 0; p < 128; ++p) chooser->addItem(ProgramName(p, drum, m_state.programNames));
      chooser->setCurrentIndex(
          std::clamp(GetEffectiveProgram(r, v, m_state.instruments.data(), m_state.master.data()), 0, 127));
      m_list->setCellWidget(row, kColVoice1 + v, chooser);
      // The lambda keeps the master staff's index, not the list row. It stays right after an
      // insertion or removal because each fill makes new choosers.
      connect(chooser, &QComboBox::activated, this, [this, r, v](int program) { OnVoiceChosen(r, v, program); });
    }
    auto* lineSpacing = new QTableWidgetItem(QString::number(types.Height(entry.StaffType())));
    auto* staffSpacing = new QTableWidgetItem(QString::number(entry.Distance()));
    lineSpacing->setFlags(cellFlags(m_mode.spacingEditable));
    staffSpacing->setFlags(cellFlags(m_mode.spacingEditable));
    m_list->setItem(row, kColLineSpacing, lineSpacing);
    m_list->setItem(row, kColStaffSpacing, staffSpacing);
  }
  // The row number is restored, not the staff: after staves have been inserted or removed it may
  // stand for another one.
  if (current >= 0 && current < m_list->rowCount())
    m_list->setCurrentCell(current, kColName);
  // The current part's first staff on top.
  if (m_firstRow > 0)
    m_list->scrollToItem(m_list->item(m_firstRow, kColName), QAbstractItemView::PositionAtTop);
  m_filling = false;
  // These are called directly because the current cell may be the same as before, in which case no
  // signal would refresh the boxes and buttons for the new mode.
  ShowCategories();
  UpdateButtons();
  UpdateKeepBoxes();
}

// Closes the dialog with its own result code and does not call m_apply. In Active mode the staves
// shown in the system become the used ones, and part names are included whatever their box says.
void CMasterSystemDlg::ApplyToNew()
{
  ReadCategories();
  SyncVoicesAndSpacing(m_state);
  if (m_state.controlling == kActive)
    m_state.used = m_state.inSystem;
  m_state.partNames = true;
  done(kApplyToNew);
}

void CMasterSystemDlg::AddOtherPartRow(int row, const OtherPartRow& other)
{
  // Another score part's staff: shown greyed, never selected or edited.
  const QString texts[kColumns] = {QString(),
                                   QString::fromStdString(other.name),
                                   QString::fromStdString(other.abbreviation),
                                   QString(),
                                   QString(),
                                   QString(),
                                   QString(),
                                   QString::number(other.lineSpacing),
                                   QString::number(other.staffSpacing)};
  for (int column = 0; column < kColumns; ++column) {
    auto* item = new QTableWidgetItem(texts[column]);
    item->setFlags(Qt::NoItemFlags);
    if (column == kColName && other.hidden)
      item->setForeground(Qt::red);
    m_list->setItem(row, column, item);
  }
}

// Without a master row the boxes are ticked but disabled; in a mode without keepVoices they are
// unticked and disabled. Otherwise they show the selected staff's keepVoice values, and can be
// changed only if the system shows that staff.
void CMasterSystemDlg::UpdateKeepBoxes()
{
  // Voices are kept or dropped per visible staff of the current system;
  // the master system has no notes to drop.
  const int row = MasterIndex(m_list->currentRow());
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

bool CMasterSystemDlg::AddNewPart()
{
  const int part = MasterIndex(m_list->currentRow());
  if (!m_addPart || part < 0 || !m_mode.namesEditable)
    return false;
  // The callback works on a copy, so an empty name, meaning no part was added, leaves the state as
  // it was.
  std::vector<uint8_t> instruments = m_state.instruments;
  const std::string name = m_addPart(instruments);
  if (name.empty())
    return false;
  // The staff takes the new instrument: its names and its program.
  m_state.instruments = std::move(instruments);
  // The new instruments must already be in the state here, as the name is committed against them.
  // The refill is queued because this call can come from the part name editor's own signal, and
  // FillList would remove that editor.
  CommitPartName(m_state, part, name);
  QMetaObject::invokeMethod(this, &CMasterSystemDlg::FillList, Qt::QueuedConnection);
  return true;
}

void CMasterSystemDlg::FillPartNameCombo(QComboBox* combo, int part)
{
  combo->clear();
  combo->addItem(QString::fromUtf8(std::string(kv::LoadString(kStrAddNewPart)).c_str()));
  for (const std::string& name : PartNameChoices(m_state)) combo->addItem(QString::fromStdString(name));
  // Clearing the selection also clears the text field, so the part's name is set afterwards. With
  // index -1 a typed name is not taken for entry 0.
  combo->setCurrentIndex(-1);
  combo->setEditText(QString::fromStdString(
      CStaffTable(m_state.master.data(), m_state.instruments.data()).GetPartName(part)));
}

// Converts a list row to a master staff, or -1 for another part's row or none. With m_firstRow 2
// and four staves, row 3 gives 1, while rows 1 and 6 and the -1 of an empty selection give -1.
int CMasterSystemDlg::MasterIndex(int row)
{
  const int part = row - m_firstRow;
  return part >= 0 && part < m_state.MasterCount() ? part : -1;
}

bool CMasterSystemDlg::CanLeave()
{
  // A ticked category counts as pending even when nothing was edited, by the same test that
  // enables Apply in UpdateButtons.
  m_bModified = m_state.modified || m_state.AnyCategory() ? 1 : 0;
  return AskApply();
}

// The optional callback may replace the state; the category flags are cleared after it, so ticks
// from before do not carry over, and FillList then shows them unticked.
void CMasterSystemDlg::Reload()
{
  if (m_reload)
    m_reload(m_state);
  m_state.visibility = m_state.partNames = m_state.voices = m_state.spacing = false;
  m_bModified = 0;
  FillList();
}

// The boxes overwrite the flags here. Code that sets a flag in m_state has to call ShowCategories
// or FillList before the next read, or the flag is lost.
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
}

void CMasterSystemDlg::UpdateButtons()
{
  const bool pending = m_state.AnyCategory() || m_state.modified;
  // OK commits an open cell editor; Apply and Apply to New wait for it.
  const bool editing = m_list && m_list->Editing();
  m_applyButton->setEnabled(pending && !editing);
  m_okButton->setEnabled(pending || editing);
  m_applyNewButton->setEnabled(pending && !editing && m_state.controlling == kActive &&
                               (m_state.applyTo == kApplyPart || m_state.applyTo == kApplyAll));
  if (!m_insertAbove || !m_insertBelow || !m_remove)
    return;
  // Staves are added to the master itself: in Super mode, while it has room.
  const bool insert = m_state.controlling == kSuper && m_state.MasterCount() < kStaffSlots;
  m_insertAbove->setEnabled(insert);
  m_insertBelow->setEnabled(insert);
  // Remove: a staff of this part while another one stays in use.
  const int part = m_list ? MasterIndex(m_list->currentRow()) : -1;
  // Counts the used staves other than the selected one. With the first two of three staves in use,
  // either can be removed; with only the first in use, that one cannot, but the two unused ones
  // can.
  int usedOthers = 0;
  for (int i = 0; i < m_state.MasterCount(); ++i) usedOthers += i != part && m_state.used[size_t(i)];
  m_remove->setEnabled(m_state.controlling == kSuper && part >= 0 && m_state.MasterCount() > 1 && usedOthers > 0);
}

void CMasterSystemDlg::OnCellChanged(int listRow, int column)
{
  const int row = MasterIndex(listRow);
  if (m_filling || row < 0)
    return;
  QTableWidgetItem* item = m_list->item(listRow, column);
  if (!item)
    return;
  if (column == kColShown) {
    SetStaffInSystem(m_state, row, item->checkState() == Qt::Checked);
    m_state.visibility = m_state.modified = true;
  } else if (column == kColName) {
    CommitPartName(m_state, row, item->text().toStdString());
  } else if (column == kColAbbr) {
    CStaffTable table(m_state.master.data(), m_state.instruments.data());
    // SetPartNames takes both names, so the current part name is copied and passed back unchanged
    // with the new abbreviation, which is cut to 15 characters.
    const std::string name = table.GetPartName(row);
    table.SetPartNames(row, name.c_str(), item->text().trimmed().left(15).toStdString().c_str());
    m_state.partNames = m_state.modified = true;
  } else if (column == kColLineSpacing || column == kColStaffSpacing) {
    bool number = false;
    const unsigned value = item->text().trimmed().toUInt(&number);
    // Text such as "-5", "abc" or nothing is no unsigned number and gets the message about a
    // positive integer; 0 and 6000 are numbers outside 1 to 5000 and get the range message.
    // Nothing is stored in either case.
    if (!number || value < 1 || value > 5000) {
      const QString message =
          number ? kv::IntRangeMessage(1, 5000) : QStringLiteral("Please enter a positive integer.");
      kv::ShowMessage(message.toStdString(), {}, kv::MessageIcon::Warning);
      // The cell opens again with what was typed, for correction: once its
      // editor has closed, or at once when the text came from elsewhere.
      m_badCell = {listRow, column};
      m_reopenOnClose = m_list->Editing();
      if (!m_reopenOnClose)
        QTimer::singleShot(0, this, [this] { ReopenBadCell(); });
      return;
    }
    StaffList list = m_state.Source();
    StaffListEntry entry = list.Entry(row);
    if (column == kColStaffSpacing) {
      entry.SetDistance(int16_t(value));
    } else {
      StaffTypeTable types(m_state.staffTypes.data());
      const int type = entry.StaffType();
      // Line spacing belongs to a staff type that several staves may use, so the type itself is
      // not altered. The staff is given a type with the same lines and third value and the new
      // height, found or added; if there is none to be had, it keeps its old type.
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
  m_badCell.reset();
  // An editor that commits is closed by the list afterwards: the rows are
  // refilled once it is gone.
  if (m_list->Editing())
    QMetaObject::invokeMethod(this, &CMasterSystemDlg::FillList, Qt::QueuedConnection);
  else
    FillList();
}

// Does nothing if a refill has dropped the refused cell in the meantime, so a late timer call has
// no effect.
void CMasterSystemDlg::ReopenBadCell()
{
  if (m_badCell)
    EditCellAgain(m_list, m_badCell->first, m_badCell->second);
}

void CMasterSystemDlg::OnVoiceChosen(int row, int voice, int program)
{
  // The boxes are updated from the state at once, since ApplyChanges starts by reading them. The
  // list is not refilled: the chooser already shows the program and is still in its own signal.
  if (SetMasterVoiceProgram(m_state, row, voice, program))
    ShowCategories();
  UpdateButtons();
}

void CMasterSystemDlg::OnRemove()
{
  const int part = MasterIndex(m_list->currentRow());
  if (m_state.controlling != kSuper || part < 0 || m_state.MasterCount() <= 1)
    return;
  // A staff that is not in use can be taken out of the master directly; no change has to be
  // applied to the score.
  if (!m_state.used[size_t(part)]) {
    if (RemoveUnusedMasterStaff(m_state, part))
      FillList();
    UpdateButtons();
    return;
  }
  // A staff in use leaves through a visibility change over the whole score
  // part, applied at once (the master then loses it); the dialog's choices
  // come back afterwards.
  const int controlling = m_controlling->currentIndex(), applyTo = m_applyTo->currentIndex();
  bool categories[4];
  for (int i = 0; i < 4; ++i) categories[i] = m_categories[i]->isChecked();
  const bool removal = m_state.removal;
  // Setting the choosers runs their handlers, which put kActive and kApplyAll into the state and
  // refill the list. If a chooser already stands there no signal comes, and the state agrees
  // already.
  m_controlling->setCurrentIndex(0);  // Active
  m_applyTo->setCurrentIndex(4);      // All
  const bool shown = m_state.inSystem[size_t(part)] != 0;
  SetStaffInSystem(m_state, part, false);
  m_state.visibility = m_state.removal = true;
  m_state.partNames = m_state.voices = m_state.spacing = false;
  // ApplyChanges reads the flags from the boxes, so the visibility flag set above has to reach its
  // box first.
  ShowCategories();
  int result = QDialog::Accepted;
  const bool applied = ApplyChanges(true, &result);
  if (applied && result == kApplyToNew) {
    ApplyToNew();
    return;
  }
  // Nothing was written, so the staff is put back into the system if it was there before.
  if (!applied && shown)
    SetStaffInSystem(m_state, part, true);
  m_controlling->setCurrentIndex(controlling);
  m_applyTo->setCurrentIndex(applyTo);
  // The ticks come back only after both choosers, because each mode change refills the list and
  // clears the categories its mode does not allow.
  for (int i = 0; i < 4; ++i) m_categories[i]->setChecked(categories[i]);
  ReadCategories();
  m_state.removal = removal;
  FillList();
  UpdateButtons();
}

// Applies the state through m_apply and returns true if something was written. It also returns
// true with kApplyToNew in result, when the user wants a new score and nothing has been applied
// yet: the caller then has to call ApplyToNew().
bool CMasterSystemDlg::ApplyChanges(bool askNew, int* result)
{
  ReadCategories();
  // A visibility change that would leave the system without staves is refused, with the state and
  // ticks kept for correction.
  if (m_state.visibility && m_state.System().Count() == 0) {
    const std::string_view text = kv::LoadString(kStrNoVisibleStaff);
    kv::ShowMessage(text, {}, kv::MessageIcon::Error);
    return false;
  }
  if (result)
    *result = QDialog::Accepted;
  // Hiding staves or dropping voices loses their notes in this score: the
  // user may keep it and take the changes into a new one.
  if (askNew && result && m_state.visibility && m_state.removal && Host() &&
      (Host()->SettingsWord() & kAskOkNew)) {
    int ticked = 0;
    const int answer = Host()->AskOkNewQuestion(&ticked);
    // The settings word is read again after the question and only the one bit is changed. A ticked
    // box clears the bit, so the question is not asked next time.
    const uint32_t word = Host()->SettingsWord();
    Host()->SetSettingsWord(ticked ? word & ~kAskOkNew : word | kAskOkNew);
    // The question's buttons answer as Yes, No and Cancel.
    if (answer == kAnswerApply) {
      *result = kApplyToNew;
      return true;
    }
    // Discard falls through and applies the changes to this score; any other answer cancels,
    // leaving the flags and edits pending.
    if (answer != kAnswerDiscard) {
      *result = QDialog::Rejected;
      return false;
    }
  }
  // Without a callback the count is 0 and the result false, which keeps the dialog open in
  // accept(). The flags are cleared whatever the count was.
  const int written = m_apply ? m_apply(m_state) : 0;
  m_state.visibility = m_state.partNames = m_state.voices = m_state.spacing = false;
  m_bModified = 0;
  FillList();
  UpdateNavButtons(true);
  return written != 0;
}

void CMasterSystemDlg::reject()
{
  // Cancel drops an open cell's edit (and a refused value it holds) and
  // keeps the dialog.
  if (m_list->AbandonEdit()) {
    // The refill restores the stored value and drops the refused cell, so a later OK is not held
    // up by it. A second Cancel closes the dialog.
    FillList();
    return;
  }
  QDialog::reject();
}

// Taking the focus away commits the editor at once, which runs OnCellChanged; m_badCell therefore
// already tells whether a spacing was refused. The dialog also stays open when ApplyChanges
// returns false.
void CMasterSystemDlg::accept()
{
  // OK commits an open cell first; a refused spacing keeps the dialog open.
  if (QWidget* editor = m_list->indexWidget(m_list->currentIndex()))
    editor->clearFocus();
  if (m_badCell) {
    ReopenBadCell();
    return;
  }
  int result = QDialog::Accepted;
  if (!ApplyChanges(true, &result))
    return;
  if (result == kApplyToNew)
    ApplyToNew();
  else
    QDialog::accept();
}
