/*
 * Commands from the buttons, both popup menus and the voices checkbox meet in one dispatcher,
 * which changes the editor's tree, then sets which buttons are enabled and redraws the tree
 * control. The control works on that same tree through a pointer, and its signals bring changes
 * made there back to the button states. Boxes are addressed by level and index, but an id is kept
 * wherever an insertion, a sort or a modal dialog could shift the index. The caller reads the
 * edited tree through the editor after it closes.
 */
#include "dialogs/part_link_editor.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/part_link_tree_ctrl.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStrMixingImpossible = 1164;

}  // namespace

// With nameEditable false the name field stays visible but disabled, so Name() then returns the
// name that was passed in.
CItemPropertiesDlg::CItemPropertiesDlg(bool nameEditable, const QString& info, const QString& name,
                                       QWidget* parent)
    : QDialog(parent)
{
  setWindowTitle(tr("Properties"));
  m_info = new QPlainTextEdit(info, this);
  m_info->setObjectName(QString::number(IDC_INFO));
  m_info->setReadOnly(true);
  // Four font heights leave room for the two lines of ItemInfo to wrap when a box name is long.
  m_info->setFixedHeight(fontMetrics().height() * 4);
  m_name = new QLineEdit(name, this);
  m_name->setObjectName(QString::number(IDC_NAME));
  m_name->setEnabled(nameEditable);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow(tr("&Name:"), m_name);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_info);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

QString CItemPropertiesDlg::Name() const
{
  return m_name->text();
}

CPartLinkEditor::CPartLinkEditor(const CPartLinkTree& tree, QWidget* parent)
    : QDialog(parent), m_tree(tree), m_original(tree)
{
  setWindowTitle(QStringLiteral("Part Linking"));
  m_ctrl = new CPartLinkTreeCtrl(this);
  // The control gets the address of m_tree. Restore assigns into that same object, so the pointer
  // stays good for the life of the editor.
  m_ctrl->SetTree(&m_tree);

  auto* buttons = new QHBoxLayout;
  const std::pair<int, const char*> labels[] = {{IDC_INSERT, "&Insert"},
                                                {IDC_REMOVE, "&Remove"},
                                                {IDC_DUPLICATE, "&Duplicate"},
                                                {IDC_RESTORE, "Re&store"},
                                                {IDC_ARRANGE, "&Arrange"}};
  for (const auto& label : labels) {
    auto* button = new QPushButton(tr(label.second), this);
    button->setObjectName(QString::number(label.first));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
    // trigger Insert or Remove.
    button->setAutoDefault(false);
    const int id = label.first;
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    m_buttons[id] = button;
    buttons->addWidget(button);
  }
  m_showVoices = new QCheckBox(tr("Show &Voices"), this);
  m_showVoices->setObjectName(QString::number(IDC_SHOW_VOICES));
  // Set before the signal is connected: a toggle at this point would run UpdateControls while
  // m_itemMenu does not exist yet.
  m_showVoices->setChecked(m_tree.ShownLevels() == CPartLinkTree::kLevels);
  connect(m_showVoices, &QCheckBox::toggled, this, [this] { OnCommand(IDC_SHOW_VOICES); });
  buttons->addWidget(m_showVoices);
  buttons->addStretch();
  // Close has the reject role, so the dialog ends as Rejected even after edits; the result code
  // does not tell whether the tree changed.
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_ctrl, 1);
  layout->addLayout(buttons);

  m_insertMenu = new QMenu(this);
  const std::pair<int, const char*> inserts[] = {{ID_INSERT_DOCUMENT, "&Document"},
                                                 {ID_INSERT_DOCUMENT + 1, "&Score Part"},
                                                 {ID_INSERT_DOCUMENT + 2, "&Part"}};
  for (const auto& insert : inserts) m_insertMenu->addAction(tr(insert.second))->setData(insert.first);
  // These actions reuse the button ids, which lets UpdateControls copy the enabled state from
  // button to action.
  m_itemMenu = new QMenu(this);
  const std::pair<int, const char*> items[] = {{IDC_INSERT, "&Insert"},
                                               {IDC_REMOVE, "&Remove"},
                                               {IDC_DUPLICATE, "&Duplicate"},
                                               {ID_PROPERTIES, "&Properties"}};
  for (const auto& item : items) m_itemMenu->addAction(tr(item.second))->setData(item.first);
  for (QMenu* menu : {m_insertMenu, m_itemMenu})
    connect(menu, &QMenu::triggered, this, [this](QAction* action) { OnCommand(action->data().toInt()); });
  // The states are updated before the menu shows. popup() returns at once, and the chosen command
  // arrives later through triggered.
  connect(m_ctrl, &CPartLinkTreeCtrl::ItemMenuRequested, this, [this](QPoint at) {
    UpdateControls();
    m_itemMenu->popup(at);
  });
  connect(m_ctrl, &CPartLinkTreeCtrl::Changed, this, &CPartLinkEditor::UpdateControls);
  // An empty function installs the default message. UpdateControls comes last because it needs the
  // buttons and the item menu.
  SetMixingWarning({});
  UpdateControls();
}

