/*
 * Shows an image's properties in a chosen unit and lets the user correct a page's resolution.
 * ShowImageInfo splits the path into names, puts them in a CImageInfoDlg and runs it; the dialog
 * converts the sizes through ImageInfoIn each time the unit changes. CImageResolutionDlg works by
 * itself. Both dialogs fill their controls from member fields when they are shown, so a caller
 * sets those fields first.
 */
#include "imaging_ui/image_info_dialogs.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "imaging_ui/image_preview.h"
#include "platform/core/questions.h"
#include "platform/qt/dialog_exchange.h"

namespace {

constexpr double kMetresPerInch = 0.0254;

QDialogButtonBox* OkCancel(QDialog* dialog)
{
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Adds a half and truncates, which rounds to whole dpi: 11811 pixels per metre is 299.9994 dpi and
// gives 300.
int DpiOf(int32_t pelsPerMetre)
{
  return int(pelsPerMetre * kMetresPerInch + 0.5);
}

}  // namespace

// "C:\scans\a.b.tif" gives the folder "C:\scans", the title "a.b" and the type "TIF"; a bare
// "a.tif" gets the folder "Current".
ImageInfoNames SplitImagePath(const QString& path)
{
  ImageInfoNames names;
  // Either separator ends the folder; a separator in the first place alone
  // does not make one.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  if (cut > 0) {
    names.folder = path.left(cut);
    names.title = path.mid(cut + 1);
  } else {
    names.folder = QObject::tr("Current");
    names.title = path;
  }
  const qsizetype dot = names.title.lastIndexOf(QLatin1Char('.'));
  // A dot in first place starts a name, not an ending: ".tif" stays whole as the title and the
  // type stays empty.
  if (dot > 0) {
    names.type = names.title.mid(dot + 1).toUpper();
    names.title.truncate(dot);
  }
  return names;
}

// Unit 1 is inches, 2 millimetres, and any other value pixels. At 11811 pixels per metre a width
// of 2480 pixels shows as 8.3 inches at 300 dpi, or as 210 mm at 12 dpmm.
ImageInfoValues ImageInfoIn(const kv::DibView& dib, int unit)
{
  ImageInfoValues v;
  const int32_t width = dib.width, height = dib.height;
  const int32_t ppmX = dib.XPelsPerMeter(), ppmY = dib.YPelsPerMeter();
  const int dpiX = DpiOf(ppmX), dpiY = DpiOf(ppmY);
  const auto number = [](double value) { return QString::number(value); };
  // An image that states no resolution has no size in inches or
  // millimetres: its pixels are shown instead.
  if (unit == 1 && dpiX > 0 && dpiY > 0) {
    v.width = QString::asprintf("%.1f", double(width) / dpiX);
    v.height = QString::asprintf("%.1f", double(height) / dpiY);
    v.xResolution = number(dpiX);
    v.yResolution = number(dpiY);
    v.sizeUnit = QObject::tr("inches");
    v.resolutionUnit = QObject::tr("dpi");
  } else if (unit == 2 && ppmX > 0 && ppmY > 0) {
    v.width = number(int(double(width) / ppmX * 1000 + 0.5));
    v.height = number(int(double(height) / ppmY * 1000 + 0.5));
    v.xResolution = number((ppmX + 500) / 1000);
    v.yResolution = number((ppmY + 500) / 1000);
    v.sizeUnit = QObject::tr("mm");
    v.resolutionUnit = QObject::tr("dpmm");
  } else {
    v.width = number(width);
    v.height = number(height);
    v.xResolution = number(dpiX);
    v.yResolution = number(dpiY);
    v.sizeUnit = QObject::tr("pixels");
    v.resolutionUnit = QObject::tr("dpi");
  }
  return v;
}

