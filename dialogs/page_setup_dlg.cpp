/*
 * Edits the paper, orientation, size and margins of one page descriptor through fields, spin boxes
 * or margin lines dragged in a preview. The first show copies m_ldOriginal into a working copy;
 * the handlers change that copy in pixels, clamp it and refresh the controls and the preview from
 * it. Only accept copies it back, so Cancel leaves the original as it was. If watching is on, a
 * change of the width between the margins is evened out by FitWorkingWidth or settled in a second
 * dialog at OK. Fill flags and signal blockers keep the program's own updates from starting the
 * handlers again.
 */
#include "dialogs/page_setup_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "editor/page_units.h"
#include "platform/qt/dialog_exchange.h"

namespace {

using LD = LevelDescriptor;

}  // namespace

// Without tracking, Qt sends move events only while a button is down, and the dialog's event
// filter could not change the cursor on hover.
CPagePreviewStatic::CPagePreviewStatic(QWidget* parent) : QWidget(parent)
{
  setMouseTracking(true);
}

// margins is no real rectangle: its x, y, width and height carry the left, top, right and bottom
// margins. Page sides below 1 become 1, because Scale divides by them.
void CPagePreviewStatic::SetLayout(QSize page, QRect margins, bool frame)
{
  m_nPageWidth = std::max(1, page.width());
  m_nPageHeight = std::max(1, page.height());
  m_rcMargins = margins;
  m_bFrame = frame;
  update();
}

// Widget pixels per page pixel. The smaller ratio makes the whole page fit and 0.95 leaves a rim:
// a 2550 by 3300 page in a 220 by 260 widget gives min(0.086, 0.079) * 0.95, about 0.075.
double CPagePreviewStatic::Scale() const
{
  return std::min(double(width()) / m_nPageWidth, double(height()) / m_nPageHeight) * 0.95;
}

// The scaled page, centred in the widget. Painting and ClientToPage both use it, so the mouse
// meets the lines where they are drawn.
QRect CPagePreviewStatic::PageRect() const
{
  const double s = Scale();
  const int w = int(s * m_nPageWidth), h = int(s * m_nPageHeight);
  return {(width() - w) >> 1, (height() - h) >> 1, w, h};
}

// Reverses the drawing scale. A point beside the page gives negative values or values beyond the
// page's size, so callers have to cope with both.
QPoint CPagePreviewStatic::ClientToPage(QPoint point) const
{
  const double s = Scale();
  const QRect page = PageRect();
  return {int((point.x() - page.left()) / s), int((point.y() - page.top()) / s)};
}

