/*
 * Shows an instrument table as a five-column list and edits it in a private byte buffer, m_table,
 * which the caller reads back afterwards. InstrumentTable is a view laid over those bytes wherever
 * a row is needed, and the list is redrawn from them by FillList and FillRow. Names and
 * abbreviations are typed in the list's own editors and arrive in OnCellChanged; programs and
 * transpositions use one drop-down at a time, tracked by m_editor, m_editRow and m_editColumn.
 * Adding, restoring defaults and changing a name set commit that drop-down first, while its row
 * still exists.
 */
#include "dialogs/instrument_templates_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "dialogs/table_cells.h"
#include "midi/name_sets.h"
#include "platform/core/bytes.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/kv_color_dlg.h"
#include "score/structure_tables.h"

namespace {

using T = InstrumentTable;
constexpr int kNameChars = 25;
constexpr int kShortNameChars = 11;
constexpr int kMaxTranspose = 24;
// Head words: the name sets of programs and of drum keys.
constexpr int kNameSetWord = 2;
constexpr int kDrumSetWord = 4;
// Program name sets 0 to 5 and drum sets 6 to 11 share one numbering, so the drum chooser's index
// is the stored set minus 6.
constexpr int kFirstDrumSet = 6;
constexpr int kLastDrumSet = 11;
constexpr int kDefaultNameSet = 0;  // GM
constexpr int kDefaultDrumSet = 7;  // GM
const QColor kDrumText(255, 0, 0);

QString ProgramText(int program, int set)
{
  return QString::fromStdString(FormatProgramName(program, set));
}

// Drum set 6 names its keys from set 7.
QString DrumText(int key, int set)
{
  return QString::fromStdString(FormatDrumNoteName(key, set));
}

// Red is in the low byte, then green, then blue: 0x00FF8000 gives red 0, green 128 and blue 255.
// The top byte is ignored.
QColor FromColorRef(uint32_t ref)
{
  return QColor(int(ref & 0xFF), int(ref >> 8 & 0xFF), int(ref >> 16 & 0xFF));
}

}  // namespace

