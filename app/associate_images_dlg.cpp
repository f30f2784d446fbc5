/*
 * Lets the user hand image pages to score pages. Both lists hold record addresses in their items'
 * user data: the page rows point into m_assocList, which the opener must fill before the first
 * show, and the image rows into m_imageEntries, which the dialog owns. Loading files adds image
 * rows; associating copies the image's fields into the page's record, drops the image row and
 * moves on. Since the widgets hold bare addresses, an image row has to go before its record does.
 */
#include "app/associate_images_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <limits>

#include "app/settings_blocks.h"
#include "app/shell_helpers.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_preview.h"
#include "platform/qt/dialog_exchange.h"

namespace {

// The Preview box's state in the program's settings.
constexpr uint8_t kPreviewOn = 0x01;

uint8_t& PreviewSetting()
{
  return app::Settings().VAVDocumentSettings[app::vav_document::kRecognitionOptions];
}

// The inverse of storing an address as quintptr; a missing value converts to 0 and gives null. The
// result is valid for as long as the owning vector keeps the record.
ImageAssociation* RecordOf(const QVariant& data)
{
  return reinterpret_cast<ImageAssociation*>(data.value<quintptr>());
}

}  // namespace

// Every record gets its own allocation, so the returned pointer and the addresses in the page rows
// stay valid while the vector grows. RemoveAll ends them.
ImageAssociation* CImageAssocList::Add(std::string path, int16_t pageInFile, int16_t pageCount, int16_t part,
                                       int16_t page)
{
  m_records.push_back(std::make_unique<ImageAssociation>(
      ImageAssociation{std::move(path), pageInFile, pageCount, part, page}));
  return m_records.back().get();
}

CAssociateImagesDlg::CAssociateImagesDlg(QWidget* parent)
    : QDialog(parent),
      m_pageList(new QTreeWidget(this)),
      m_preview(new CImagePreviewStatic(this)),
      m_imageList(new QListWidget(this)),
      m_previewCheck(new QCheckBox(tr("&Preview"), this)),
      m_associate(new QPushButton(tr("&Associate"), this))
{
  setWindowTitle(tr("Associate Image Files"));
  m_pageList->setRootIsDecorated(false);
  m_pageList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pageList->header()->setSectionsClickable(false);
  m_pageList->setMinimumWidth(300);
  m_imageList->setSortingEnabled(true);
  m_preview->setMinimumSize(160, 200);
  auto* load = new QPushButton(tr("&Load Image ->"), this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  kv::SetControlId(m_pageList, IDC_PAGE_LIST);
  kv::SetControlId(m_preview, IDC_PREVIEW);
  kv::SetControlId(m_imageList, IDC_IMAGE_LIST);
  kv::SetControlId(m_previewCheck, IDC_PREVIEW_CHECK);
  kv::SetControlId(m_associate, IDC_ASSOCIATE);
  kv::SetControlId(load, IDC_LOAD_IMAGE);

  // Score pages on the left, image pages and their preview on the right;
  // the arrow under the lists leads from the image list through Associate
  // up to the score pages.
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(tr("Select VAV page to associate:"), this), 0, 0);
  layout->addWidget(new QLabel(tr("Select image page to associate:"), this), 0, 1);
  layout->addWidget(m_previewCheck, 0, 2);
  layout->addWidget(m_pageList, 1, 0);
  layout->addWidget(m_imageList, 1, 1);
  layout->addWidget(m_preview, 1, 2);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_associate);
  row->addSpacing(40);
  row->addStretch(1);
  layout->addLayout(row, 2, 0);
  layout->setRowMinimumHeight(2, 50);
  layout->addWidget(load, 2, 1, Qt::AlignLeft | Qt::AlignBottom);
  layout->addWidget(buttons, 3, 0, 1, 3);

  connect(m_previewCheck, &QCheckBox::clicked, this, &CAssociateImagesDlg::UpdatePreview);
  connect(m_imageList, &QListWidget::currentRowChanged, this, &CAssociateImagesDlg::UpdatePreview);
  connect(load, &QPushButton::clicked, this, &CAssociateImagesDlg::OnLoadImage);
  connect(m_associate, &QPushButton::clicked, this, &CAssociateImagesDlg::OnAssociate);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CAssociateImagesDlg::~CAssociateImagesDlg() = default;

