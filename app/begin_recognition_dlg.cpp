/*
 * Fills a list with the pages of image files, lets the user order, preview and save them, and on
 * OK moves them into the caller's page list. Each list line owns one entry, so taking or deleting
 * a line must first settle where its entry goes. Files enter by the file dialog or by a drop, and
 * both ways end in AddFileToList. Changes to the selection lead to OnSelectionChanged, which sets
 * the preview and then the buttons; code that blocks the list's signals has to refresh these
 * itself. The caller must set m_pPageList before OK can do anything.
 */
#include "app/begin_recognition_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/part_name_dlg.h"
#include "app/score_app.h"
#include "app/settings_blocks.h"
#include "app/shell_helpers.h"
#include "app/startup_platform.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_preview.h"
#include "imaging/recog_page_list.h"
#include "platform/core/questions.h"
#include "platform/qt/dialog_exchange.h"

namespace {

constexpr uint8_t kAutoPreviewBit = 0x01;
constexpr size_t kOptionBits = 42;
constexpr uint32_t kSelectFolderTitle = 24621;

// The path in the 8-bit file name encoding Qt uses on this system, as the image calls take a char
// string.
std::string FilePath(const QString& path)
{
  return QFile::encodeName(path).toStdString();
}


// The text of a line up to its last dot (the whole text without one).
QString WithoutExtension(const QString& text)
{
  // The cut also drops the page suffix, since that follows the extension: "scan.tif p  3" gives
  // "scan", and "a.b.tif" gives "a.b".
  const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? text : text.left(dot);
}

}  // namespace

// A line of the list owns its entry.
class CBeginRecognitionDlg::PageLine : public QListWidgetItem {
 public:
  PageLine(const QString& text, std::unique_ptr<CRecogPage> entry)
      : QListWidgetItem(text), m_entry(std::move(entry))
  {
  }
  // Null once the entry has been moved out. KindsOf reads it without a check, so such a line must
  // leave the list before the buttons are updated.
  std::unique_ptr<CRecogPage> m_entry;
};

CBeginRecognitionDlg::CBeginRecognitionDlg(QWidget* parent) : CRecognitionOptionsDlg(parent, false)
{
  setWindowTitle(tr("Begin Recognition"));
  m_preview = new CImagePreviewStatic(this);
  kv::SetControlId(m_preview, kPreview);
  m_preview->setMinimumSize(220, 280);
  m_listPages = new QListWidget(this);
  kv::SetControlId(m_listPages, kPages);
  m_listPages->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_listPages->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_listPages->setAcceptDrops(true);
  m_listPages->viewport()->setAcceptDrops(true);
  // Drag and drop events of a list view arrive at its viewport, not at the view, so the filter has
  // to sit there.
  m_listPages->viewport()->installEventFilter(this);
  m_listPages->setMinimumWidth(220);
  connect(m_listPages, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
  connect(m_listPages, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* line) { PreviewLine(m_listPages->row(line)); });

  const std::pair<int, const char*> buttons[6] = {
      {kAddFiles, "&Add Files to List..."},   {kRemoveFiles, "&Remove Files from List"},
      {kMoveUp, "Move &Up"},                   {kMoveDown, "Move &Down"},
      {kSaveAs, "&Save As..."},                {kGroup, "&Group to Score-Part..."}};
  // Runs parallel to the table of ids and captions above: entry i of both belongs to m_buttons[i].
  // UpdateButtons addresses the buttons by these same indexes, so a change of order must be made
  // in all three places.
  void (CBeginRecognitionDlg::*actions[6])() = {&CBeginRecognitionDlg::OnAddFiles,
                                                &CBeginRecognitionDlg::OnRemoveFiles,
                                                &CBeginRecognitionDlg::OnMoveUp,
                                                &CBeginRecognitionDlg::OnMoveDown,
                                                &CBeginRecognitionDlg::OnSaveAs,
                                                &CBeginRecognitionDlg::OnGroupToPart};
  auto* right = new QVBoxLayout;
  for (int i = 0; i < 6; ++i) {
    m_buttons[i] = new QPushButton(tr(buttons[i].second), this);
    // Without this a focused button would take the Enter key from Begin Recognition, the default
    // button.
    m_buttons[i]->setAutoDefault(false);
    kv::SetControlId(m_buttons[i], buttons[i].first);
    connect(m_buttons[i], &QPushButton::clicked, this, actions[i]);
    right->addWidget(m_buttons[i]);
  }
  // Grouping pages into parts is not offered.
  m_buttons[5]->hide();
  m_autoPreview = new QCheckBox(tr("Auto Pre&view"), this);
  kv::SetControlId(m_autoPreview, kAutoPreview);
  connect(m_autoPreview, &QCheckBox::toggled, this, [this] { OnSelectionChanged(); });
  right->addWidget(m_autoPreview);
  m_begin = new QPushButton(tr("&Begin Recognition"), this);
  kv::SetControlId(m_begin, kBegin);
  m_begin->setDefault(true);
  connect(m_begin, &QPushButton::clicked, this, &CBeginRecognitionDlg::accept);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &CBeginRecognitionDlg::reject);
  right->addWidget(m_begin);
  right->addWidget(cancel);
  right->addWidget(m_options);
  right->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_preview, 1);
  layout->addWidget(m_listPages, 1);
  layout->addLayout(right);

  // Comes after all the controls exist: when the stored bit is set, setChecked emits toggled, and
  // OnSelectionChanged then uses the list, the preview and every button.
  m_autoPreview->setChecked((app::Settings().VAVDocumentSettings[kOptionBits] & kAutoPreviewBit) != 0);
  // A clear bit leaves the box unchanged and emits nothing, so the buttons get their first state
  // here.
  UpdateButtons();
}

