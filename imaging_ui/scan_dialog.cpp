/*
 * Takes the user from choosing a scanner to a list of finished pages in m_pages. A preview pass
 * yields a raw and a levelled image, a skew angle and an advised resolution; the area selected on
 * it becomes the area of a flatbed scan. The feeder is read in one call of ScanFromFeeder, while a
 * flatbed run may spread over several presses of Scan, with m_inRun, m_runStart and m_runTotal
 * carrying it between them. The device stays open from pass to pass and is dropped after a
 * failure. EndRun has to come before EnableControls, which keeps some controls locked during a
 * run.
 */
#include "imaging_ui/scan_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "imaging/skew.h"
#include "platform/core/questions.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/operations.h"

namespace {

// The limits hold for the resolution box, for stored values taken in by SetInitialValues and for
// both kinds of resolution advice.
constexpr int kMinDpi = 150;
constexpr int kMaxDpi = 600;
constexpr int kDefaultDpi = 350;
constexpr int kDefaultBrightness = -10;
constexpr int kDefaultThreshold = 176;

// Flag bits of the scanner settings block.
constexpr uint16_t kCropEnabledFlag = 0x01;
constexpr uint16_t kDeskewFlag = 0x02;
constexpr uint16_t kAutoPreviewFlag = 0x04;
constexpr uint16_t kAutoCropFlag = 0x10;
constexpr uint16_t kInvertFlag = 0x20;
constexpr uint16_t kGrayscaleFlag = 0x40;
constexpr uint16_t kAutoResolutionFlag = 0x80;
constexpr int kGoodSpacing = 23;  // pixels between staff lines
// An interval of 19 to 27 pixels counts as good enough and brings no advice to scan again.
constexpr int kSpacingTolerance = 4;

// Reads a little-endian 16-bit value. The cast restores the sign: bytes F6 FF give -10, and 5E 01
// give 350.
int16_t Load16(std::span<const uint8_t, CScanDlg::kSettingsSize> block, size_t at)
{
  return int16_t(block[at] | block[at + 1] << 8);
}

void Store16(std::span<uint8_t, CScanDlg::kSettingsSize> block, size_t at, int value)
{
  block[at] = uint8_t(value & 0xFF);
  block[at + 1] = uint8_t((value >> 8) & 0xFF);
}

// The order matters: a row's position is its index in the page size box and the argument of
// PaperInches. A4 converts at 25.4 mm to the inch, to about 8.27 x 11.69.
constexpr struct {
  const char* name;
  double width, height;  // inches
} kPapers[] = {
    {" Letter (8.5x11 in)", 8.5, 11.0},
    {" A4 (210x297 mm)", 210 / 25.4, 297 / 25.4},
    {" Legal (8.5x14 in)", 8.5, 14.0},
};

// "%+d %" of a level, or "0".
QString LevelText(int level)
{
  // Zero has its own case because %+d would print it as "+0".
  return level == 0 ? QStringLiteral("0") : QString::asprintf("%+d %%", level);
}

// Goes pixel by pixel through PixelRgb, so the same loop serves a one-bit, grey or colour scan;
// the preview is shown in grey.
QImage ToQImage(const kv::Image& image)
{
  QImage out(image.Width(), image.Height(), QImage::Format_Grayscale8);
  for (int y = 0; y < image.Height(); ++y) {
    // Rows of a QImage are padded to 32 bits, so each row start is asked for instead of being
    // counted from the width.
    uchar* row = out.scanLine(y);
    for (int x = 0; x < image.Width(); ++x) row[x] = uchar(kv::Luminance(image.PixelRgb(x, y)));
  }
  return out;
}

// The resolution a preview advises from its staff interval s in pixels at
// 100 dpi: music reads best at about 23 pixels between lines.
int AdvisedFromPreview(int spacing)
{
  // 2300 is 23 pixels times 100 dpi. An interval of 5 advises 460 dpi; 3 would give 766 and is
  // held at 600. Without a measured interval the result is -1, which turns automatic resolution
  // off in Preview.
  return spacing >= 1 ? std::clamp(2300 / spacing, kMinDpi, kMaxDpi) : -1;
}

}  // namespace

// Returns the resolution that would bring the measured staff interval to the good one, or -1 when
// there is nothing to advise. At 300 dpi an interval of 15 gives 300 * 23 / 15 = 460.
int AdvisedScanResolution(int dpi, int spacing)
{
  if (spacing <= 0 || std::abs(spacing - kGoodSpacing) <= kSpacingTolerance)
    return -1;
  const int advised = std::clamp(dpi * kGoodSpacing / spacing, kMinDpi, kMaxDpi);
  // After clamping, the advice can equal the resolution just used: 600 dpi with an interval of 15
  // gives 920, held at 600. Scanning again would change nothing, so no advice is given.
  return advised == dpi ? -1 : advised;
}

CScanPreview::CScanPreview(QWidget* parent) : QWidget(parent)
{
  setMinimumSize(255, 330);
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
}

void CScanPreview::SetImage(const kv::Image* image, bool keepSelection)
{
  const QSize size = image ? QSize(image->Width(), image->Height()) : QSize();
  // Compared with the size of the image shown before, hence ahead of the assignment to
  // m_imageSize. A selection is in image pixels and would mean another area on an image of another
  // size.
  if (!keepSelection || size != m_imageSize)
    m_selection = QRect();
  m_shown = image ? ToQImage(*image) : QImage();
  m_imageSize = size;
  update();
}

QRect CScanPreview::Selection() const
{
  return m_selection;
}

// Takes a rectangle in image pixels with its corners in any order and cuts it to the image. A null
// rectangle clears the selection.
void CScanPreview::SetSelection(const QRect& imageRect)
{
  m_selection = imageRect.normalized().intersected(QRect(QPoint(0, 0), m_imageSize));
  update();
}