CInstrumentTemplatesDlg::CInstrumentTemplatesDlg(const uint8_t* table, bool addMode, int selectRow, QWidget* parent)
    : CNavEditDlg(parent), m_table(T::kSize), m_addMode(addMode)
{
  // A table that is passed must hold T::kSize bytes. Without one the buffer stays zeroed, and the
  // checks below leave name set 0 and turn drum set 0 into 7.
  if (table)
    std::memcpy(m_table.data(), table, T::kSize);
  // Name sets from a file may be anything: a set there is not names its
  // entries from the default sets.
  int nameSet = kv::LoadU16LE(m_table.data(), kNameSetWord);
  int drumSet = kv::LoadU16LE(m_table.data(), kDrumSetWord);
  if (nameSet >= kFirstDrumSet)
    nameSet = kDefaultNameSet;
  if (drumSet < kFirstDrumSet || drumSet > kLastDrumSet)
    drumSet = kDefaultDrumSet;
  // The corrected sets are written back, not just used for display: ShowNameSets turns these words
  // straight into chooser indexes, and Table() hands them to the caller.
  kv::StoreU16LE(m_table.data(), kNameSetWord, uint16_t(nameSet));
  kv::StoreU16LE(m_table.data(), kDrumSetWord, uint16_t(drumSet));

  setWindowTitle(tr("Instrument Templates"));
  auto* layout = new QVBoxLayout(this);
  auto* sets = new QHBoxLayout;
  m_nameSet = new QComboBox(this);
  m_nameSet->addItems({"GM", "MT32", "RolandGS", "YamahaXG", "Numeric", "Custom"});
  kv::SetControlId(m_nameSet, IDC_NAME_SET);
  m_drumSet = new QComboBox(this);
  m_drumSet->addItems({"None", "GM", "RolandGS", "YamahaXG", "Numeric", "Custom"});
  kv::SetControlId(m_drumSet, IDC_DRUM_SET);
  sets->addWidget(new QLabel(tr("Instruments:"), this));
  sets->addWidget(m_nameSet);
  sets->addWidget(new QLabel(tr("Drums:"), this));
  sets->addWidget(m_drumSet);
  sets->addStretch();
  layout->addLayout(sets);

  m_list = new CellEditTable(this);
  m_list->setColumnCount(5);
  m_list->setHorizontalHeaderLabels({"", tr("Name"), tr("Abbr"), tr("Instrument"), tr("Transpose")});
  m_list->verticalHeader()->setVisible(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed);
  m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  m_list->setColumnWidth(kColColour, 24);
  m_list->setColumnWidth(kColName, 150);
  m_list->setColumnWidth(kColAbbr, 80);
  m_list->setColumnWidth(kColInstrument, 170);
  m_list->horizontalHeader()->setStretchLastSection(true);
  kv::SetControlId(m_list, IDC_LIST);
  layout->addWidget(m_list, 1);

  auto* buttons = new QHBoxLayout;
  m_add = new QPushButton(tr("&Add"), this);
  kv::SetControlId(m_add, IDC_ADD);
  auto* defaults = new QPushButton(tr("&Default"), this);
  kv::SetControlId(defaults, IDC_DEFAULT);
  m_settings = new QPushButton(tr("&Instrument Settings"), this);
  kv::SetControlId(m_settings, IDC_INSTRUMENT_SETTINGS);
  m_settings->setEnabled(false);
  // Without this, Enter in the dialog could press one of these buttons, as QDialog lets
  // auto-default buttons answer the key.
  for (QPushButton* b : {m_add, defaults, m_settings}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch();
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // A button that takes the focus makes the list commit its open text editor. Cancel must find
  // that edit still open, so that reject() can abandon it.
  NoFocusOnClick(box->button(QDialogButtonBox::Cancel));
  buttons->addWidget(box);
  layout->addLayout(buttons);
  layout->addWidget(NavButtonRow());

  connect(box, &QDialogButtonBox::accepted, this, &CInstrumentTemplatesDlg::accept);
  connect(box, &QDialogButtonBox::rejected, this, &CInstrumentTemplatesDlg::reject);
  connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(defaults, &QPushButton::clicked, this, [this] { OnDefault(); });
  connect(m_settings, &QPushButton::clicked, this, [this] {
    CommitCellEdit();
    if (m_instrumentSettings)
      m_instrumentSettings();
    FillList();  // custom names may have changed
  });
  // The activated signal comes from the user's choice and not from setCurrentIndex, so
  // ShowNameSets can set both choosers without writing to the table. The list is refilled because
  // the program texts depend on the set.
  connect(m_nameSet, &QComboBox::activated, this, [this](int index) {
    CommitCellEdit();
    kv::StoreU16LE(m_table.data(), kNameSetWord, uint16_t(index));
    FillList();
  });
  connect(m_drumSet, &QComboBox::activated, this, [this](int index) {
    CommitCellEdit();
    kv::StoreU16LE(m_table.data(), kDrumSetWord, uint16_t(index + kFirstDrumSet));
    FillList();
  });
  connect(m_list, &QTableWidget::cellChanged, this, [this](int row, int column) { OnCellChanged(row, column); });
  // A click elsewhere stores the drop-down's value before another one opens. Name and abbreviation
  // cells are left to the list's own edit triggers.
  connect(m_list, &QTableWidget::cellClicked, this, [this](int row, int column) {
    CommitCellEdit();
    if (column == kColInstrument || column == kColTranspose)
      BeginCellEdit(row, column);
  });
  connect(m_list, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (column != kColColour || row < 0 || row >= InstrumentTable(m_table.data()).Count())
      return;
    uint8_t* entry = InstrumentTable(m_table.data()).Entry(row);
    // The program's colour dialog: its custom colours are shared with
    // every other colour choice and take the chosen one.
    CKVColorDlg colours(kv::LoadU32LE(entry, T::kColour) & 0xFFFFFF, 0, this);
    if (colours.exec() == QDialog::Accepted) {
      kv::StoreU32LE(entry, T::kColour, colours.GetColor());
      FillRow(row);
    }
  });

  ShowNameSets();
  FillList();
  const int count = InstrumentTable(m_table.data()).Count();
  if (selectRow >= 0 && selectRow < count)
    m_list->selectRow(selectRow);
  resize(620, 420);
  // Runs once the event loop is going, after the constructor has returned, so the new row's name
  // editor opens in a dialog that is complete.
  if (m_addMode)
    QTimer::singleShot(0, this, [this] { OnAdd(); });
}

void CInstrumentTemplatesDlg::SetInstrumentSettings(std::function<void()> open)
{
  m_instrumentSettings = std::move(open);
  m_settings->setEnabled(bool(m_instrumentSettings));
}

void CInstrumentTemplatesDlg::ShowNameSets()
{
  m_nameSet->setCurrentIndex(kv::LoadU16LE(m_table.data(), kNameSetWord));
  m_drumSet->setCurrentIndex(kv::LoadU16LE(m_table.data(), kDrumSetWord) - kFirstDrumSet);
}

