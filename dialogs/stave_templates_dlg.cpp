#include "dialogs/stave_templates_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "dialogs/table_cells.h"
#include "platform/core/questions.h"
#include "platform/qt/dialog_exchange.h"

namespace {

// What each editable column may hold.
struct ColumnRange {
  int min, max;
};
constexpr ColumnRange kRanges[4] = {{0, 0}, {1, 300}, {1, 8}, {1, 100}};

}  // namespace

CStaveTemplatesDlg::CStaveTemplatesDlg(const uint8_t* table, QWidget* parent) : QDialog(parent)
{
  if (table)
    std::memcpy(m_table.data(), table, m_table.size());
  setWindowTitle(tr("Stave Templates"));
  auto* layout = new QVBoxLayout(this);
  m_list = new CellEditTable(this);
  m_list->setColumnCount(4);
  m_list->setHorizontalHeaderLabels({tr("Stave ID"), tr("Height"), tr("Lines"), tr("LineDistance")});
  m_list->verticalHeader()->setVisible(false);
  m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  kv::SetControlId(m_list, IDC_LIST);
  layout->addWidget(m_list, 1);
  auto* buttons = new QHBoxLayout;
  m_add = new QPushButton(tr("&Add"), this);
  kv::SetControlId(m_add, IDC_ADD);
  buttons->addWidget(m_add);
  buttons->addStretch();
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->addWidget(box);
  layout->addLayout(buttons);
  // Cancel leaves the focus in an open cell: losing it would store the
  // cell's text, and refuse it, before Cancel is seen.
  NoFocusOnClick(box->button(QDialogButtonBox::Cancel));
  connect(box, &QDialogButtonBox::accepted, this, &CStaveTemplatesDlg::accept);
  connect(box, &QDialogButtonBox::rejected, this, &CStaveTemplatesDlg::reject);
  connect(m_add, &QPushButton::clicked, this, [this] {
    StaffTypeTable types(m_table.data());
    if (types.Append() >= 0)
      FillList();
  });
  connect(m_list, &QTableWidget::cellChanged, this, [this](int row, int column) { OnCellChanged(row, column); });
  FillList();
  resize(380, 330);
}

void CStaveTemplatesDlg::FillList()
{
  m_filling = true;
  const StaffTypeTable types(m_table.data());
  m_list->setRowCount(types.Count());
  for (int r = 0; r < types.Count(); ++r) {
    const int values[4] = {r + 1, types.Height(r), types.Lines(r), types.Third(r)};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(QString::number(values[c]));
      // The number is no value; lines and their distance only where the
      // type has a distance.
      const bool editable = c == kColHeight || (c != kColId && types.Third(r) != 0);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | (editable ? Qt::ItemIsEditable : Qt::NoItemFlags));
      m_list->setItem(r, c, item);
    }
  }
  m_add->setEnabled(types.Count() < kMaxStaffTypes);
  m_filling = false;
}

void CStaveTemplatesDlg::OnCellChanged(int row, int column)
{
  StaffTypeTable types(m_table.data());
  if (m_filling || row < 0 || row >= types.Count() || column <= kColId || column > kColLineDistance)
    return;
  bool number = false;
  const unsigned value = m_list->item(row, column)->text().trimmed().toUInt(&number);
  if (!number) {
    kv::ShowMessage("Please enter a positive integer.", {}, kv::MessageIcon::Warning);
    // The cell stays open with what was typed, for correction.
    m_badCell = {row, column};
    QTimer::singleShot(0, this, [this] { ReopenBadCell(); });
    return;
  }
  m_badCell.reset();
  const int clamped = int(std::clamp<unsigned>(value, unsigned(kRanges[column].min), unsigned(kRanges[column].max)));
  int height = types.Height(row), lines = types.Lines(row), third = types.Third(row);
  (column == kColHeight ? height : column == kColLines ? lines : third) = clamped;
  types.SetEntry(row, lines, height, third);
  FillList();
}

void CStaveTemplatesDlg::ReopenBadCell()
{
  if (m_badCell)
    EditCellAgain(m_list, m_badCell->first, m_badCell->second);
}

void CStaveTemplatesDlg::accept()
{
  // OK commits an open cell first; a cell that is no number keeps the
  // dialog open.
  if (QWidget* editor = m_list->indexWidget(m_list->currentIndex()))
    editor->clearFocus();
  if (m_badCell) {
    ReopenBadCell();
    return;
  }
  QDialog::accept();
}

void CStaveTemplatesDlg::reject()
{
  // Cancel closes at once; an open cell's edit is dropped unread.
  m_badCell.reset();
  m_list->AbandonEdit();
  QDialog::reject();
}