// The image sits at the widget's top left, as large as its proportions allow. A 850 x 1100 preview
// in a 255 x 330 widget fills it at a scale of 0.3. Empty when there is no image.
QRect CScanPreview::ImageRect() const
{
  if (m_imageSize.isEmpty())
    return {};
  const QSize fitted = m_imageSize.scaled(size(), Qt::KeepAspectRatio);
  return QRect(QPoint(0, 0), fitted);
}

// Maps a widget point to an image pixel. Points outside are first pulled to the nearest shown
// pixel, so a drag may leave the widget. ImageRect must not be empty, as its size is the divisor;
// mousePressEvent sees to that before a drag begins.
QPoint CScanPreview::ToImage(const QPoint& point) const
{
  const QRect shown = ImageRect();
  const int x = std::clamp(point.x(), 0, shown.width() - 1);
  const int y = std::clamp(point.y(), 0, shown.height() - 1);
  return {x * m_imageSize.width() / shown.width(), y * m_imageSize.height() / shown.height()};
}

QRect CScanPreview::SelectionOutline() const
{
  const QRect shown = ImageRect();
  if (shown.isEmpty() || m_selection.isEmpty())
    return {};
  const double sx = double(shown.width()) / m_imageSize.width();
  const double sy = double(shown.height()) / m_imageSize.height();
  return QRectF(m_selection.x() * sx, m_selection.y() * sy, m_selection.width() * sx,
                m_selection.height() * sy)
      .toRect();
}

// Returns the edge bits of the selection sides near the point, two of them at a corner and 0 away
// from the sides. It works in widget pixels, so the grab bands are as wide on a large scan as on a
// small one.
int CScanPreview::GrabEdges(const QPoint& point) const
{
  const QRect outline = SelectionOutline();
  if (outline.isEmpty())
    return 0;
  const int left = outline.left(), top = outline.top();
  // QRect's right and bottom name the last pixel inside, so one is added to reach the outer edge.
  const int right = outline.right() + 1, bottom = outline.bottom() + 1;
  // A small selection gets narrower bands, so its sides stay apart.
  const int shorter = std::min(right - left, bottom - top);
  // The band is a quarter of the shorter side, 8 at most: a side of 20 gives 5, 31 gives 7, and
  // from 32 on it is 8. With a side of 20 the bands run from -5 to 5 and from 15 to 25, so
  // opposite edges are not grabbed together.
  const int margin = (shorter / 4) * 4 <= 28 ? shorter / 4 : 8;
  const auto within = [](int v, int low, int high) { return v >= low && v <= high; };
  const int x = point.x(), y = point.y();
  // A point must also lie along the side, give or take the margin; otherwise the whole line
  // through an edge would grab it.
  const bool acrossRows = within(y, top - margin, bottom + margin);
  const bool acrossColumns = within(x, left - margin, right + margin);
  int edges = 0;
  if (acrossRows && within(x, left - margin, left + margin))
    edges |= kLeftEdge;
  if (acrossColumns && within(y, top - margin, top + margin))
    edges |= kTopEdge;
  if (acrossRows && within(x, right - margin, right + margin))
    edges |= kRightEdge;
  if (acrossColumns && within(y, bottom - margin, bottom + margin))
    edges |= kBottomEdge;
  return edges;
}

Qt::CursorShape CScanPreview::CursorForEdges(int edges)
{
  switch (edges) {
    case kLeftEdge:
    case kRightEdge:
      return Qt::SizeHorCursor;
    case kTopEdge:
    case kBottomEdge:
      return Qt::SizeVerCursor;
    case kLeftEdge | kTopEdge:
    case kRightEdge | kBottomEdge:
      return Qt::SizeFDiagCursor;
    case kTopEdge | kRightEdge:
    case kLeftEdge | kBottomEdge:
      return Qt::SizeBDiagCursor;
    // Reached with no edge near, where a press starts a new selection.
    default:
      return Qt::CrossCursor;
  }
}

void CScanPreview::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Dark));
  const QRect shown = ImageRect();
  if (shown.isEmpty())
    return;
  painter.drawImage(shown, m_shown);
  if (m_selection.isEmpty())
    return;
  const double sx = double(shown.width()) / m_imageSize.width();
  const double sy = double(shown.height()) / m_imageSize.height();
  const QRectF outline(m_selection.x() * sx, m_selection.y() * sy, m_selection.width() * sx,
                       m_selection.height() * sy);
  painter.setPen(QPen(Qt::red, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(outline);
}

// Moves the grabbed edges to the point, or the far corner of a new selection.
void CScanPreview::Follow(const QPoint& point)
{
  const QPoint at = ToImage(point);
  // No edge grabbed means a new selection is being drawn. SetSelection orders its corners at once,
  // which is harmless here because the rectangle is built afresh from m_anchor at every move.
  if (m_grabbed == 0) {
    SetSelection(QRect(m_anchor, at));
    return;
  }
  QRect moved = m_selection;
  if (m_grabbed & kLeftEdge)
    moved.setLeft(at.x());
  if (m_grabbed & kTopEdge)
    moved.setTop(at.y());
  if (m_grabbed & kRightEdge)
    moved.setRight(at.x());
  if (m_grabbed & kBottomEdge)
    moved.setBottom(at.y());
  // Kept unnormalised while dragging, so an edge can pass the opposite one.
  m_selection = moved;
  update();
}

void CScanPreview::mousePressEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !m_cropEnabled)
    return;
  const int grabbed = GrabEdges(point);
  // An edge can be grabbed from slightly outside the image, but a new selection has to begin on
  // it. This also ends the press when no image is shown, before ToImage could divide by an empty
  // size.
  if (grabbed == 0 && !ImageRect().contains(point))
    return;
  m_dragging = true;
  m_grabbed = grabbed;
  if (m_grabbed != 0)
    return;
  m_anchor = ToImage(point);
  m_selection = QRect();
  update();
}