// The stored number is held to 0 to 127, the range the drop-down offers: 200 is shown as entry 127
// while the bytes keep 200. The const_cast is needed because the view takes a mutable pointer; the
// entry is only read here.
QString CInstrumentTemplatesDlg::InstrumentText(int row) const
{
  const uint8_t* entry = InstrumentTable(const_cast<uint8_t*>(m_table.data())).Entry(row);
  const int program = std::clamp<int>(kv::LoadU16LE(entry, T::kProgram), 0, 127);
  return entry[T::kFlag] ? DrumText(program, kv::LoadU16LE(m_table.data(), kDrumSetWord))
                         : ProgramText(program, kv::LoadU16LE(m_table.data(), kNameSetWord));
}

// Replaces a row's five items with new ones, and the list deletes the old ones: an item pointer
// taken before this call must not be used after it. The previous m_filling is put back at the end,
// so that a call from FillList does not switch the guard off for the remaining rows.
void CInstrumentTemplatesDlg::FillRow(int row)
{
  const InstrumentTable table(m_table.data());
  const uint8_t* entry = table.Entry(row);
  const bool drum = entry[T::kFlag] != 0;
  const bool filling = m_filling;
  m_filling = true;
  auto* colour = new QTableWidgetItem;
  colour->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  colour->setBackground(FromColorRef(kv::LoadU32LE(entry, T::kColour)));
  m_list->setItem(row, kColColour, colour);
  const QString texts[4] = {QString::fromStdString(table.Name(row)), QString::fromStdString(table.ShortName(row)),
                            InstrumentText(row),
                            drum ? QString() : QString::number(kv::LoadI16LE(entry, T::kTranspose))};
  for (int c = kColName; c <= kColTranspose; ++c) {
    auto* item = new QTableWidgetItem(texts[c - kColName]);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (c == kColName || c == kColAbbr)
      flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    if (drum)
      item->setForeground(kDrumText);
    m_list->setItem(row, c, item);
  }
  m_filling = filling;
}

// While m_filling is set, OnCellChanged ignores the cellChanged signals that setting items causes;
// otherwise filling the list would write its texts back into the table. The selected row is kept
// by number if the new count still has it.
void CInstrumentTemplatesDlg::FillList()
{
  m_filling = true;
  const int selected = m_list->currentRow();
  const int count = InstrumentTable(m_table.data()).Count();
  m_list->setRowCount(count);
  for (int r = 0; r < count; ++r) FillRow(r);
  if (selected >= 0 && selected < count)
    m_list->setCurrentCell(selected, kColName);
  m_add->setEnabled(count < kMaxInstruments);
  m_filling = false;
}

// Stores a typed name or abbreviation, trimmed and cut to its limit, and redraws the row so that
// the list shows what was stored. The limits count UTF-16 units before the conversion to UTF-8,
// where a character can take several bytes.
void CInstrumentTemplatesDlg::OnCellChanged(int row, int column)
{
  InstrumentTable table(m_table.data());
  if (m_filling || row < 0 || row >= table.Count())
    return;
  uint8_t* entry = table.Entry(row);
  const QString text = m_list->item(row, column)->text().trimmed();
  if (column == kColName)
    WriteFixedText(entry + T::kName, T::kNameSize, text.left(kNameChars).toStdString());
  else if (column == kColAbbr)
    WriteFixedText(entry + T::kShortName, T::kShortNameSize, text.left(kShortNameChars).toStdString());
  FillRow(row);
}

// Opens the drop-down for a program or transposition, closing an earlier one without storing it;
// callers that want its value call CommitCellEdit first. Add is disabled until EndCellEdit.
void CInstrumentTemplatesDlg::BeginCellEdit(int row, int column)
{
  const InstrumentTable table(m_table.data());
  if (row < 0 || row >= table.Count())
    return;
  const uint8_t* entry = table.Entry(row);
  const bool drum = entry[T::kFlag] != 0;
  if (column == kColTranspose && drum)
    return;  // a drum has no transposition
  if (column != kColInstrument && column != kColTranspose)
    return;
  EndCellEdit();
  m_editor = new QComboBox(m_list);
  if (column == kColInstrument) {
    kv::SetControlId(m_editor, IDC_PROGRAM);
    const int set = kv::LoadU16LE(m_table.data(), drum ? kDrumSetWord : kNameSetWord);
    for (int p = 0; p < 128; ++p) m_editor->addItem(drum ? DrumText(p, set) : ProgramText(p, set));
    m_editor->setCurrentIndex(std::clamp<int>(kv::LoadU16LE(entry, T::kProgram), 0, 127));
  } else {
    kv::SetControlId(m_editor, IDC_TRANSPOSE);
    // The list runs from 24 down to -24, so the index is 24 minus the value: a transposition of -5
    // is entry 29, and CommitCellEdit gets 24 - 29 = -5 back.
    for (int t = kMaxTranspose; t >= -kMaxTranspose; --t) m_editor->addItem(QString::number(t));
    const int transpose = std::clamp<int>(kv::LoadI16LE(entry, T::kTranspose), -kMaxTranspose, kMaxTranspose);
    m_editor->setCurrentIndex(kMaxTranspose - transpose);
  }
  m_editRow = row;
  m_editColumn = column;
  m_add->setEnabled(false);
  m_list->setCellWidget(row, column, m_editor);
  m_editor->setFocus();
  connect(m_editor, &QComboBox::activated, this, [this] { CommitCellEdit(); });
}