CBeginRecognitionDlg::~CBeginRecognitionDlg() = default;

// Every item put into the list is a PageLine, which makes the cast valid. A row outside the list
// gives null.
CRecogPage* CBeginRecognitionDlg::EntryAt(int line) const
{
  auto* item = static_cast<PageLine*>(m_listPages->item(line));
  return item ? item->m_entry.get() : nullptr;
}

// Ors the kinds together: 0 for no lines, 1 for part headers only, 2 for pages only, 3 for a
// mixture. Callers compare with a single kind, so both an empty and a mixed list fail their tests.
int CBeginRecognitionDlg::KindsOf(const QList<QListWidgetItem*>& lines) const
{
  int kinds = 0;
  for (QListWidgetItem* line : lines)
    kinds |= static_cast<PageLine*>(line)->m_entry->IsPartHeader() ? kHeaderLines : kPageLines;
  return kinds;
}

QList<int> CBeginRecognitionDlg::SelectedLines() const
{
  // The rows are scanned from the top, so the result is ascending whatever order the user selected
  // them in. The callers rely on this: front() is the topmost line and back() the lowest.
  QList<int> lines;
  for (int i = 0; i < m_listPages->count() && lines.size() < kMaxSelected; ++i)
    if (m_listPages->item(i)->isSelected())
      lines.push_back(i);
  return lines;
}

void CBeginRecognitionDlg::UpdateButtons()
{
  const QList<int> selected = SelectedLines();
  const int s = int(selected.size());
  const int n = m_listPages->count();
  QList<QListWidgetItem*> selectedItems, all;
  for (int i : selected) selectedItems.push_back(m_listPages->item(i));
  for (int i = 0; i < n; ++i) all.push_back(m_listPages->item(i));
  const int kinds = KindsOf(all);
  m_buttons[1]->setEnabled(s > 0);
  // One selected line at the edge is enough to disable the move: with rows 0 and 3 selected, Move
  // Up is off although row 3 could rise.
  m_buttons[2]->setEnabled(s > 0 && selected.front() != 0);
  m_buttons[3]->setEnabled(s > 0 && selected.back() != n - 1);
  m_buttons[4]->setEnabled(n > 0);
  m_buttons[5]->setEnabled(s > 0 && KindsOf(selectedItems) == kPageLines);
  // A list must be all part headers or all pages; a mixture would leave pages without a clear
  // part, so Begin stays off until it is resolved.
  m_begin->setEnabled(n > 0 && (kinds == kHeaderLines || kinds == kPageLines));
  UpdateTextControls();
}