CImageInfoDlg::CImageInfoDlg(const CGearImage& image, uint8_t& unitSetting, QWidget* parent)
    : QDialog(parent), m_image(image), m_unitSetting(unitSetting)
{
  setWindowTitle(tr("Image Info"));
  m_preview = new CImagePreviewStatic(this);
  kv::SetControlId(m_preview, kPreview);
  const int ids[7] = {kTitle, kPage, kType, kFolder, kBits, kWidth, kHeight};
  for (int i = 0; i < 7; ++i) {
    m_values[i] = new QLabel(QStringLiteral("0"), this);
    kv::SetControlId(m_values[i], ids[i]);
  }
  auto* form = new QFormLayout;
  form->addRow(tr("Title:"), m_values[0]);
  form->addRow(tr("Page:"), m_values[1]);
  form->addRow(tr("Type:"), m_values[2]);
  form->addRow(tr("Folder:"), m_values[3]);
  form->addRow(tr("Bits per pixel:"), m_values[4]);

  auto* size = new QGridLayout;
  const char* rows[4] = {"Width:", "Height:", "Horizontal resolution:", "Vertical resolution:"};
  const int valueIds[4] = {kWidth, kHeight, kXResolution, kYResolution};
  for (int r = 0; r < 4; ++r) {
    // The first two rows reuse the width and height labels made above; only the resolution rows
    // need new ones.
    auto* value = r < 2 ? m_values[5 + r] : new QLabel(QStringLiteral("0"), this);
    kv::SetControlId(value, valueIds[r]);
    auto* label = new QLabel(this);
    // The unit label takes the id after its value's, which is how FillValues finds it; the number
    // after each value id must therefore stay free.
    kv::SetControlId(label, valueIds[r] + 1);
    size->addWidget(new QLabel(tr(rows[r]), this), r, 0);
    size->addWidget(value, r, 1);
    size->addWidget(label, r, 2);
  }
  auto* unitBox = new QGroupBox(tr("Units"), this);
  auto* unitLayout = new QHBoxLayout(unitBox);
  auto* group = new QButtonGroup(this);
  const char* unitTexts[3] = {"Pixel", "Inch", "Milimeter"};
  for (int u = 0; u < 3; ++u) {
    m_units[u] = new QRadioButton(tr(unitTexts[u]), unitBox);
    kv::SetControlId(m_units[u], kUnitPixel + u);
    // The button's index is the unit number ImageInfoIn expects, so the order of unitTexts
    // matters.
    group->addButton(m_units[u], u);
    unitLayout->addWidget(m_units[u]);
  }
  // idClicked answers the user's clicks but not setChecked, so showEvent has to call FillValues
  // itself.
  connect(group, &QButtonGroup::idClicked, this, [this] { FillValues(); });

  auto* right = new QVBoxLayout;
  right->addLayout(form);
  right->addLayout(size);
  right->addWidget(unitBox);
  right->addWidget(OkCancel(this));
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_preview, 1);
  layout->addLayout(right);
}

int CImageInfoDlg::Unit() const
{
  for (int u = 0; u < 3; ++u)
    if (m_units[u]->isChecked())
      return u;
  return 0;
}

void CImageInfoDlg::showEvent(QShowEvent* event)
{
  m_preview->SetImageScaled(m_image, 2, 50, 0);
  // A stored unit above 2 falls back to pixels. The button must be checked before FillValues runs,
  // because that reads the unit from the buttons.
  m_units[m_unitSetting < 3 ? m_unitSetting : 0]->setChecked(true);
  m_values[0]->setText(m_strTitle);
  m_values[1]->setText(QString::number(m_nPage));
  m_values[2]->setText(m_strType);
  m_values[3]->setText(m_strFolder);
  FillValues();
  QDialog::showEvent(event);
}

void CImageInfoDlg::FillValues()
{
  const kv::DibView dib = m_image.GetDIB();
  // Without a bitmap the labels keep the text they have, "0" at first.
  if (dib.Empty())
    return;
  const ImageInfoValues v = ImageInfoIn(dib, Unit());
  m_values[4]->setText(QString::number(dib.bitCount));
  const std::pair<int, const QString*> fields[] = {
      {kWidth, &v.width},         {kHeight, &v.height},         {kXResolution, &v.xResolution},
      {kYResolution, &v.yResolution}, {kWidth + 1, &v.sizeUnit},  {kHeight + 1, &v.sizeUnit},
      {kXResolution + 1, &v.resolutionUnit}, {kYResolution + 1, &v.resolutionUnit}};
  for (const auto& [id, text] : fields)
    if (auto* label = qobject_cast<QLabel*>(kv::ControlById(this, id)))
      label->setText(*text);
}