void CScanPreview::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if (!m_dragging) {
    setCursor(m_cropEnabled ? CursorForEdges(GrabEdges(point)) : Qt::ArrowCursor);
    return;
  }
  Follow(point);
}

void CScanPreview::mouseReleaseEvent(QMouseEvent* event)
{
  if (!m_dragging || event->button() != Qt::LeftButton)
    return;
  m_dragging = false;
  Follow(event->position().toPoint());
  // A side dragged past its opposite is put in order here and the rectangle is cut to the image.
  // m_grabbed is cleared after this, since Follow still needs it for the last point.
  SetSelection(m_selection);
  m_grabbed = 0;
}

std::string ScannerFailureText(const std::string& error, size_t pagesKept)
{
  // A count of 0 leaves out the sentence about kept pages; ScanPages passes 0 because it offers
  // Retry or Cancel instead.
  std::string text = "Scanner not ready.\n\n" + error;
  if (pagesKept > 0)
    text += "\n\nThe " + std::to_string(pagesKept) + " page(s) scanned before are kept.";
  return text;
}

// Builds one button for each choice, in the order given, with the first as the default. The id of
// the button pressed ends the dialog and so becomes the result of exec.
CScanChoiceDlg::CScanChoiceDlg(const QString& text, const std::vector<Choice>& choices, QWidget* parent)
    : QDialog(parent)
{
  setWindowTitle(tr("Scan"));
  auto* label = new QLabel(text);
  auto* buttons = new QHBoxLayout;
  for (const Choice& choice : choices) {
    auto* button = new QPushButton(choice.label);
    // The id is also stored on the button, which is how Button finds it again.
    button->setProperty("choice", choice.id);
    button->setDefault(&choice == &choices.front());
    // The id is copied into the handler, because the list of choices may be gone by the time the
    // button is pressed.
    connect(button, &QPushButton::clicked, this, [this, id = choice.id] { done(id); });
    buttons->addWidget(button);
  }
  auto* whole = new QVBoxLayout(this);
  whole->addWidget(label);
  whole->addLayout(buttons);
}

QPushButton* CScanChoiceDlg::Button(int id) const
{
  for (QPushButton* button : findChildren<QPushButton*>())
    if (button->property("choice").toInt() == id)
      return button;
  return nullptr;
}

CScanDoneDlg::CScanDoneDlg(int pages, QWidget* parent)
    : CScanChoiceDlg(tr("%n page(s) scanned.", nullptr, pages),
                     {{tr("Save As and Begin Recognition"), kIdOk},
                      {tr("Open Pages in Image Editor"), kOpenInEditor},
                      {tr("Cancel"), kIdCancel}},
                     parent)
{
}

CScanNextDlg::CScanNextDlg(int pages, QWidget* parent)
    : CScanChoiceDlg(tr("%n page(s) scanned.", nullptr, pages),
                     {{tr("Save As and Begin &Recognition"), kIdOk},
                      {tr("&Open Pages in Image Editor"), kOpenInEditor},
                      {tr("Scan &Next Page"), kScanNext},
                      {tr("Cancel"), kIdCancel}},
                     parent)
{
}

CScanFailedDlg::CScanFailedDlg(const std::string& text, QWidget* parent)
    : CScanChoiceDlg(QString::fromStdString(text), {{tr("&Retry"), kRetry}, {tr("Cancel"), kIdCancel}}, parent)
{
}

// Shown by ScanPages between two flatbed sheets. Next Page goes on with the run, Finish ends it
// with the pages so far, and Cancel drops the pages of the run.
CScanFeedDlg::CScanFeedDlg(int count, QWidget* parent)
    : CScanChoiceDlg(tr("Place next page into scanner.\n\nNumber of pages scanned: %1").arg(count),
                     {{tr("Next Page"), kIdOk}, {tr("Cancel"), kIdCancel}, {tr("Finish"), kFinish}}, parent)
{
}