void CBeginRecognitionDlg::RefreshList()
{
  UpdateButtons();
}

void CBeginRecognitionDlg::InsertSorted(QListWidgetItem* line)
{
  // Case is ignored; " p  9" sorts before " p 10" by the padding.
  int at = m_listPages->count();
  // Stops at the first line that sorts after the new one, so equal names keep the order they were
  // added in. Lines the user has moved are not sorted again; the new line goes before the first
  // greater one, or to the end.
  for (int i = 0; i < m_listPages->count(); ++i)
    if (QString::compare(m_listPages->item(i)->text(), line->text(), Qt::CaseInsensitive) > 0) {
      at = i;
      break;
    }
  m_listPages->insertItem(at, line);
}

int CBeginRecognitionDlg::AddFileToList(const QString& path)
{
  int count = 0;
  // An unreadable file and one without pages are treated alike: no line is added and the result is
  // 0.
  if (GearGetPageCount(FilePath(path).c_str(), &count) != 0 || count <= 0)
    return 0;
  const QString name = QFileInfo(path).fileName();
  for (int page = 1; page <= count; ++page) {
    // A file of 12 pages gives "score.tif p  1" to "score.tif p 12"; a file of one page shows its
    // bare name. Page numbers start at 1.
    const QString text = count > 1 ? name + QString::asprintf(" p %2d", page) : name;
    InsertSorted(new PageLine(text, std::make_unique<CRecogPage>(FilePath(path), page, nullptr)));
  }
  return count;
}

void CBeginRecognitionDlg::AddFiles(const QStringList& paths)
{
  for (const QString& path : paths) AddFileToList(path);
  RefreshList();
}