// Filling waits for the first show because the opener sets m_assocList and m_nParts after
// construction. Later shows keep rows and selection.
void CAssociateImagesDlg::showEvent(QShowEvent* event)
{
  if (!m_filled) {
    m_filled = true;
    m_previewCheck->setChecked(PreviewSetting() & kPreviewOn);
    FillPageList();
  }
  QDialog::showEvent(event);
}

// Page 3 of a five-page scan.tif reads "scan.tif, p. 3"; a one-page file shows its bare name.
// decodeName undoes the encodeName with which AddImageFile stored the path.
QString CAssociateImagesDlg::ImageText(const ImageAssociation& record)
{
  const QString name = QFile::decodeName(QByteArray::fromStdString(GetFileNameOfPath(record.path)));
  if (record.pageCount <= 1)
    return name;
  return tr("%1, p. %2").arg(name).arg(record.pageInFile);
}

// Stored numbers count from 0 and are shown from 1: part 0, page 2 reads "part 1, page 3", or just
// "page 3" when the score has fewer than two parts.
QString CAssociateImagesDlg::PageText(const ImageAssociation& record) const
{
  if (m_nParts < 2)
    return tr("page %1").arg(record.page + 1);
  return tr("part %1, page %2").arg(record.part + 1).arg(record.page + 1);
}

int CAssociateImagesDlg::FillPageList()
{
  m_pageList->clear();
  m_pageList->setColumnCount(2);
  m_pageList->setHeaderLabels({tr("VAV"), tr("Associated Image")});
  m_pageList->setColumnWidth(0, 80);
  // A 300-pixel viewport gives the image column 200; the floor of 40 keeps it visible when the
  // viewport is narrow.
  m_pageList->setColumnWidth(1, std::max(40, m_pageList->viewport()->width() - 100));
  for (int i = 0; i < m_assocList.Count(); ++i) {
    ImageAssociation& record = m_assocList.At(i);
    auto* item = new QTreeWidgetItem(m_pageList, {PageText(record)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(&record)));
    SetAssociationText(i, record);
  }
  if (QTreeWidgetItem* first = m_pageList->topLevelItem(0))
    m_pageList->setCurrentItem(first);
  return m_pageList->topLevelItemCount() == m_assocList.Count() ? 1 : 0;
}

int CAssociateImagesDlg::SetAssociationText(int row, const ImageAssociation& record)
{
  QTreeWidgetItem* item = m_pageList->topLevelItem(row);
  if (record.pageCount < 1 || !item)
    return 0;
  item->setText(1, ImageText(record));
  return 1;
}

// Row -1, meaning no current row, finds no item and yields null, which the callers test.
ImageAssociation* CAssociateImagesDlg::ImageEntry(int row) const
{
  QListWidgetItem* item = m_imageList->item(row);
  return item ? RecordOf(item->data(Qt::UserRole)) : nullptr;
}

void CAssociateImagesDlg::UpdatePreview()
{
  const ImageAssociation* record = ImageEntry(m_imageList->currentRow());
  if (record && record->pageCount != 0 && m_previewCheck->isChecked())
    m_preview->SetImage(record->path.c_str(), record->pageInFile, 2, 50, 0);
  else
    m_preview->SetImage(nullptr, 0, 2, 50, 0);
}

int CAssociateImagesDlg::AddImageFile(const QString& path)
{
  const std::string name = QFile::encodeName(path).toStdString();
  int count = 0;
  if (GearGetPageCount(name.c_str(), &count) != 0 || count <= 0)
    return 0;
  // Page numbers are kept in 16 bits.
  const int pages = std::min(count, int(std::numeric_limits<int16_t>::max()));
  for (int i = 1; i <= pages; ++i) {
    auto record = std::make_unique<ImageAssociation>(ImageAssociation{name, int16_t(i), int16_t(pages), 0, 0});
    auto* item = new QListWidgetItem(ImageText(*record));
    // The address stays good after the move below, which passes on ownership without moving the
    // record itself.
    item->setData(Qt::UserRole, QVariant::fromValue(quintptr(record.get())));
    m_imageList->addItem(item);
    m_imageEntries.push_back(std::move(record));
  }
  return pages;
}