QPushButton* CPartLinkEditor::Button(int id) const
{
  const auto found = m_buttons.find(id);
  return found == m_buttons.end() ? nullptr : found->second;
}

void CPartLinkEditor::SetMixingWarning(std::function<void()> warn)
{
  if (!warn)
    warn = [] { kv::ShowMessage(kv::LoadString(kStrMixingImpossible), {}, kv::MessageIcon::Information); };
  m_ctrl->m_onMixingRefused = std::move(warn);
}

// Cases that change the tree break out to the common update and redraw at the end; the others
// return early.
void CPartLinkEditor::OnCommand(int id)
{
  int level = 0, index = -1;
  const bool selected = m_tree.FirstSelected(level, index);
  switch (id) {
    case IDC_INSERT:
      // With a selection the new box takes the row of the first selected box and pushes that one
      // down. Without one, the menu asks for the level and comes back here as ID_INSERT_DOCUMENT
      // plus the level, so 258 inserts at level 2, row 0.
      if (selected) {
        InsertAtLevel(level, m_tree.OrderOf(level, index));
      } else {
        const QPushButton* button = Button(IDC_INSERT);
        m_insertMenu->popup(button->mapToGlobal(QPoint(0, button->height())));
        return;
      }
      break;
    case ID_INSERT_DOCUMENT:
    case ID_INSERT_DOCUMENT + 1:
    case ID_INSERT_DOCUMENT + 2:
    case ID_INSERT_DOCUMENT + 3:
      InsertAtLevel(id - ID_INSERT_DOCUMENT, 0);
      break;
    // Removing a box takes its descendants along, so a selected child may go with its parent.
    // Searching afresh after each removal copes with that.
    case IDC_REMOVE:
      // Ids stay valid while indexes shift under the removal.
      while (m_tree.FirstSelected(level, index)) m_tree.Remove(level, index);
      break;
    case IDC_DUPLICATE: {
      if (!selected)
        return;
      // The copy goes to the row just below the original and becomes the selection, so a repeated
      // Duplicate copies the latest copy.
      const int copy = m_tree.Duplicate(level, index, m_tree.OrderOf(level, index) + 1);
      m_tree.ClearSelection();
      if (copy >= 0)
        m_tree.Item(level, copy).SetSelected(true);
      break;
    }
    case IDC_RESTORE:
      // The assignment also brings back the old number of shown levels. The checkbox state must be
      // reapplied before Arrange, which starts its averaging from that number.
      m_tree = m_original;
      m_tree.SetShownLevels(m_showVoices->isChecked() ? CPartLinkTree::kLevels : 3);
      m_tree.Arrange();
      break;
    case IDC_ARRANGE:
      m_tree.Arrange();
      break;
    case IDC_SHOW_VOICES:
      m_tree.SetShownLevels(m_showVoices->isChecked() ? CPartLinkTree::kLevels : 3);
      break;
    case ID_PROPERTIES:
      ShowProperties();
      return;
    default:
      return;
  }
  UpdateControls();
  m_ctrl->Refresh();
}