// Draws into an image and copies it to the widget in one step. The inner block ends the image's
// painter before the image is used.
void CPagePreviewStatic::paintEvent(QPaintEvent*)
{
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(palette().color(QPalette::Window));
  {
    QPainter p(&image);
    const double s = Scale();
    const QRect page = PageRect();
    if (m_bFrame) {
      p.fillRect(rect(), palette().color(QPalette::Button));
      p.fillRect(page.translated(4, 4), palette().color(QPalette::Dark));
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(page.adjusted(0, 0, -1, -1));
    p.setPen(QPen(palette().color(QPalette::Dark), 0));
    // A margin wider than the page would put its line outside; the clamps hold it at the page's
    // edge.
    const int left = std::clamp(page.left() + int(s * m_rcMargins.x()), page.left(), page.right());
    const int right = std::clamp(page.right() - int(s * m_rcMargins.width()), page.left(), page.right());
    const int top = std::clamp(page.top() + int(s * m_rcMargins.y()), page.top(), page.bottom());
    const int bottom = std::clamp(page.bottom() - int(s * m_rcMargins.height()), page.top(), page.bottom());
    p.drawLine(left, page.top(), left, page.bottom());
    p.drawLine(right, page.top(), right, page.bottom());
    p.drawLine(page.left(), top, page.right(), top);
    p.drawLine(page.left(), bottom, page.right(), bottom);
  }
  QPainter(this).drawImage(0, 0, image);
}

// Asks what to do about a changed working width and beeps as it is built. The chosen action is
// passed on to FitWorkingWidth as its mode, unless it is kRearrange.
CVerifyPageWidthDlg::CVerifyPageWidthDlg(int action, QWidget* parent) : QDialog(parent), m_nAction(action)
{
  setWindowTitle(tr("Verify Working Page Width"));
  auto* layout = new QVBoxLayout(this);
  auto* question = new QHBoxLayout;
  auto* icon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(
      style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(iconSize, iconSize));
  question->addWidget(icon);
  question->addWidget(new QLabel(tr("Working page width changed. Choose an action."), this), 1);
  layout->addLayout(question);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(tr("Action"), this);
  m_combo = new QComboBox(this);
  kv::SetControlId(m_combo, IDC_ACTION);
  // The position in this list is the action number, so the order must match the modes of
  // FitWorkingWidth: 0 may widen the page, 1 changes margins only, 2 goes back to the original.
  m_combo->addItems({tr("Adjust Margins & Page Widths (Keep original staff widths)"),
                     tr("Adjust Margins and Page Widths (Rearrange symbols)"),
                     tr("Restore Original Settings")});
  m_combo->setCurrentIndex(std::clamp(action, 0, 2));
  row->addWidget(label);
  row->addWidget(m_combo, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CVerifyPageWidthDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QApplication::beep();
}

// The choice is stored on OK only; after Cancel m_nAction still holds the value given at
// construction.
void CVerifyPageWidthDlg::accept()
{
  m_nAction = m_combo->currentIndex();
  QDialog::accept();
}

CPageSetupDlg::CPageSetupDlg(bool watchWorkingWidth, QWidget* parent) : QDialog(parent), m_watch(watchWorkingWidth)
{
  setWindowTitle(tr("Page Setup"));
  // A default page, in case the caller sets none. The caller fills m_ldOriginal and m_nScope
  // between construction and exec, and the first show reads them.
  LevelDescriptor(m_ldOriginal.data()).SetAll(kDefaultPageDescriptor);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* pageGroup = new QGroupBox(tr("Page Layout"), this);
  auto* pageForm = new QFormLayout(pageGroup);
  m_scope = new QComboBox(this);
  m_scope->addItems({tr("Score"), tr("Part"), tr("Page")});
  kv::SetControlId(m_scope, IDC_SCOPE);
  pageForm->addRow(tr("&Scope:"), m_scope);
  m_paper = new QComboBox(this);
  m_paper->addItems({QString::fromUtf8("Letter (8.5 \u00d7 11 in.)"), QString::fromUtf8("A4 (210 \u00d7 297 mm)"),
                     QString::fromUtf8("Legal (8.5 \u00d7 14 in.)"), tr("Custom")});
  kv::SetControlId(m_paper, IDC_PAPER);
  pageForm->addRow(tr("Type of &Page:"), m_paper);
  m_orientation = new QComboBox(this);
  m_orientation->addItems({tr("Portrait"), tr("Landscape")});
  kv::SetControlId(m_orientation, IDC_ORIENTATION);
  pageForm->addRow(tr("&Orientation:"), m_orientation);
  auto* marginGroup = new QGroupBox(tr("Margins"), this);
  auto* marginForm = new QFormLayout(marginGroup);
  // The labels must follow the order of kFieldIds. The first two fields are the page size and go
  // to the page group, the other four are margins.
  const char* labels[6] = {"Page &Width:", "Page &Height:", "&Left:", "&Right:", "&Top:", "&Bottom:"};
  for (int i = 0; i < 6; ++i) {
    const int id = kFieldIds[i];
    m_edits[size_t(i)] = new QLineEdit(this);
    m_edits[size_t(i)]->setMaximumWidth(60);
    kv::SetControlId(m_edits[size_t(i)], id);
    m_spins[size_t(i)] = new QSpinBox(this);
    m_spins[size_t(i)]->setFixedWidth(22);
    m_spins[size_t(i)]->setStyleSheet("QSpinBox { color: transparent; }");
    // Spin boxes count tenths of an inch: 4.0 to 16.0 for the page sides, 0 to 16.0 for the
    // margins. Their own number is transparent, as the edit field beside them shows the value.
    m_spins[size_t(i)]->setRange(i < 2 ? 40 : 0, 160);
    kv::SetControlId(m_spins[size_t(i)], id + kSpinOffset);
    auto* row = new QHBoxLayout;
    row->addWidget(m_edits[size_t(i)]);
    row->addWidget(m_spins[size_t(i)]);
    row->addWidget(new QLabel(tr("inches"), this));
    row->addStretch();
    // A row of several widgets gets no buddy from the form: set it so the
    // mnemonic works instead of showing a literal '&'.
    auto* label = new QLabel(tr(labels[i]), this);
    label->setBuddy(m_edits[size_t(i)]);
    (i < 2 ? pageForm : marginForm)->addRow(label, row);
    connect(m_edits[size_t(i)], &QLineEdit::textChanged, this, [this, id] { OnEdited(id); });
    connect(m_spins[size_t(i)], &QSpinBox::valueChanged, this, [this, id](int value) { OnSpin(id, value); });
  }
  left->addWidget(pageGroup);
  left->addWidget(marginGroup);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  left->addWidget(buttons);
  layout->addLayout(left);
  m_preview = new CPagePreviewStatic(this);
  m_preview->setMinimumSize(220, 260);
  kv::SetControlId(m_preview, IDC_PREVIEW);
  // Mouse events of the preview are handled in the dialog's eventFilter.
  m_preview->installEventFilter(this);
  layout->addWidget(m_preview, 1);
  connect(buttons, &QDialogButtonBox::accepted, this, &CPageSetupDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_paper, &QComboBox::currentIndexChanged, this, [this](int index) { OnPaperChanged(index); });
  connect(m_orientation, &QComboBox::currentIndexChanged, this, [this](int index) { OnOrientationChanged(index); });
}

// At least 1, so that unit conversion does not work with a resolution of zero.
int CPageSetupDlg::Resolution() const
{
  return std::max<int>(1, LevelDescriptor(const_cast<uint8_t*>(m_ldWork.data())).Word(LD::kResolution));
}

// Maps a field's control id to its word in the descriptor. Any id that is not listed ends up at
// the bottom margin.
int CPageSetupDlg::FieldWord(int id) const
{
  switch (id) {
    case IDC_WIDTH: return LD::kWidth;
    case IDC_HEIGHT: return LD::kHeight;
    case IDC_LEFT: return LD::kLeftMargin;
    case IDC_RIGHT: return LD::kRightMargin;
    case IDC_TOP: return LD::kTopMargin;
    default: return LD::kBottomMargin;
  }
}

// Shows a pixel value in both controls of a field: 2550 pixels at 300 per inch give the text "8.5"
// and spin position 85. The flag makes OnEdited ignore the new text and the blocker silences the
// spin box. The descriptor is not touched, so rounding to one decimal affects the display only.
void CPageSetupDlg::SetValueField(int id, int pixels)
{
  const double inches = ConvertUnits(pixels, page_units::kPixels, page_units::kInches, Resolution());
  const int i = int(std::find(std::begin(kFieldIds), std::end(kFieldIds), id) - std::begin(kFieldIds));
  m_fillingEdit = true;
  m_edits[size_t(i)]->setText(QString::asprintf("%.1f", inches));
  {
    const QSignalBlocker block(m_spins[size_t(i)]);
    m_spins[size_t(i)]->setValue(int(inches * 10 + 0.5));
  }
  m_fillingEdit = false;
}

int CPageSetupDlg::ReadValueField(int id) const
{
  const int i = int(std::find(std::begin(kFieldIds), std::end(kFieldIds), id) - std::begin(kFieldIds));
  // Text that is no number reads as 0 and is clamped after.
  const double inches = m_edits[size_t(i)]->text().toDouble();
  return int(ConvertUnits(inches, page_units::kInches, page_units::kPixels, Resolution()));
}

// Starts the working copy afresh from the original, dropping all edits; the first show and the
// restore action use it. Paper and format words count from 1 and box indexes from 0. The flag
// keeps the box handlers from setting a new page size meanwhile.
void CPageSetupDlg::LoadControls()
{
  m_ldWork = m_ldOriginal;
  ClampPageDescriptor(Work());
  ShowAllFields();
  m_fillingCombo = true;
  m_paper->setCurrentIndex(Work().Word(LD::kPaperSize) - 1);
  m_orientation->setCurrentIndex(Work().Word(LD::kFormat) - 1);
  m_fillingCombo = false;
}

void CPageSetupDlg::ShowAllFields()
{
  for (int id : kFieldIds) SetValueField(id, Work().Word(FieldWord(id)));
}

// Rewrites only the fields whose value the clamp has changed. Refreshing all of them would replace
// the text under the user's cursor at each key press.
void CPageSetupDlg::Clamp()
{
  std::array<int16_t, 6> before{};
  for (int i = 0; i < 6; ++i) before[size_t(i)] = Work().Word(FieldWord(kFieldIds[i]));
  ClampPageValues(Work());
  for (int i = 0; i < 6; ++i)
    if (Work().Word(FieldWord(kFieldIds[i])) != before[size_t(i)])
      SetValueField(kFieldIds[i], Work().Word(FieldWord(kFieldIds[i])));
}

void CPageSetupDlg::UpdatePreview()
{
  LevelDescriptor d = Work();
  m_preview->SetLayout(QSize(d.Word(LD::kWidth), d.Word(LD::kHeight)),
                       QRect(d.Word(LD::kLeftMargin), d.Word(LD::kTopMargin), d.Word(LD::kRightMargin),
                             d.Word(LD::kBottomMargin)),
                       true);
}

// Width and height are open for custom paper only, so this has to follow any change of the paper
// word.
void CPageSetupDlg::EnableCustomSize()
{
  const bool custom = Work().Word(LD::kPaperSize) == page_units::kCustom;
  for (int i = 0; i < 2; ++i) {
    m_edits[size_t(i)]->setEnabled(custom);
    m_spins[size_t(i)]->setEnabled(custom);
  }
}

// Fills the controls once, at the first show. Until m_initialised is set, the text, paper and
// orientation handlers do nothing.
void CPageSetupDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  if (m_initialised)
    return;
  m_initialised = true;
  // A negative scope means that the caller has no choice to offer: the box is disabled and the
  // scope counts as 0.
  if (m_nScope < 0) {
    m_scope->setEnabled(false);
    m_nScope = 0;
  }
  m_scope->setCurrentIndex(std::clamp(m_nScope, 0, 2));
  LoadControls();
  UpdatePreview();
  EnableCustomSize();
}

// Brings the width between the margins back to the original page's, and returns 1 if it had to
// act. With width 2550 and wanted width 2250, a left margin of 250 gives right margin 50. A left
// margin of 400 would need -100, so right becomes 0 and left 300. Mode 2 reloads the original
// instead.
int CPageSetupDlg::FitWorkingWidth(int mode)
{
  if (!m_watch)
    return 0;
  // The comparison uses a clamped copy, because the working copy was clamped in the same way when
  // it was loaded.
  std::array<uint8_t, LevelDescriptor::kSize> clamped = m_ldOriginal;
  ClampPageDescriptor(LevelDescriptor(clamped.data()));
  const int wanted = WorkingPageWidth(LevelDescriptor(clamped.data()));
  LevelDescriptor d = Work();
  if (WorkingPageWidth(d) == wanted)
    return 0;
  if (mode == 2) {
    LoadControls();
    return 1;
  }
  const int width = d.Word(LD::kWidth);
  int left = d.Word(LD::kLeftMargin);
  int right = width - left - wanted;
  if (right < 0) {
    right = 0;
    left = width - wanted;
    if (left < 0) {
      left = 0;
      // Even without margins the page is too narrow. Mode 0 widens it to the wanted width, which
      // makes the paper custom; mode 1 keeps the page size, so the working width stays smaller and
      // accept will ask about it.
      if (mode == 0) {
        d.SetWord(LD::kWidth, int16_t(wanted));
        d.SetWord(LD::kPaperSize, page_units::kCustom);
        SetValueField(IDC_WIDTH, wanted);
        m_fillingCombo = true;
        m_paper->setCurrentIndex(page_units::kCustom - 1);
        m_fillingCombo = false;
      }
    }
  }
  d.SetWord(LD::kLeftMargin, int16_t(left));
  d.SetWord(LD::kRightMargin, int16_t(right));
  SetValueField(IDC_LEFT, left);
  SetValueField(IDC_RIGHT, right);
  return 1;
}

// Writes the position as text and reads the pixels back from that text, so that arrows and typing
// round alike: position 85 becomes "8.5" and then 2550 at 300 per inch. The flag stops OnEdited
// from handling the same change a second time.
void CPageSetupDlg::OnSpin(int id, int position)
{
  const int i = int(std::find(std::begin(kFieldIds), std::end(kFieldIds), id) - std::begin(kFieldIds));
  QSpinBox* spin = m_spins[size_t(i)];
  m_fillingEdit = true;
  m_edits[size_t(i)]->setText(QString::asprintf("%.1f", position * 0.1));
  m_fillingEdit = false;
  Work().SetWord(FieldWord(id), int16_t(ReadValueField(id)));
  Clamp();
  {
    // The spin box is set from the clamped word, which may differ from the position asked for.
    // Without the blocker this setValue could call OnSpin again.
    const QSignalBlocker block(spin);
    spin->setValue(int(ConvertUnits(Work().Word(FieldWord(id)), page_units::kPixels, page_units::kInches,
                                    Resolution()) * 10 + 0.5));
  }
  // The right margin follows the width and the left margin.
  if (id == IDC_WIDTH || id == IDC_LEFT)
    FitWorkingWidth(1);
  UpdatePreview();
}

// Runs at each change of the text, so the preview follows a half-typed number. Unlike OnSpin it
// does not refit the right margin; a changed working width is then left to the question at OK.
void CPageSetupDlg::OnEdited(int id)
{
  if (m_fillingEdit || !m_initialised)
    return;
  // The word has 16 bits. 200 inches at 300 per inch are 60000 pixels, which would wrap to -5536
  // without the clamp and are held at 32767 instead.
  Work().SetWord(FieldWord(id), int16_t(std::clamp(ReadValueField(id), -32768, 32767)));
  Clamp();
  const int i = int(std::find(std::begin(kFieldIds), std::end(kFieldIds), id) - std::begin(kFieldIds));
  {
    const QSignalBlocker block(m_spins[size_t(i)]);
    m_spins[size_t(i)]->setValue(int(ConvertUnits(Work().Word(FieldWord(id)), page_units::kPixels,
                                                  page_units::kInches, Resolution()) * 10 + 0.5));
  }
  UpdatePreview();
}

// A standard paper takes its size from the paper table. Custom paper keeps the present size as the
// starting point for editing.
void CPageSetupDlg::OnPaperChanged(int index)
{
  if (m_fillingCombo || !m_initialised || index < 0)
    return;
  const int paper = index + 1;
  Work().SetWord(LD::kPaperSize, int16_t(paper));
  if (paper < page_units::kCustom) {
    Work().SetWord(LD::kWidth, int16_t(GetPaperWidthPixels(paper, Resolution())));
    Work().SetWord(LD::kHeight, int16_t(GetPaperHeightPixels(paper, Resolution())));
  }
  ApplySizeChange();
  EnableCustomSize();
}

// After a new paper or orientation: the sides swapped as the orientation
// asks, the right margin following so that the staves keep their width.
void CPageSetupDlg::ApplySizeChange()
{
  ApplyPageOrientation(Work());
  // Both sides are shown here because Clamp refreshes only what it changes itself, and the new
  // size was set before it.
  SetValueField(IDC_WIDTH, Work().Word(LD::kWidth));
  SetValueField(IDC_HEIGHT, Work().Word(LD::kHeight));
  Clamp();
  FitWorkingWidth(1);
  UpdatePreview();
}

// The size change has to follow the new format word, since it reads the orientation from there.
void CPageSetupDlg::OnOrientationChanged(int index)
{
  if (m_fillingCombo || !m_initialised || index < 0)
    return;
  Work().SetWord(LD::kFormat, int16_t(index + 1));
  ApplySizeChange();
}

// Takes a point in page pixels and returns the margin lines near it. A line is caught within an
// eighth of the page width on either side, 318 pixels on a 2550 wide page. Left is tested before
// right and top before bottom, so the first one wins where zones overlap. One line of each
// direction may be set together, which lets a corner be dragged.
int CPageSetupDlg::HitTest(QPoint p) const
{
  LevelDescriptor d(const_cast<uint8_t*>(m_ldWork.data()));
  const int width = d.Word(LD::kWidth), height = d.Word(LD::kHeight);
  const int left = d.Word(LD::kLeftMargin), right = width - d.Word(LD::kRightMargin);
  const int top = d.Word(LD::kTopMargin), bottom = height - d.Word(LD::kBottomMargin);
  const int t = width >> 3;
  int hit = 0;
  const bool inY = p.y() >= top - t && p.y() < bottom + t;
  if (inY && p.x() >= left - t && p.x() < left + t)
    hit |= kHitLeft;
  else if (inY && p.x() >= right - t && p.x() < right + t)
    hit |= kHitRight;
  const bool inX = p.x() >= left - t && p.x() < right + t;
  if (inX && p.y() >= top - t && p.y() < top + t)
    hit |= kHitTop;
  else if (inX && p.y() >= bottom - t && p.y() < bottom + t)
    hit |= kHitBottom;
  return hit;
}

// Hovering sets the cursor, a left press on a line starts a drag, moves change the margins and a
// release ends it.
bool CPageSetupDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (watched != m_preview)
    return QDialog::eventFilter(watched, event);
  // Events other than mouse events have no position and go straight to the base class.
  auto* mouse = dynamic_cast<QMouseEvent*>(event);
  if (!mouse)
    return QDialog::eventFilter(watched, event);
  const QPoint page = m_preview->ClientToPage(mouse->position().toPoint());
  if (event->type() == QEvent::MouseMove && !m_dragging) {
    m_nDragHit = HitTest(page);
    const int h = m_nDragHit;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (h == kHitTop || h == kHitBottom)
      shape = Qt::SizeVerCursor;
    else if (h == kHitLeft || h == kHitRight)
      shape = Qt::SizeHorCursor;
    else if (h == (kHitLeft | kHitTop) || h == (kHitRight | kHitBottom))
      shape = Qt::SizeFDiagCursor;
    else if (h == (kHitTop | kHitRight) || h == (kHitLeft | kHitBottom))
      shape = Qt::SizeBDiagCursor;
    m_preview->setCursor(shape);
  } else if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    // The lines are picked at the press and stay fixed during the drag, so crossing another line
    // does not switch to it.
    m_nDragHit = HitTest(page);
    m_dragging = m_nDragHit != 0;
  } else if (event->type() == QEvent::MouseMove && m_dragging) {
    LevelDescriptor d = Work();
    // Right and bottom margins are measured from the far edge: the pointer at x 2400 on a 2550
    // wide page gives a right margin of 150.
    if (m_nDragHit & kHitTop)
      d.SetWord(LD::kTopMargin, int16_t(page.y()));
    else if (m_nDragHit & kHitBottom)
      d.SetWord(LD::kBottomMargin, int16_t(d.Word(LD::kHeight) - page.y()));
    if (m_nDragHit & kHitLeft)
      d.SetWord(LD::kLeftMargin, int16_t(page.x()));
    else if (m_nDragHit & kHitRight)
      d.SetWord(LD::kRightMargin, int16_t(d.Word(LD::kWidth) - page.x()));
    // The pointer may leave the page during a drag, so the values are clamped after each move.
    // Clamp() would not do here: it refreshes only what clamping alters and would miss the dragged
    // margin itself.
    ClampPageValues(d);
    ShowAllFields();
    UpdatePreview();
  } else if (event->type() == QEvent::MouseButtonRelease) {
    m_dragging = false;
    // Qt keeps sending events to the widget where the press began, so the release can lie outside
    // the preview; the drag cursor is then reset.
    if (!m_preview->rect().contains(mouse->position().toPoint())) {
      m_nDragHit = 0;
      m_preview->setCursor(Qt::ArrowCursor);
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Cancelling the question leaves the dialog open and the page as it is. kRearrange accepts the new
// width. The other actions adjust or restore the working copy and return as well, so the user sees
// the result and has to press OK again.
void CPageSetupDlg::accept()
{
  std::array<uint8_t, LevelDescriptor::kSize> clamped = m_ldOriginal;
  ClampPageDescriptor(LevelDescriptor(clamped.data()));
  if (m_watch && WorkingPageWidth(Work()) != WorkingPageWidth(LevelDescriptor(clamped.data()))) {
    CVerifyPageWidthDlg verify(0, this);
    if (verify.exec() != QDialog::Accepted)
      return;
    if (verify.m_nAction != CVerifyPageWidthDlg::kRearrange) {
      FitWorkingWidth(verify.m_nAction);
      UpdatePreview();
      EnableCustomSize();
      return;
    }
  }
  // The only place where the edits reach the caller's page and scope.
  m_ldOriginal = m_ldWork;
  m_nScope = m_scope->currentIndex();
  QDialog::accept();
}