// The chosen unit is stored on OK alone; Cancel leaves the setting as it was.
void CImageInfoDlg::accept()
{
  m_unitSetting = uint8_t(Unit());
  QDialog::accept();
}

void ShowImageInfo(const CGearImage& image, const QString& path, int page, uint8_t& unitSetting, QWidget* parent)
{
  CImageInfoDlg dialog(image, unitSetting, parent);
  const ImageInfoNames names = SplitImagePath(path);
  dialog.m_strTitle = names.title;
  dialog.m_strType = names.type;
  dialog.m_strFolder = names.folder;
  // A negative page number shows as 0 instead of wrapping to a huge unsigned value.
  dialog.m_nPage = unsigned(std::max(page, 0));
  dialog.exec();
}

CImageResolutionDlg::CImageResolutionDlg(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(tr("Image Resolution Correction"));
  auto* notice =
      new QLabel(tr("These values seems to be improper. Recognition can fail. Set new values."), this);
  notice->setWordWrap(true);
  m_file = new QLabel(this);
  kv::SetControlId(m_file, 1088);
  m_page = new QLabel(this);
  kv::SetControlId(m_page, 1089);
  m_advice = new QLabel(this);
  m_advice->setWordWrap(true);
  m_advice->hide();
  m_x = new QSpinBox(this);
  m_y = new QSpinBox(this);
  // The range admits zero and negative numbers, so an improper resolution can be shown as it is;
  // accept refuses to return one.
  for (QSpinBox* box : {m_x, m_y}) box->setRange(-32768, 32767);
  kv::SetControlId(m_x, kHorizontal);
  kv::SetControlId(m_y, kVertical);
  // The link runs one way: a new horizontal value is copied to the vertical box, while the
  // vertical box can then be changed alone. For unequal values, enter the horizontal one first.
  connect(m_x, &QSpinBox::valueChanged, m_y, &QSpinBox::setValue);
  auto* form = new QFormLayout;
  form->addRow(tr("File:"), m_file);
  form->addRow(tr("Page:"), m_page);
  form->addRow(tr("&Horizontal Resolution:"), m_x);
  form->addRow(tr("&Vertical Resolution:"), m_y);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(notice);
  layout->addWidget(m_advice);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

// Fills the controls only on the change from hidden to shown, before the window appears; hiding,
// or showing it again while visible, goes straight to QDialog and keeps what the user typed.
void CImageResolutionDlg::setVisible(bool visible)
{
  if (!visible || isVisible()) {
    QDialog::setVisible(visible);
    return;
  }
  m_file->setText(m_strFile);
  m_page->setText(QString::number(m_nPage));
  m_advice->setText(m_strAdvice);
  m_advice->setVisible(!m_strAdvice.isEmpty());
  // With its signals blocked, m_x does not pass its value on to m_y, which gets its own below: 300
  // x 200 shows as both numbers.
  m_x->blockSignals(true);
  m_x->setValue(m_nXDpi);
  m_x->blockSignals(false);
  m_y->setValue(m_nYDpi);
  // The advice line may just have appeared or gone, so the layout is recomputed before the window
  // takes its size from it.
  layout()->activate();
  adjustSize();
  QDialog::setVisible(true);
}

// Both values are checked before either field is written, so m_nXDpi and m_nYDpi change together
// or not at all. On a refusal the dialog stays open with the focus in the first box below 1.
void CImageResolutionDlg::accept()
{
  // 0 or less is no resolution: the page could not be measured with it.
  if (m_x->value() < 1 || m_y->value() < 1) {
    kv::ShowMessage(
        "A resolution must be at least 1 dpi. Enter the resolution at which the page was scanned.", {},
        kv::MessageIcon::Warning);
    (m_x->value() < 1 ? m_x : m_y)->setFocus();
    return;
  }
  m_nXDpi = m_x->value();
  m_nYDpi = m_y->value();
  QDialog::accept();
}