void CPartLinkEditor::InsertAtLevel(int level, int order)
{
  const int index = m_tree.Insert(level, order);
  if (index < 0)
    return;
  PartLinkItem& item = m_tree.Item(level, index);
  const QColor text = palette().color(QPalette::WindowText);
  // Red goes into the low byte and blue into the third: red 255, green 128, blue 0 gives 0x0080FF.
  item.colour = uint32_t(text.red()) | uint32_t(text.green()) << 8 | uint32_t(text.blue()) << 16;
  const int16_t id = item.id;
  if (level > 0) {
    // The parent of the nearest box above that has one, else of the nearest
    // box below, else the first box of the column to the left.
    int above = -1, below = -1;
    // Insert has already freed the row, so strict comparisons are enough. With the new box on row
    // 3 and parented boxes on rows 1, 2 and 4, the one on row 2 supplies the parent. Boxes whose
    // parent cannot be found are passed over.
    for (int i = 0; i < m_tree.Count(level); ++i) {
      const PartLinkItem& other = m_tree.Item(level, i);
      if (other.id == id || m_tree.FindParent(level, i) < 0)
        continue;
      if (other.order < order && (above < 0 || other.order > m_tree.OrderOf(level, above)))
        above = i;
      if (other.order > order && (below < 0 || other.order < m_tree.OrderOf(level, below)))
        below = i;
    }
    const int from = above >= 0 ? above : below;
    int16_t parent = from >= 0 ? m_tree.Item(level, from).parentId : int16_t(-1);
    // Index 0 is the first box in storage order, which need not be the top row. If the left column
    // is empty the parent stays -1.
    if (parent < 0 && m_tree.Count(level - 1) > 0)
      parent = m_tree.Item(level - 1, 0).id;
    m_tree.Item(level, m_tree.FindById(level, id)).parentId = parent;
  }
  // A new document gets a score part at once, linked by id; the Arrange below then lines the two
  // up.
  if (level == CPartLinkTree::kDocument) {
    const int child = m_tree.Insert(CPartLinkTree::kScorePart, order);
    m_tree.Item(CPartLinkTree::kScorePart, child).parentId = id;
  }
  m_tree.ClearSelection();
  m_tree.Item(level, m_tree.FindById(level, id)).SetSelected(true);
  if (level == CPartLinkTree::kDocument)
    m_tree.Arrange();
}

QString CPartLinkEditor::ItemInfo(int level, int index) const
{
  const PartLinkItem& item = m_tree.Item(level, index);
  QString info;
  // Duplicate hands on the sourceId, so a copy of a copy still names the first box: box 4 copied
  // to 9 and 9 to 10 leaves both with source 4. A copy of a new box likewise counts as new.
  if (item.sourceId == item.id) {
    info = QStringLiteral("Item is original.\r\n");
  } else if (item.sourceId < 0) {
    info = QStringLiteral("Item is new (inserted by user).\r\n");
  } else {
    const int source = m_tree.FindById(level, item.sourceId);
    info = source >= 0 ? QStringLiteral("Item is derived from \"%1\".\r\n")
                             .arg(QString::fromStdString(m_tree.Item(level, source).name))
                       : QStringLiteral("Item is derived from item wich has been removed.\r\n");
  }
  const int parent = m_tree.FindParent(level, index);
  if (parent >= 0)
    info += QStringLiteral("Item is child of \"%1\".")
                .arg(QString::fromStdString(m_tree.Item(level - 1, parent).name));
  else
    info += QStringLiteral("Item has no parent.");
  return info;
}

void CPartLinkEditor::ShowProperties()
{
  int level = 0, index = -1;
  if (!m_tree.FirstSelected(level, index))
    return;
  const int16_t id = m_tree.Item(level, index).id;
  CItemPropertiesDlg dialog(level <= CPartLinkTree::kScorePart, ItemInfo(level, index),
                            QString::fromStdString(m_tree.Item(level, index).name), this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // exec() runs its own event loop, so the box is looked up again by id, and nothing is stored if
  // it has gone.
  const int now = m_tree.FindById(level, id);
  if (now >= 0 && level <= CPartLinkTree::kScorePart)
    m_tree.Item(level, now).name = dialog.Name().toStdString();
  m_ctrl->Refresh();
}

void CPartLinkEditor::UpdateControls()
{
  // CountSelected looks at one level, the leftmost with a selection. Insert stays enabled at zero,
  // where it opens the menu.
  const int count = m_tree.CountSelected();
  const bool voice = m_tree.SelectedLevel() == CPartLinkTree::kVoice;
  Button(IDC_INSERT)->setEnabled(count <= 1 && !voice);
  Button(IDC_REMOVE)->setEnabled(count > 0);
  Button(IDC_DUPLICATE)->setEnabled(count == 1 && !voice);
  for (QAction* action : m_itemMenu->actions()) {
    const int id = action->data().toInt();
    // Properties has no button, so Button() returns null and its action keeps its state.
    if (QPushButton* button = Button(id))
      action->setEnabled(button->isEnabled());
  }
}
