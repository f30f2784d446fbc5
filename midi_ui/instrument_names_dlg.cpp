/*
 * Edits two tables of 128 names in one list, with a single line edit laid over the row being
 * changed. The constructor loads both custom sets into m_names, and the buttons, the tabs and the
 * editor work on that copy until accept writes it back. BeginEdit and EndEdit bracket each edit:
 * between them m_editing is set, the list is disabled, and accept and reject act on the edit
 * instead of the dialog. The event filter turns Enter, the arrow keys and clicks on rows into
 * those two calls.
 */
#include "midi_ui/instrument_names_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <utility>

#include "midi/name_sets.h"
#include "midi_ui/instrument_settings_dlg.h"

namespace {

// Also the offset of the drum half of m_names: drum number 5 is entry 133.
constexpr int kRows = 128;
constexpr int kMaxName = 63;
constexpr int kFirstDrumTitle = 7;

}  // namespace

CInstrumentNamesDlg::CInstrumentNamesDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Custom Instrument Names"));
  for (int number = 0; number < kRows; ++number) {
    m_names[size_t(number)] = GetInstrumentName(number, kCustomInstrumentSet);
    m_names[size_t(kRows + number)] = GetDrumName(number, kCustomDrumSet);
  }
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  m_tabs = new QTabBar(this);
  m_tabs->addTab(QStringLiteral("Instruments"));
  m_tabs->addTab(QStringLiteral("Drums"));
  left->addWidget(m_tabs);
  m_list = new QListWidget(this);
  m_list->setMinimumSize(260, 300);
  left->addWidget(m_list);
  layout->addLayout(left);
  // The edit lies over the list but is not part of it: the list is
  // disabled while a row is edited.
  m_edit = new QLineEdit(this);
  m_edit->setMaxLength(kMaxName);
  m_edit->hide();
  m_edit->installEventFilter(this);
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);

  auto* right = new QVBoxLayout;
  m_editButton = new QPushButton(QStringLiteral("&Edit"), this);
  m_clear = new QPushButton(QStringLiteral("&Clear"), this);
  m_clearAll = new QPushButton(QStringLiteral("Clear &All"), this);
  m_take = new QPushButton(QStringLiteral("&Take names from:"), this);
  m_takeFrom = new QComboBox(this);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  for (QWidget* w : std::initializer_list<QWidget*>{m_editButton, m_clear, m_clearAll, m_take, m_takeFrom})
    right->addWidget(w);
  right->addStretch();
  right->addWidget(ok);
  right->addWidget(cancel);
  layout->addLayout(right);
  // An auto-default button takes over Enter while it has the focus; with this off, Enter stays
  // with OK.
  for (QPushButton* b : {m_editButton, m_clear, m_clearAll, m_take, cancel}) b->setAutoDefault(false);
  ok->setDefault(true);

  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Connected only after the tabs are added: the first addTab already emits currentChanged, and
  // ShowTable needs the list and the combo box to exist.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int table) { ShowTable(table); });
  connect(m_editButton, &QPushButton::clicked, this, [this] { BeginEdit(); });
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { BeginEdit(); });
  connect(m_list, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
  connect(m_clear, &QPushButton::clicked, this, [this] {
    const int row = m_list->currentRow();
    if (row < 0)
      return;
    m_names[size_t(m_table * kRows + row)].clear();
    RefreshRow(row);
  });
  connect(m_clearAll, &QPushButton::clicked, this, [this] {
    for (int row = 0; row < kRows; ++row) m_names[size_t(m_table * kRows + row)].clear();
    ShowTable(m_table);
  });
  connect(m_take, &QPushButton::clicked, this, [this] { TakeNames(); });
  ShowTable(0);
}

void CInstrumentNamesDlg::RefreshRow(int row)
{
  if (QListWidgetItem* item = m_list->item(row))
    item->setText(QString::asprintf("%d\t", row + 1) + QString::fromStdString(m_names[size_t(m_table * kRows + row)]));
}

// Switches the list and the source box to one table; values other than 1 mean table 0. The 128
// items are made once and then only get new texts, so the selected row survives a change of tab.
void CInstrumentNamesDlg::ShowTable(int table)
{
  m_table = table == 1 ? 1 : 0;
  const int selected = m_list->currentRow();
  if (m_list->count() != kRows) {
    m_list->clear();
    for (int row = 0; row < kRows; ++row) m_list->addItem(QString());
  }
  for (int row = 0; row < kRows; ++row) RefreshRow(row);
  if (selected >= 0)
    m_list->setCurrentRow(selected);
  const int chosen = std::max(m_takeFrom->currentIndex(), 0);
  m_takeFrom->clear();
  const int first = m_table == 0 ? 0 : kFirstDrumTitle;
  const int count = m_table == 0 ? 5 : 4;
  for (int set = first; set < first + count; ++set) m_takeFrom->addItem(NameSetTitleText(set));
  // The position in the box carries over between tables but is held to the shorter list: position
  // 4 of the five instrument sets becomes position 3 of the four drum sets.
  m_takeFrom->setCurrentIndex(std::min(chosen, count - 1));
  UpdateButtons();
}