void CAssociateImagesDlg::OnLoadImage()
{
  QFileDialog dialog(this, tr("Add files to associate"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters({tr("Image Files (*.tif *.tiff *.pcx *.dcx *.bmp)"), tr("All files (*)")});
  if (dialog.exec() != QDialog::Accepted)
    return;
  // With four entries before and three added, row 4 becomes current; if nothing was added, the
  // last row, or -1 in an empty list.
  const int first = m_imageList->count();
  for (const QString& file : dialog.selectedFiles()) AddImageFile(file);
  // The list is sorted: the entry now at the old count, as before.
  m_imageList->setCurrentRow(std::min(first, m_imageList->count() - 1));
  // Called directly because no change signal comes when the current entry stays the same.
  UpdatePreview();
}

// Does nothing unless both lists have a current entry. The page's part and page stay, since they
// say which score page it is.
void CAssociateImagesDlg::OnAssociate()
{
  const int imageRow = m_imageList->currentRow();
  ImageAssociation* image = ImageEntry(imageRow);
  QTreeWidgetItem* pageItem = m_pageList->currentItem();
  if (!image || !pageItem)
    return;
  ImageAssociation* page = RecordOf(pageItem->data(0, Qt::UserRole));
  const int pageRow = m_pageList->indexOfTopLevelItem(pageItem);
  page->path = image->path;
  page->pageInFile = image->pageInFile;
  page->pageCount = image->pageCount;
  SetAssociationText(pageRow, *page);

  // takeItem hands the item over, hence the delete. It can also move the current row and so run
  // UpdatePreview, which reads records; the record is freed after that, and image must not be used
  // from then on.
  delete m_imageList->takeItem(imageRow);
  std::erase_if(m_imageEntries, [image](const auto& held) { return held.get() == image; });
  // The entry now at the same place; after the last one, none, so that a
  // further Associate pairs nothing with an earlier image.
  if (imageRow < m_imageList->count()) {
    m_imageList->setCurrentRow(imageRow);
  } else {
    m_imageList->setCurrentRow(-1);
    m_imageList->clearSelection();
  }
  // On the last score page there is no next row and the selection stays, so another Associate
  // replaces that page's image.
  if (QTreeWidgetItem* next = m_pageList->topLevelItem(pageRow + 1)) {
    m_pageList->setCurrentItem(next);
    m_pageList->setFocus();
  }
  UpdatePreview();
}

// Reached by OK and Cancel alike. Rows go before the records they point to. Pairs already made
// stay in m_assocList even after Cancel, so the result has to decide whether the opener uses them.
void CAssociateImagesDlg::done(int result)
{
  m_imageList->clear();
  m_imageEntries.clear();
  if (result == QDialog::Accepted) {
    if (m_previewCheck->isChecked())
      PreviewSetting() |= kPreviewOn;
    else
      PreviewSetting() &= uint8_t(~kPreviewOn);
  }
  QDialog::done(result);
}

void CAssociateImagesDlg::paintEvent(QPaintEvent* event)
{
  QDialog::paintEvent(event);
  // The connector: from the image list's side through the Associate button
  // (which hides that stretch) up to the score pages, ending in an arrowhead.
  const QRect button = m_associate->geometry();
  const int left = button.left(), top = button.top();
  // QRect::right() is the last pixel inside, so 1 is added to get the edge: left 100 and width 80
  // give right 180 and midX 140.
  const int right = button.right() + 1, bottom = button.bottom() + 1;
  const int midX = (left + right) / 2, midY = (top + bottom) / 2;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawLine(right + 6, midY, midX, midY);
  painter.drawLine(midX, midY, midX, top - 20);
  // Ten horizontal lines form the head, from two pixels wide at top - 19 to ten at top - 10, so it
  // points up.
  for (int i = 2; i <= 11; ++i) painter.drawLine(midX - i / 2 + 1, top - 21 + i, midX + i / 2, top - 21 + i);
}