void CBeginRecognitionDlg::OnAddFiles()
{
  app::SettingsBlocks& settings = app::Settings();
  QFileDialog dialog(this, tr("Add Files to List"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filters = {tr("Image Files (*.tif *.tiff *.pcx *.dcx *.bmp)"), tr("All files (*)")};
  dialog.setNameFilters(filters);
  uint8_t& filter = settings.ApplicationSettings[app::ApplicationSettingsView::kPageListOption];
  // The setting counts filters from 1. With 0 or a number beyond the list the dialog keeps its own
  // first choice.
  if (filter >= 1 && filter <= filters.size())
    dialog.selectNameFilter(filters[filter - 1]);
  // With Shift and Ctrl held (and a beep) the folder is chosen first.
  CScoreApp* app = CScoreApp::Get();
  QString chosen;
  // The order of the tests matters: the beep sounds only when the keys are held, and the folder is
  // asked for only after it. A folder choice that is cancelled falls through to the remembered
  // folder.
  if (app && app->Platform().ShiftAndCtrlHeld() && app->Platform().Beep() &&
      BrowseForFolder(kSelectFolderTitle, &chosen) == FolderChoice::Chosen)
    dialog.setDirectory(chosen);
  else if (!settings.dirRecog.empty())
    dialog.setDirectory(QString::fromStdString(settings.dirRecog));
  if (dialog.exec() != QDialog::Accepted)
    return;
  // Writes through the reference into the settings, and only after the user has accepted;
  // cancelling leaves the filter and the folder as they were.
  filter = uint8_t(filters.indexOf(dialog.selectedNameFilter()) + 1);
  const QStringList files = dialog.selectedFiles();
  AddFiles(files);
  if (CScoreApp* scoreApp = CScoreApp::Get())
    for (const QString& file : files) scoreApp->AddRecentFile(file);
  if (!files.isEmpty())
    settings.dirRecog = QFileInfo(files.front()).absolutePath().toStdString();
}

void CBeginRecognitionDlg::OnRemoveFiles()
{
  const QList<int> selected = SelectedLines();
  if (selected.isEmpty())
    return;
  // Goes from the last row to the first, because taking a row shifts those below it. takeItem
  // hands the item over, and deleting it deletes its entry.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) delete m_listPages->takeItem(*it);
  m_listPages->clearSelection();
  // Selects the line that moved into the first gap, or the new last line. Removing rows 2 and 4 of
  // five leaves three, so row 2 is selected; an emptied list gives -1 and no selection.
  const int at = std::min(int(selected.front()), m_listPages->count() - 1);
  if (at >= 0) {
    m_listPages->setCurrentRow(at, QItemSelectionModel::ClearAndSelect);
  }
  OnSelectionChanged();
}

// Exchanges text and entry while the items stay in their rows. The selection belongs to the items,
// so the callers have to move it themselves.
void CBeginRecognitionDlg::SwapEntries(int a, int b)
{
  auto* first = static_cast<PageLine*>(m_listPages->item(a));
  auto* second = static_cast<PageLine*>(m_listPages->item(b));
  const QString text = first->text();
  first->setText(second->text());
  second->setText(text);
  std::swap(first->m_entry, second->m_entry);
}

void CBeginRecognitionDlg::OnMoveUp()
{
  const QList<int> selected = SelectedLines();
  // Keeps each setSelected from reloading the preview halfway through the move; the buttons are
  // updated once at the end.
  const QSignalBlocker quiet(m_listPages);
  // Works from the top so that a block keeps its order: with rows 2 and 3 selected, 2 changes
  // places with 1, then 3 with 2. The rows ascend, so only the first can be row 0, and then
  // nothing moves.
  for (int line : selected) {
    if (line - 1 < 0)
      break;
    SwapEntries(line, line - 1);
    m_listPages->item(line)->setSelected(false);
    m_listPages->item(line - 1)->setSelected(true);
  }
  UpdateButtons();
}

void CBeginRecognitionDlg::OnMoveDown()
{
  const QList<int> selected = SelectedLines();
  const QSignalBlocker quiet(m_listPages);
  // The mirror of OnMoveUp: starting at the lowest row, rows 1 and 2 go to 2 and 3 without passing
  // each other.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (*it + 1 >= m_listPages->count())
      break;
    SwapEntries(*it, *it + 1);
    m_listPages->item(*it)->setSelected(false);
    m_listPages->item(*it + 1)->setSelected(true);
  }
  UpdateButtons();
}

void CBeginRecognitionDlg::OnSaveAs()
{
  QFileDialog dialog(this, tr("Save As"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filters = {tr("Tiff Uncompressed (*.tif)"), tr("Tiff CCITT G4 (*.tif)")};
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters[1]);
  dialog.setDefaultSuffix(QStringLiteral("TIF"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  const int format = dialog.selectedNameFilter() == filters[0] ? kGearSaveTiff : kGearSaveTiffGroup4;
  const QString path = TiffSaveName(dialog.selectedFiles().front());
  const QString folder = QFileInfo(path).absolutePath();
  // The target may be one of the listed files: the pages are written under
  // a free temporary name in its folder and moved over it at the end.
  QString target = path;
  // A path that is still free is written directly. Otherwise the names KVT00001.TIF, KVT00002.TIF
  // and so on are tried until one does not exist.
  for (int n = 1; QFileInfo::exists(target); ++n)
    target = folder + QLatin1Char('/') + QString::asprintf("KVT%05X%s", n, ".TIF");
  bool written = false;
  // G4 holds one bit per pixel: grey and colour pages go to black and white
  // once the user agrees, as in the image window; when not, nothing is
  // saved and the list stays.
  enum class Reduce { Unasked, Yes, No } reduce = Reduce::Unasked;
  // Saves one page to the target. The user is asked at most once, at the first page that needs
  // reducing, and the answer holds for the rest. A page that cannot be reduced counts as a refusal
  // and ends the whole save.
  const auto save = [&](CRecogPage& page) {
    CGearImage& image = page.GetImage();
    if (image.IsValid() && format == kGearSaveTiffGroup4 && image.GetImage()->BitCount() != 1) {
      if (reduce == Reduce::Unasked)
        reduce = ConfirmGroup4Reduction() ? Reduce::Yes : Reduce::No;
      std::optional<kv::Image> oneBit = reduce == Reduce::Yes ? Group4Page(*image.GetImage()) : std::nullopt;
      if (oneBit)
        image.Attach(std::move(*oneBit));
      else
        reduce = Reduce::No;
    }
    // written is false for the first page saved and true for those after it, and is passed to Save
    // as its last argument.
    if (reduce != Reduce::No && image.IsValid() && image.Save(FilePath(target).c_str(), format, written) == 0)
      written = true;
    image.Release();
  };
  for (int i = 0; i < m_listPages->count() && reduce != Reduce::No; ++i) {
    CRecogPage& entry = *EntryAt(i);
    if (!entry.IsPartHeader())
      save(entry);
    else
      for (CRecogPage* page = entry.m_pSubList->GetFirstPage(); page && reduce != Reduce::No;
           page = entry.m_pSubList->GetNextPage())
        save(*page);
  }
  // A refusal can come after one-bit pages have already been written, so the partial file is
  // removed.
  if (reduce == Reduce::No && written) {
    QFile::remove(target);
    written = false;
  }
  // Nothing written (the reports said why): the list stays as it was.
  if (!written) {
    OnSelectionChanged();
    return;
  }
  QString saved = path;
  if (target != path) {
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    QFile::remove(path);
    if (!QFile::rename(target, path)) {
      // The pages are kept under the temporary name rather than lost.
      saved = target;
      kv::ShowMessage(QStringLiteral("%1 could not be replaced. The pages were saved as %2.")
                          .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target))
                          .toStdString(),
                      {}, kv::MessageIcon::Warning);
    }
  }
  // The list now stands for the saved file: its pages replace all lines, part headers included.
  DeleteAllLines();
  AddFileToList(saved);
  if (CScoreApp* scoreApp = CScoreApp::Get())
    scoreApp->AddRecentFile(saved);
  OnSelectionChanged();
}

void CBeginRecognitionDlg::OnGroupToPart()
{
  const QList<int> selected = SelectedLines();
  QList<QListWidgetItem*> items;
  for (int i : selected) items.push_back(m_listPages->item(i));
  if (selected.isEmpty() || KindsOf(items) != kPageLines)
    return;
  CPartNameDlg names(this);
  names.m_strName = WithoutExtension(items.front()->text());
  if (names.exec() != QDialog::Accepted)
    return;
  auto header = std::make_unique<CRecogPage>(names.m_strName.toStdString(), 0, std::make_unique<CRecogPageList>());
  // The pages move into the header before their lines are deleted, since a line deletes the entry
  // it still owns.
  for (QListWidgetItem* item : items)
    header->m_pSubList->AddTail(std::move(static_cast<PageLine*>(item)->m_entry));
  // The selected lines hold null entries now. A selection signal while they are being taken out
  // would reach KindsOf and dereference one.
  const QSignalBlocker quiet(m_listPages);
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) delete m_listPages->takeItem(*it);
  auto* line = new PageLine(tr("PART: ") + names.m_strName, std::move(header));
  // The rows above the first selected one have not shifted, so the part takes that line's place.
  m_listPages->insertItem(selected.front(), line);
  m_listPages->clearSelection();
  line->setSelected(true);
  m_listPages->setCurrentItem(line);
  RefreshList();
}

// A part header or a row outside the list passes a null name, as it has no single page to show.
// Double-clicking comes here directly, whatever Auto Preview says.
void CBeginRecognitionDlg::PreviewLine(int line)
{
  CRecogPage* entry = EntryAt(line);
  if (entry && !entry->IsPartHeader())
    m_preview->SetImage(entry->m_strName.c_str(), entry->m_nPage, 2, 50, 0);
  else
    m_preview->SetImage(nullptr, 0, 2, 50, 0);
}

void CBeginRecognitionDlg::OnSelectionChanged()
{
  if (m_autoPreview->isChecked() && SelectedLines().size() == 1)
    PreviewLine(m_listPages->currentRow());
  else
    m_preview->SetImage(nullptr, 0, 2, 50, 0);
  UpdateButtons();
}

bool CBeginRecognitionDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == m_listPages->viewport()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // The drag enter and drag move events both derive from QDropEvent, so one cast serves both.
      // Moves must be accepted too, or the list's own handling could refuse the drop.
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      QStringList paths;
      // Addresses that are not local files are passed over. Returning true below keeps the list
      // from handling the drop itself.
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile())
          paths.push_back(url.toLocalFile());
      AddFiles(paths);
      drop->acceptProposedAction();
      return true;
    }
  }
  return CRecognitionOptionsDlg::eventFilter(watched, event);
}