// Replaces all 128 names of the shown table in the copy. The offset has to match the order in
// which ShowTable fills the box: position 2 on the drum tab means set 9.
void CInstrumentNamesDlg::TakeNames()
{
  const int index = std::max(m_takeFrom->currentIndex(), 0);
  for (int number = 0; number < kRows; ++number)
    m_names[size_t(m_table * kRows + number)] =
        m_table == 0 ? GetInstrumentName(number, index) : GetDrumName(number, index + kFirstDrumTitle);
  ShowTable(m_table);
}

void CInstrumentNamesDlg::UpdateButtons()
{
  const bool row = m_list->currentRow() >= 0;
  m_editButton->setEnabled(row && !m_editing);
  m_clear->setEnabled(row && !m_editing);
  // The tabs are locked during an edit because EndEdit stores the text under m_table; a change of
  // table in between would put it in the wrong half.
  for (QWidget* w : std::initializer_list<QWidget*>{m_clearAll, m_take, m_takeFrom, m_tabs}) w->setEnabled(!m_editing);
}

void CInstrumentNamesDlg::BeginEdit()
{
  const int row = m_list->currentRow();
  if (row < 0 || m_editing)
    return;
  // Scrolling comes first, since the rectangle taken next depends on the scroll position.
  m_list->scrollToItem(m_list->item(row));
  const QRect place = m_list->visualItemRect(m_list->item(row));
  const QPoint topLeft = m_list->viewport()->mapTo(this, place.topLeft());
  const int height = place.height() + 4;
  // The left 30 pixels stay free for the row number. The editor is 4 pixels taller than the row
  // and centred on it: a row of 16 gets an editor of 20 that starts 2 pixels higher.
  m_edit->setGeometry(topLeft.x() + 30, topLeft.y() + place.height() / 2 - height / 2,
                      std::max(place.width() - 30, 80), height);
  m_edit->setText(QString::fromStdString(m_names[size_t(m_table * kRows + row)]));
  m_edit->selectAll();
  m_editing = true;
  m_editRow = row;
  m_list->setEnabled(false);
  m_edit->show();
  m_edit->raise();
  m_edit->setFocus();
  UpdateButtons();
}

// Closes the open edit and stores its text only if accept is set. Without an open edit it does
// nothing, so callers need not check first.
void CInstrumentNamesDlg::EndEdit(bool accept)
{
  if (!m_editing)
    return;
  m_editing = false;
  const int row = std::exchange(m_editRow, -1);
  if (accept && row >= 0) {
    m_names[size_t(m_table * kRows + row)] = m_edit->text().left(kMaxName).toStdString();
    RefreshRow(row);
    m_list->setCurrentRow(row);
  }
  m_edit->hide();
  // A disabled widget cannot take the focus, so the list is enabled before it gets it.
  m_list->setEnabled(true);
  m_list->setFocus();
  UpdateButtons();
}

bool CInstrumentNamesDlg::eventFilter(QObject* watched, QEvent* event)
{
  // Enter on a row edits it; the dialog stays open.
  if (watched == m_list && event->type() == QEvent::KeyPress && !m_editing) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentRow() >= 0) {
      // Left alone, the key would go on to the dialog and press OK.
      BeginEdit();
      return true;
    }
  }
  // A click on a row while another is edited takes that edit and edits
  // the clicked row.
  if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress && m_editing) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    EndEdit(true);
    if (QListWidgetItem* item = m_list->itemAt(at)) {
      m_list->setCurrentItem(item);
      BeginEdit();
    }
    return true;
  }
  if (watched == m_edit && event->type() == QEvent::KeyPress && m_editing) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Read before EndEdit, which resets m_editRow to -1. Up on the first row and Down on the last
    // are left to the editor.
    const int row = m_editRow;
    if ((key == Qt::Key_Up && row > 0) || (key == Qt::Key_Down && row + 1 < kRows)) {
      EndEdit(true);
      m_list->setCurrentRow(row + (key == Qt::Key_Up ? -1 : 1));
      BeginEdit();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CInstrumentNamesDlg::mousePressEvent(QMouseEvent* event)
{
  EndEdit(true);
  QDialog::mousePressEvent(event);
}

void CInstrumentNamesDlg::accept()
{
  // Enter while editing takes the edit and keeps the dialog open.
  if (m_editing) {
    EndEdit(true);
    return;
  }
  // Both tables are stored in full, whichever tab is shown and whether or not a name was changed.
  for (int number = 0; number < kRows; ++number) {
    SetCustomInstrumentName(number, m_names[size_t(number)]);
    SetCustomDrumName(number, m_names[size_t(kRows + number)]);
  }
  QDialog::accept();
}

void CInstrumentNamesDlg::reject()
{
  // Escape while editing drops the edit and keeps the dialog open.
  if (m_editing) {
    EndEdit(false);
    return;
  }
  QDialog::reject();
}