// Writes the drop-down's choice into the entry before EndCellEdit, which forgets the row and
// column and redraws the row from the bytes.
bool CInstrumentTemplatesDlg::CommitCellEdit()
{
  if (!m_editor)
    return false;
  uint8_t* entry = InstrumentTable(m_table.data()).Entry(m_editRow);
  const int index = m_editor->currentIndex();
  if (m_editColumn == kColInstrument && index >= 0)
    kv::StoreU16LE(entry, T::kProgram, uint16_t(index));
  else if (m_editColumn == kColTranspose && index >= 0)
    kv::StoreI16LE(entry, T::kTranspose, int16_t(kMaxTranspose - index));
  EndCellEdit();
  return true;
}

void CInstrumentTemplatesDlg::EndCellEdit()
{
  if (!m_editor)
    return;
  QComboBox* editor = m_editor;
  // The members are cleared before the list is touched, so that signals raised by the calls below
  // find no open editor and cannot commit it a second time.
  m_editor = nullptr;
  const int row = m_editRow, column = m_editColumn;
  m_editRow = m_editColumn = -1;
  // The editor may still be delivering its signal: it goes later.
  editor->disconnect(this);
  editor->hide();
  m_list->setCellWidget(row, column, nullptr);
  FillRow(row);
  m_list->selectRow(row);
  m_add->setEnabled(InstrumentTable(m_table.data()).Count() < kMaxInstruments);
}

// Append gives a negative row when it adds none, and then nothing changes. A new entry gets the
// first three bytes of its name as abbreviation, a cleared drum flag and colour 0, and its name
// cell opens for typing.
void CInstrumentTemplatesDlg::OnAdd()
{
  CommitCellEdit();
  InstrumentTable table(m_table.data());
  const int row = table.Append();
  if (row < 0)
    return;
  uint8_t* entry = table.Entry(row);
  WriteFixedText(entry + T::kShortName, T::kShortNameSize, table.Name(row).substr(0, 3));
  entry[T::kFlag] = 0;
  kv::StoreU32LE(entry, T::kColour, 0);
  FillList();
  m_list->setCurrentCell(row, kColName);
  m_list->editItem(m_list->item(row, kColName));
}

void CInstrumentTemplatesDlg::OnDefault()
{
  // Must come before the table is cleared: the drop-down belongs to a row that the default table
  // may not have.
  CommitCellEdit();
  const int selected = m_list->currentRow();
  std::fill(m_table.begin(), m_table.end(), 0);
  LoadDefaultInstrumentTable(m_table.data());
  ShowNameSets();
  FillList();
  const int count = InstrumentTable(m_table.data()).Count();
  m_list->selectRow(selected > 0 && selected < count ? selected : 0);
}

bool CInstrumentTemplatesDlg::CanLeave()
{
  CommitCellEdit();
  return true;
}

// With a drop-down open, OK only stores its choice and the dialog stays; the next OK closes it.
// The chosen row's name is copied out here for ReturnedName().
void CInstrumentTemplatesDlg::accept()
{
  // An open edit is committed first; OK then closes.
  if (CommitCellEdit())
    return;
  const int row = m_list->currentRow();
  m_hasReturnedName = row >= 0 && row < InstrumentTable(m_table.data()).Count();
  m_returnedName = m_hasReturnedName ? QString::fromStdString(InstrumentTable(m_table.data()).Name(row)) : QString();
  QDialog::accept();
}

void CInstrumentTemplatesDlg::reject()
{
  // Cancel abandons an open edit first: a drop-down's or a name's.
  if (m_editor) {
    // Closes the drop-down without storing, so the entry keeps its old value. Each Cancel undoes
    // one level: the edit first, then the dialog.
    EndCellEdit();
    return;
  }
  if (m_list->AbandonEdit())
    return;
  QDialog::reject();
}