CSelectSourceDlg::CSelectSourceDlg(const std::vector<kv::ScannerInfo>& devices, const std::string& current,
                                   QWidget* parent)
    : QDialog(parent), m_devices(devices)
{
  setWindowTitle(tr("Select Source"));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(tr("&Sources:"), this);
  m_list = new QListWidget(this);
  label->setBuddy(m_list);
  layout->addWidget(label);
  for (const kv::ScannerInfo& device : m_devices) m_list->addItem(QString::fromStdString(device.Label()));
  const auto chosen = std::find_if(m_devices.begin(), m_devices.end(),
                                   [&current](const kv::ScannerInfo& d) { return d.name == current; });
  // A name that is no longer among the devices falls back to the first row.
  m_list->setCurrentRow(chosen == m_devices.end() ? 0 : int(chosen - m_devices.begin()));
  layout->addWidget(m_list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("&Select"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  layout->addWidget(buttons);
}

// Gives the device name, not the label shown in the list, and an empty string when no row is
// current, as with an empty list.
std::string CSelectSourceDlg::Chosen() const
{
  const int row = m_list->currentRow();
  return row >= 0 && row < int(m_devices.size()) ? m_devices[size_t(row)].name : std::string();
}

// Moves the named scanner to the front and keeps the others in order: A, B, C with C chosen
// becomes C, A, B. An unknown name leaves the list as it was. CScanDlg's device box then starts on
// the chosen one.
std::vector<kv::ScannerInfo> ChosenScannerFirst(std::vector<kv::ScannerInfo> devices, const std::string& name)
{
  const auto chosen = std::find_if(devices.begin(), devices.end(),
                                   [&name](const kv::ScannerInfo& d) { return d.name == name; });
  if (chosen != devices.end())
    std::rotate(devices.begin(), chosen, chosen + 1);
  return devices;
}

CScanDlg::CScanDlg(std::shared_ptr<kv::SaneSession> session, std::vector<kv::ScannerInfo> devices,
                   QWidget* parent)
    : QDialog(parent), m_session(std::move(session)), m_devices(std::move(devices))
{
  setWindowTitle(tr("Scan"));
  m_device = new QComboBox;
  for (const kv::ScannerInfo& device : m_devices) m_device->addItem(QString::fromStdString(device.Label()));
  // Connected after the box is filled, because adding the first item already changes the current
  // index and the handler reaches m_preview, which is created further down. Another device makes
  // the open one and its preview useless, so both go.
  connect(m_device, &QComboBox::currentIndexChanged, this, [this] {
    m_open.reset();
    ClearPreview();
  });

  m_resolution = new QSpinBox;
  m_resolution->setRange(kMinDpi, kMaxDpi);
  m_resolution->setSuffix(tr(" dpi"));
  m_resolution->setValue(m_openResolution);
  m_autoResolution = new QCheckBox(tr("&Resolution"));
  // A resolution set by hand is the one kept; an advised one is not.
  connect(m_resolution, &QSpinBox::valueChanged, this, [this](int dpi) {
    if (!m_autoResolution->isChecked())
      m_openResolution = dpi;
  });
  connect(m_autoResolution, &QCheckBox::toggled, this, [this](bool on) {
    m_resolution->setEnabled(!on);
    // The box already has its new state when toggled arrives. Switching on therefore shows the
    // advice without storing it, and switching off brings back m_openResolution. Without advice
    // the hand-set value stays on show.
    m_resolution->setValue(on && m_advised > 0 ? m_advised : m_openResolution);
  });
  m_grayscale = new QCheckBox(tr("&Grayscale"));
  m_threshold = new QSlider(Qt::Horizontal);
  m_threshold->setRange(0, 255);
  m_threshold->setPageStep(13);
  m_threshold->setValue(176);
  // The slider and its text start disabled to match the unchecked Grayscale box, since toggled is
  // sent only on a change.
  m_threshold->setEnabled(false);
  m_thresholdText = new QLabel;
  connect(m_grayscale, &QCheckBox::toggled, m_threshold, &QWidget::setEnabled);
  connect(m_grayscale, &QCheckBox::toggled, m_thresholdText, &QWidget::setEnabled);
  connect(m_threshold, &QSlider::valueChanged, this, [this] { UpdateThresholdText(); });
  UpdateThresholdText();
  m_thresholdText->setEnabled(false);

  m_brightness = new QSlider(Qt::Horizontal);
  m_brightness->setRange(-100, 100);
  m_brightness->setPageStep(10);
  m_brightness->setValue(kDefaultBrightness);
  m_brightnessText = new QLabel(LevelText(kDefaultBrightness));
  connect(m_brightness, &QSlider::valueChanged, this,
          [this](int v) { m_brightnessText->setText(LevelText(v)); });
  m_paper = new QComboBox;
  for (const auto& paper : kPapers) m_paper->addItem(QString::fromLatin1(paper.name));
  m_paper->setCurrentIndex(kLegal);
  m_source = new QComboBox;
  m_source->addItem(tr("Manual"));
  m_source->addItem(tr("Automatic"));

  m_deskew = new QCheckBox(tr("&Deskew"));
  // Ticked before the connection is made, so ShowPreview is not called while the dialog is still
  // being built.
  m_deskew->setChecked(true);
  connect(m_deskew, &QCheckBox::toggled, this, [this] { ShowPreview(); });
  m_invert = new QCheckBox(tr("&Invert Image"));
  connect(m_invert, &QCheckBox::toggled, this, [this] { ShowPreview(); });
  m_autoPreview = new QCheckBox(tr("&Preview"));
  m_autoCrop = new QCheckBox(tr("&Cropping"));
  m_autoCrop->setEnabled(false);  // until there is a preview
  connect(m_autoCrop, &QCheckBox::toggled, this, [this] { ApplyAutoCrop(); });
  m_pageCount = new QSpinBox;
  m_pageCount->setRange(1, kMaxPages);

  auto* scanner = new QGroupBox(tr("Scanner"));
  auto* form = new QFormLayout(scanner);
  form->addRow(tr("Device"), m_device);
  form->addRow(tr("Resolution"), m_resolution);
  auto* brightnessRow = new QHBoxLayout;
  brightnessRow->addWidget(m_brightness);
  brightnessRow->addWidget(m_brightnessText);
  form->addRow(tr("Brightness"), brightnessRow);
  form->addRow(m_grayscale);
  auto* thresholdRow = new QHBoxLayout;
  thresholdRow->addWidget(m_threshold);
  thresholdRow->addWidget(m_thresholdText);
  form->addRow(tr("Threshold"), thresholdRow);
  auto* automatic = new QGroupBox(tr("Automatic"));
  auto* autoColumn = new QVBoxLayout(automatic);
  autoColumn->addWidget(m_autoResolution);
  autoColumn->addWidget(m_autoCrop);
  autoColumn->addWidget(m_autoPreview);
  autoColumn->addWidget(m_deskew);
  auto* page = new QGroupBox(tr("Page"));
  auto* pageForm = new QFormLayout(page);
  pageForm->addRow(tr("Pages"), m_pageCount);
  pageForm->addRow(tr("Page size"), m_paper);
  pageForm->addRow(tr("Source"), m_source);

  m_preview = new CScanPreview;
  m_status = new QLabel;
  m_previewButton = new QPushButton(tr("&Preview"));
  m_scanButton = new QPushButton(tr("&Scan"));
  m_scanButton->setDefault(true);
  m_defaultButton = new QPushButton(tr("&Default"));
  connect(m_defaultButton, &QPushButton::clicked, this, [this] { RestoreDefaults(); });
  auto* cancel = new QPushButton(tr("Cancel"));
  connect(m_previewButton, &QPushButton::clicked, this, [this] { Preview(); });
  connect(m_scanButton, &QPushButton::clicked, this, [this] { ScanPages(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* controls = new QVBoxLayout;
  controls->addWidget(scanner);
  controls->addWidget(automatic);
  controls->addWidget(page);
  controls->addWidget(m_invert);
  controls->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_previewButton);
  buttons->addWidget(m_scanButton);
  buttons->addWidget(m_defaultButton);
  buttons->addWidget(cancel);
  controls->addLayout(buttons);
  auto* top = new QHBoxLayout;
  top->addWidget(m_preview, 1);
  top->addLayout(controls);
  auto* whole = new QVBoxLayout(this);
  whole->addLayout(top);
  whole->addWidget(m_status);
}

CScanDlg::~CScanDlg() = default;

// Takes each value only when it is in range, so a damaged or empty settings block leaves the
// dialog's own defaults standing.
void CScanDlg::SetInitialValues(int dpi, int threshold)
{
  if (dpi >= kMinDpi && dpi <= kMaxDpi) {
    m_openResolution = dpi;
    m_resolution->setValue(dpi);
  }
  if (threshold >= 0 && threshold <= 255)
    m_threshold->setValue(threshold);
}

// Reads the block with flags at 0, resolution at 2, brightness at 4, threshold at 8 and source at
// 9. Setting the check boxes runs their handlers, which is why the plain values come first.
void CScanDlg::LoadSettings(std::span<const uint8_t, kSettingsSize> block)
{
  const uint16_t flags = uint16_t(Load16(block, 0));
  SetInitialValues(Load16(block, 2), block[8]);
  SetInitialBrightnessAndSource(Load16(block, 4), block[9]);
  m_preview->SetCropEnabled((flags & kCropEnabledFlag) != 0);
  m_deskew->setChecked((flags & kDeskewFlag) != 0);
  m_autoPreview->setChecked((flags & kAutoPreviewFlag) != 0);
  m_autoCrop->setChecked((flags & kAutoCropFlag) != 0);
  m_invert->setChecked((flags & kInvertFlag) != 0);
  m_grayscale->setChecked((flags & kGrayscaleFlag) != 0);
  // Its handler shows m_openResolution as long as there is no advice, so the stored resolution has
  // to be loaded by now.
  m_autoResolution->setChecked((flags & kAutoResolutionFlag) != 0);
}

void CScanDlg::SaveSettings(std::span<uint8_t, kSettingsSize> block) const
{
  // Starts from the flags already in the block, so the cropping bit and bits unknown here survive
  // a save. Pass the block that was loaded, not an uninitialised one.
  uint16_t flags = uint16_t(Load16(block, 0));
  const auto set = [&flags](uint16_t bit, bool on) { flags = uint16_t(on ? flags | bit : flags & ~bit); };
  set(kDeskewFlag, m_deskew->isChecked());
  set(kAutoPreviewFlag, m_autoPreview->isChecked());
  set(kAutoCropFlag, m_autoCrop->isChecked());
  set(kInvertFlag, m_invert->isChecked());
  set(kGrayscaleFlag, m_grayscale->isChecked());
  set(kAutoResolutionFlag, m_autoResolution->isChecked());
  Store16(block, 0, flags);
  // Stores the resolution set by hand; the box may be showing an advised one that belongs to a
  // single sheet.
  Store16(block, 2, m_openResolution);
  Store16(block, 4, m_brightness->value());
  block[8] = uint8_t(m_threshold->value());
  block[9] = uint8_t(m_source->currentIndex());
}

void CScanDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // The first showing scans a preview at once when the user asked for it.
  if (m_autoPreviewPending && m_autoPreview->isChecked())
    QTimer::singleShot(0, this, [this] {
      // The dialog may have been closed between the showing and this timer call.
      if (isVisible())
        Preview();
    });
  m_autoPreviewPending = false;
}

// Replaces the selection by the box around the page's content. The old selection is cleared first,
// so when the box is unticked, or no content is found, the whole sheet is scanned.
void CScanDlg::ApplyAutoCrop()
{
  m_preview->SetSelection(QRect());
  if (!m_previewValid || !m_autoCrop->isChecked())
    return;
  // The same choice between levelled and raw image as in ShowPreview, so that the box fits what is
  // on screen. Inversion is left out, as it moves no pixels.
  const kv::Image& shown =
      m_deskew->isChecked() && !m_previewDeskewed.Empty() ? m_previewDeskewed : m_previewRaw;
  GearRect box;
  if (AutoCropContentBox(shown.Dib(), &box))
    m_preview->SetSelection(QRect(QPoint(box.left, box.top), QPoint(box.right, box.bottom)));
}

void CScanDlg::SetInitialBrightnessAndSource(int brightness, int source)
{
  if (brightness >= -100 && brightness <= 100)
    m_brightness->setValue(brightness);
  if (source == kManualSource || source == kFeederSource)
    m_source->setCurrentIndex(source);
}

int CScanDlg::Brightness() const
{
  return m_brightness->value();
}

int CScanDlg::Source() const
{
  return m_source->currentIndex();
}

void CScanDlg::RestoreDefaults()
{
  // Set directly as well, because the box's handler does not store a value while automatic
  // resolution is ticked.
  m_openResolution = kDefaultDpi;
  m_resolution->setValue(kDefaultDpi);
  m_brightness->setValue(kDefaultBrightness);
  m_threshold->setValue(kDefaultThreshold);
  m_grayscale->setChecked(false);
  m_paper->setCurrentIndex(kLetter);
  m_source->setCurrentIndex(kManualSource);
  m_deskew->setChecked(true);
}

std::pair<double, double> CScanDlg::PaperInches(int paper)
{
  // The clamp also covers the index -1 of a combo box without a current item, which gives the
  // first paper.
  const auto& entry = kPapers[size_t(std::clamp(paper, 0, int(std::size(kPapers)) - 1))];
  return {entry.width, entry.height};
}

void CScanDlg::UpdateThresholdText()
{
  // 201 x threshold / 256, rounded to the nearest, as a level around 0.
  m_thresholdText->setText(LevelText((201 * m_threshold->value() + 128) / 256 - 100));
}

void CScanDlg::EnableControls(bool on)
{
  m_previewButton->setEnabled(on);
  m_scanButton->setEnabled(on);
  // A run keeps its scanner, source and settings until it ends.
  m_defaultButton->setEnabled(on && !m_inRun);
  m_device->setEnabled(on && !m_inRun);
  m_source->setEnabled(on && !m_inRun);
}

// Override cursors stack up in Qt, so every call with true needs one with false on each way out;
// an extra true would leave the wait cursor on.
void CScanDlg::SetBusy(bool busy)
{
  EnableControls(!busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// Opens the chosen scanner on first use and hands out the same one until m_open is reset. The
// pointer belongs to the dialog and is dead after a reset. Callers must check for null, and error
// then holds the reason.
kv::SaneDevice* CScanDlg::Device(std::string* error)
{
  if (!m_open) {
    const int index = m_device->currentIndex();
    if (index < 0 || size_t(index) >= m_devices.size()) {
      *error = "No scanner is chosen.";
      return nullptr;
    }
    m_open = m_session->OpenDevice(m_devices[size_t(index)].name, error);
  }
  return m_open.get();
}

// Gives the area to scan in inches from the sheet's top left: the selection on the preview, or the
// whole paper when there is no preview or nothing is selected.
kv::ScanArea CScanDlg::ScanArea() const
{
  const QRect selection = m_preview->Selection();
  if (!m_previewValid || selection.isEmpty()) {
    const auto [width, height] = PaperInches(m_paper->currentIndex());
    return kv::ScanArea{0, 0, width, height};
  }
  constexpr double perInch = kPreviewDpi;
  // One is added to right and bottom because they are the last pixels inside. At 100 preview
  // pixels to the inch, columns 100 to 599 give 1.0 to 6.0 inches.
  return kv::ScanArea{selection.left() / perInch, selection.top() / perInch,
                      (selection.right() + 1) / perInch, (selection.bottom() + 1) / perInch};
}

kv::ScanOptions CScanDlg::Options(bool preview) const
{
  kv::ScanOptions options;
  options.dpi = preview ? kPreviewDpi : m_resolution->value();
  options.grayscale = m_grayscale->isChecked();
  options.threshold = m_threshold->value();
  options.brightness = m_brightness->value();
  // The preview looks at the glass; the feeder takes whole sheets.
  const bool feeder = !preview && m_source->currentIndex() == kFeederSource;
  options.source = feeder ? kv::ScanSource::Feeder : kv::ScanSource::Flatbed;
  const auto [width, height] = PaperInches(m_paper->currentIndex());
  // A preview must show the whole sheet for an area to be chosen on it, and a selection made on
  // the glass says nothing about sheets in the feeder.
  options.area = preview || feeder ? kv::ScanArea{0, 0, width, height} : ScanArea();
  return options;
}

void CScanDlg::ShowPreview()
{
  if (!m_previewValid)
    return;
  // A copy, so that inverting it leaves the stored preview images as scanned; ticking Invert twice
  // gets back to the same picture. An empty levelled image means its rotation failed, and the raw
  // one is shown.
  kv::Image shown = m_deskew->isChecked() && !m_previewDeskewed.Empty() ? m_previewDeskewed : m_previewRaw;
  kv::ImagingErrorList errors;
  if (m_invert->isChecked())
    kv::Invert(shown, errors);
  // Deskew and Invert redraw the preview; the area chosen on it stays.
  m_preview->SetImage(&shown, true);
}

// With the preview marked invalid, ScanArea falls back to the whole paper and FinishPage measures
// the skew on the page itself.
void CScanDlg::ClearPreview()
{
  m_previewValid = false;
  m_previewAngle = 0;
  m_preview->SetImage(nullptr);
  m_autoCrop->setEnabled(false);
}

// Counts within the run and not over all the pages held. With 2 pages from before and a run total
// of 5, a list of 3 pages gives "Page 2 of 3".
void CScanDlg::PromptForNextPage()
{
  const int page = int(m_pages.size() - m_runStart) + 1;
  const int total = m_runTotal - int(m_runStart);
  m_status->setText(
      m_previewValid
          ? tr("Page %1 of %2: check the preview and the area to scan, then press Scan.").arg(page).arg(total)
          : tr("Page %1 of %2: press Scan to scan the whole sheet.").arg(page).arg(total));
  m_scanButton->setFocus();
}

// Scans the sheet on the glass at preview resolution and derives from it the skew angle, the
// advised resolution and the automatic crop. During a run it also tells the user which page comes
// next, after a failure too, since the run stays open.
bool CScanDlg::Preview()
{
  ClearPreview();
  m_status->setText(tr("Initializing scanner ..."));
  SetBusy(true);
  std::string error;
  kv::SaneDevice* device = Device(&error);
  std::optional<kv::Image> scanned;
  if (device && device->Configure(Options(true), &error)) {
    m_status->setText(tr(" Prescanning image ..."));
    scanned = device->ReadPage(m_threshold->value(), &error);
  }
  SetBusy(false);
  m_status->clear();
  if (!scanned) {
    // Dropping the device makes the next attempt open it afresh.
    m_open.reset();
    kv::ShowMessage("Scanner not ready.\n\n" + error, {}, kv::MessageIcon::Information);
    if (m_inRun)
      PromptForNextPage();
    return false;
  }
  m_previewRaw = std::move(*scanned);
  m_previewDeskewed = m_previewRaw;
  int spacing = 0;
  // One call gives both the skew angle and the staff interval, which the resolution advice is
  // worked out from.
  m_previewAngle = EstimateSkewAngle(m_previewRaw.Dib(), 1, &spacing, kPreviewDpi);
  kv::ImagingErrorList errors;
  if (m_previewAngle != 0.0 &&
      !kv::RotateByAngle(m_previewDeskewed, m_previewAngle, kv::RotateMode::KeepSize, errors))
    m_previewDeskewed = kv::Image();
  m_advised = AdvisedFromPreview(spacing);
  m_autoResolution->setEnabled(m_advised > 0);
  // Without advice the box is unticked, and its handler puts the hand-set resolution back.
  if (m_advised <= 0)
    m_autoResolution->setChecked(false);
  else if (m_autoResolution->isChecked())
    m_resolution->setValue(m_advised);
  // Must be set before the next calls, as ShowPreview does nothing and ApplyAutoCrop only clears
  // the selection while the preview is invalid.
  m_previewValid = true;
  ShowPreview();
  m_autoCrop->setEnabled(true);
  ApplyAutoCrop();
  Q_EMIT previewScanned();
  if (m_inRun)
    PromptForNextPage();
  return true;
}

// Levels and inverts one page in place. For a feeder sheet both steps are left to ScanFromFeeder,
// which does them after the last sheet so that the feeder is not kept waiting between sheets.
void CScanDlg::FinishPage(kv::Image& page, bool fromFeeder)
{
  kv::ImagingErrorList errors;
  // A sheet on the glass lies as its preview showed it; sheets from the
  // feeder are levelled each by its own angle once all are in.
  if (m_deskew->isChecked() && !fromFeeder) {
    m_status->setText(tr(" Deskewing page image ..."));
    const double angle =
        m_previewValid ? m_previewAngle : EstimateSkewAngle(page.Dib(), 0, nullptr, page.DpiY());
    if (angle != 0.0)
      kv::RotateByAngle(page, angle, kv::RotateMode::KeepSize, errors);
  }
  // Feeder sheets are inverted after levelling, which reads black ink.
  if (m_invert->isChecked() && !fromFeeder)
    kv::Invert(page, errors);
}

bool CScanDlg::ScanFromFeeder()
{
  // Pages already held count against the limit, so the list does not grow beyond kMaxPages.
  const int wanted = std::min(m_pageCount->value(), kMaxPages - int(m_pages.size()));
  std::string error;
  SetBusy(true);
  m_status->setText(tr(" Scanning images from automatic document feeder ..."));
  kv::SaneDevice* device = Device(&error);
  bool ok = device && device->Configure(Options(false), &error);
  const size_t before = m_pages.size();
  // Sheet after sheet until the number asked for or an empty feeder.
  while (ok && int(m_pages.size() - before) < wanted) {
    // Lets the status text repaint but holds back clicks and keys, so that Scan or Cancel cannot
    // run inside this loop.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    auto page = device->ReadPage(m_threshold->value(), &error);
    if (!page) {
      // Running out of paper is the normal end of a stack and not an error; another reason for a
      // missing page is reported below.
      ok = device->FeederEmpty();
      break;
    }
    FinishPage(*page, true);
    m_pages.push_back(std::move(*page));
    Q_EMIT pageScanned(int(m_pages.size()));
  }
  if (m_deskew->isChecked() && m_autoPreview->isChecked() && m_pages.size() > before) {
    m_status->setText(tr(" Deskewing image(s) ..."));
    DeskewAcquiredPages(std::span(m_pages).subspan(before), m_resolution->value());
  }
  if (m_invert->isChecked()) {
    kv::ImagingErrorList errors;
    // Starts at the pages of this call, because inverting earlier ones again would turn them back.
    // Sheets read before a failure are included.
    for (kv::Image& page : std::span(m_pages).subspan(before))
      kv::Invert(page, errors);
  }
  SetBusy(false);
  m_status->clear();
  if (!ok) {
    m_open.reset();
    kv::ShowMessage(ScannerFailureText(error, m_pages.size()), {}, kv::MessageIcon::Information);
  } else if (m_pages.size() == before) {
    kv::ShowMessage("Scanner not ready in multipage mode.\n\nThe document feeder is empty.", {},
                    kv::MessageIcon::Information);
  }
  // After a failure part-way, the dialog still closes successfully with the pages it holds.
  if (m_pages.empty())
    return false;
  accept();
  return true;
}

// Puts the Pages box back to the length of the run, as ScanPages counts it down: a run of 5
// stopped after 2 pages shows 3, and gets 5 again. Outside a run it changes nothing.
void CScanDlg::EndRun()
{
  if (m_inRun)
    m_pageCount->setValue(m_runTotal - int(m_runStart));
  m_inRun = false;
}

// Scans flatbed sheets until the run is complete. It returns true only when the dialog was
// accepted; false may also mean that the run waits for another press of Scan or for a queued
// retry.
bool CScanDlg::ScanPages()
{
  if (m_source->currentIndex() == kFeederSource)
    return ScanFromFeeder();
  // The Pages box counts the pages a run still has to scan; between the
  // Scan presses of a run the user may change it.
  if (!m_inRun)
    m_runStart = m_pages.size();
  // Worked out anew at each press from the pages held and the Pages box. A run of 3 has 1 page and
  // the box at 2 on the second press, again 3 in total; raising the box to 4 makes it 5.
  m_runTotal = std::min(int(m_pages.size()) + m_pageCount->value(), kMaxPages);
  m_inRun = true;
  const int wanted = m_runTotal - int(m_pages.size());
  const size_t runStart = m_runStart;
  std::string error;
  SetBusy(true);
  m_status->setText(tr("Initializing scanner ..."));
  kv::SaneDevice* device = Device(&error);
  bool ok = device && device->Configure(Options(false), &error);
  bool finished = false;
  bool rescanned = false;
  for (int i = 0; ok && !finished && i < wanted; ++i) {
    const int total = m_runTotal - int(runStart);
    m_status->setText(
        total > 1
            ? tr(" Scanning image (page %1 of %2) ...").arg(int(m_pages.size() - runStart) + 1).arg(total)
            : tr(" Scanning image ..."));
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    auto page = device->ReadPage(m_threshold->value(), &error);
    if (!page) {
      ok = false;
      break;
    }
    int spacing = 0;
    // Called for the staff interval alone; FinishPage decides on the angle.
    EstimateSkewAngle(page->Dib(), 1, &spacing, m_resolution->value());
    const int advised = AdvisedScanResolution(m_resolution->value(), spacing);
    // Advice once a page: a scanner that ignores the resolution asked
    // for must not keep the user in a loop.
    if (advised > 0 && resolutionAdvice && !rescanned) {
      // The callback may ask the user, so the wait cursor is taken off meanwhile.
      SetBusy(false);
      const bool rescan = resolutionAdvice(advised);
      SetBusy(true);
      if (rescan) {
        // The page is scanned again at the advised resolution.
        m_resolution->setValue(advised);
        ok = device->Configure(Options(false), &error);
        rescanned = true;
        // Cancels the loop's ++i, so the repeated scan does not count as a further page.
        --i;
        continue;
      }
    }
    // Reached when a page is kept, so the next sheet may get advice of its own.
    rescanned = false;
    FinishPage(*page);
    m_pages.push_back(std::move(*page));
    // The box cannot go below 1, so after the last page it shows 1 until EndRun restores it.
    m_pageCount->setValue(std::max(1, m_runTotal - int(m_pages.size())));
    Q_EMIT pageScanned(int(m_pages.size()));
    // The preview showed the sheet just scanned: its selection and skew
    // are not those of the next sheet.
    ClearPreview();
    // Tested before asking for another sheet, so the feed question does not appear after the last
    // page.
    if (i + 1 == wanted)
      break;
    // A flatbed takes one page at a time: wait for the next one.
    SetBusy(false);
    m_status->clear();
    CScanFeedDlg feed(int(m_pages.size()), this);
    const int answer = feed.exec();
    if (answer == CScanFeedDlg::kIdCancel) {
      // Pages from before this run stay in the list.
      m_pages.resize(runStart);
      EndRun();
      // The controls were enabled while the run was still open, which left device, source and
      // Default locked; this second call frees them.
      EnableControls(true);
      return false;
    }
    finished = answer != CScanFeedDlg::kIdOk;
    if (!finished && m_autoPreview->isChecked()) {
      // The next sheet gets its own preview; the user checks its area and
      // presses Scan to go on with the run (the status line says so).
      Preview();
      // Returning here matters twice: m_inRun stays set, so the next press continues the run, and
      // the device pointer is not used again after Preview may have dropped the device.
      return false;
    }
    // Without a preview the next sheet is scanned whole.
    SetBusy(true);
    ok = device->Configure(Options(false), &error);
  }
  SetBusy(false);
  m_status->clear();
  if (!ok) {
    // The device may be gone: open it afresh next time.
    m_open.reset();
    CScanFailedDlg failed(ScannerFailureText(error, 0), this);
    // The run is left open here. The Pages box holds what is still to be scanned, so the retry
    // goes on after the last good page.
    if (failed.exec() == CScanFailedDlg::kRetry) {
      // The run goes on with the pages it has; Scan is pressed again once
      // this handler has returned.
      QMetaObject::invokeMethod(this, [this] { ScanPages(); }, Qt::QueuedConnection);
      return false;
    }
    // Cancel ends the dialog; a run with pages asks whether to keep them.
    QMetaObject::invokeMethod(this, [this] { reject(); }, Qt::QueuedConnection);
    return false;
  }
  // The Pages box and the locked controls are put right before accept hands over to the caller.
  EndRun();
  EnableControls(true);
  accept();
  return true;
}

// Also reached by Escape and the window's close button. Without a run there is no question and the
// dialog just closes.
void CScanDlg::reject()
{
  // Pages a run already scanned are not dropped without asking.
  const size_t scanned = m_inRun ? m_pages.size() : 0;
  if (scanned > 0) {
    const std::string text = scanned == 1 ? "Keep the page scanned so far?"
                                          : "Keep the " + std::to_string(scanned) +
                                                " pages scanned so far?";
    if (kv::ShowMessage(text, {}, kv::MessageIcon::Question, kv::MessageButtons::YesNo) ==
        kv::MessageAnswer::Yes) {
      // Answering Yes ends the dialog as a finished run would, so the caller gets the pages
      // through the usual accepted result.
      EndRun();
      EnableControls(true);
      accept();
      return;
    }
  }
  // Cancel drops a run in progress with its pages.
  m_pages.clear();
  EndRun();
  EnableControls(true);
  QDialog::reject();
}