void CBeginRecognitionDlg::StoreAutoPreview()
{
  uint8_t& bits = app::Settings().VAVDocumentSettings[kOptionBits];
  // Changes the one bit and keeps the others of the byte: 0x05 becomes 0x04 when the box is off.
  bits = uint8_t(m_autoPreview->isChecked() ? bits | kAutoPreviewBit : bits & ~kAutoPreviewBit);
}

void CBeginRecognitionDlg::accept()
{
  const int n = m_listPages->count();
  QList<QListWidgetItem*> all;
  for (int i = 0; i < n; ++i) all.push_back(m_listPages->item(i));
  const int kinds = KindsOf(all);
  if (!m_pPageList || n == 0 || (kinds != kHeaderLines && kinds != kPageLines)) {
    UpdateButtons();
    return;
  }
  if (kinds == kPageLines) {
    CPartNameDlg names(this);
    names.m_strName = WithoutExtension(all.front()->text());
    // With the flag off the name dialog is not shown and the first line's name is used. The header
    // is added only after this test, so cancelling the name leaves both lists unchanged.
    if (app::AppSettings().Flag(app::app_flags::kShowPartNameDialog) && names.exec() != QDialog::Accepted) {
      UpdateButtons();
      return;
    }
    m_pPageList->AddTail(
        std::make_unique<CRecogPage>(names.m_strName.toStdString(), 0, std::make_unique<CRecogPageList>()));
  }
  const QSignalBlocker quiet(m_listPages);
  while (m_listPages->count() > 0) {
    std::unique_ptr<QListWidgetItem> line(m_listPages->takeItem(0));
    std::unique_ptr<CRecogPage> entry = std::move(static_cast<PageLine*>(line.get())->m_entry);
    // Noted before the entry is moved away, as its pages are still needed after the header has
    // been added.
    CRecogPage* header = entry->IsPartHeader() ? entry.get() : nullptr;
    m_pPageList->AddTail(std::move(entry));
    // Flattens a part: a header with two pages becomes three entries in a row, the header first.
    if (header)
      for (auto& page : header->m_pSubList->TakeAll()) m_pPageList->AddTail(std::move(page));
  }
  UpdateButtons();
  StoreAutoPreview();
  SaveOptions();
  QDialog::accept();
}

void CBeginRecognitionDlg::reject()
{
  // Cancel drops the pages but still stores the preview choice and the recognition options, just
  // as OK does.
  DeleteAllLines();
  StoreAutoPreview();
  SaveOptions();
  QDialog::reject();
}

void CBeginRecognitionDlg::DeleteAllLines()
{
  // No selection signal comes from the clearing, so a caller that keeps the dialog open has to
  // refresh the preview and buttons afterwards.
  const QSignalBlocker quiet(m_listPages);
  m_listPages->clear();
}
