/*
 * Shows a picture whose rectangular spots act as buttons, and builds the modeless step-time keypad
 * from it. The mouse handlers keep the indexes of the hovered and the pressed spot, and paintEvent
 * draws its frames from that state alone. A release on the pressed spot emits its command, which
 * the keypad hands to TranslateAppCommand. Keys typed in the dialog or on its controls go to
 * TranslateAppKeys before anything else. Spots are only ever appended, so a kept index stays
 * valid.
 */
#include "app/hot_spot_dlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <initializer_list>

#include "app/floating_tool_window.h"
#include "platform/core/resources.h"
#include "platform/qt/dialog_exchange.h"

namespace {

constexpr uint32_t kKeypadCaption = 146;    // "Step Time Recording Keyboard"
constexpr uint32_t kKeypadCheckText = 145;  // "Do not display this window in the future"
constexpr QRgb kGrey = 0x808080;
constexpr QRgb kWhite = 0xFFFFFF;

struct KeypadSpot {
  HotSpot spot;
  const char* label;
};

// The keypad's spots in picture pixels, with the label drawn on each key.
// Enter plays the upper Right arrow and keypad + the lower one.
constexpr KeypadSpot kKeypadSpots[] = {
    {{150, 14, 199, 49, 310, 111, 0}, "/"},   {{200, 14, 249, 49, 311, 106, 0}, "*"},
    {{250, 14, 298, 49, 312, 109, 0}, "-"},   {{101, 50, 149, 99, 313, 103, 0}, "7"},
    {{150, 50, 199, 99, 314, 104, 0}, "8"},   {{200, 50, 249, 99, 315, 105, 0}, "9"},
    {{101, 101, 149, 149, 320, 100, 0}, "4"}, {{150, 101, 199, 149, 321, 101, 0}, "5"},
    {{200, 101, 249, 149, 322, 102, 0}, "6"}, {{101, 150, 149, 199, 317, 97, 0}, "1"},
    {{150, 150, 199, 199, 318, 98, 0}, "2"},  {{200, 150, 249, 199, 319, 99, 0}, "3"},
    {{101, 200, 199, 234, 316, 96, 0}, "0"},  {{200, 200, 249, 234, 323, 110, 0}, "."},
    {{8, 53, 37, 80, 324, 37, 0}, "<"},       {{58, 53, 87, 80, 325, 39, 0}, ">"},
    {{250, 126, 298, 234, 325, 13, 0}, "Ent"}, {{8, 152, 37, 179, 326, 37, 1}, "<<"},
    {{58, 152, 87, 179, 327, 39, 1}, ">>"},   {{250, 50, 298, 124, 327, 107, 0}, "+"},
};

QString Text(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

void CHotSpotStatic::SetBitmap(const QImage& picture)
{
  if (picture.isNull())
    return;
  m_bitmap = picture;
  updateGeometry();
  update();
}

// Nothing is repainted, because a spot shows only while it is hovered or pressed. Where two spots
// overlap, the one added first wins in HitTest.
void CHotSpotStatic::AddHotSpot(int left, int top, int right, int bottom, int command, int key, int flag)
{
  m_spots.push_back({left, top, right, bottom, command, key, flag});
}

int CHotSpotStatic::HitTest(int x, int y) const
{
  for (size_t i = 0; i < m_spots.size(); ++i) {
    const HotSpot& s = m_spots[i];
    // Right and bottom are excluded: the "7" key, 101 to 149, holds x from 101 to 148, and x = 149
    // falls in the gap before "8", which starts at 150.
    if (x >= s.left && x < s.right && y >= s.top && y < s.bottom)
      return int(i);
  }
  return -1;
}

// The index must be valid. QRect counts both corners as inside, so the result is one pixel wider
// and higher than the area HitTest accepts: 49 against 48 pixels for the width of "7".
QRect CHotSpotStatic::SpotRect(int index) const
{
  const HotSpot& s = m_spots[size_t(index)];
  return QRect(QPoint(s.left, s.top), QPoint(s.right, s.bottom));  // corners as given
}

void CHotSpotStatic::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint at = event->position().toPoint();
  const int hit = HitTest(at.x(), at.y());
  // A press beside the spots leaves m_pressed at -1, so the drag that follows cannot press one.
  if (hit >= 0 && hit != m_pressed) {
    m_pressed = hit;
    m_pressedInside = true;
    update();
  }
}

// Qt reports the second press of a quick pair as a double click. Handling it as a press lets fast
// repeated clicks each send their command.
void CHotSpotStatic::mouseDoubleClickEvent(QMouseEvent* event)
{
  mousePressEvent(event);
}

void CHotSpotStatic::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint at = event->position().toPoint();
  const int hit = HitTest(at.x(), at.y());
  // While the left button is down, m_hover stays frozen and only the pressed spot can change its
  // look, as the pointer leaves it or comes back.
  if (event->buttons() & Qt::LeftButton) {
    if (m_pressed < 0)
      return;
    const bool inside = hit == m_pressed;
    if (inside != m_pressedInside) {
      m_pressedInside = inside;
      update();
    }
    return;
  }
  if (hit != m_hover) {
    m_hover = hit;
    update();
  }
}

void CHotSpotStatic::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton)
    return;
  const QPoint at = event->position().toPoint();
  const int hit = HitTest(at.x(), at.y());
  const int pressed = m_pressed;
  // The drag did not update the hover, so it is worked out again here; a release outside the
  // control clears it.
  m_hover = rect().contains(at) ? hit : -1;
  if (pressed >= 0) {
    m_pressed = -1;
    m_pressedInside = false;
    update();
  }
  // The signal comes last, when the pressed state is already cleared, so a slot that hides the
  // window leaves no key held down.
  if (pressed >= 0 && hit == pressed)
    emit HotSpotClicked(m_spots[size_t(pressed)].command);
}

void CHotSpotStatic::leaveEvent(QEvent*)
{
  // Leaving the control takes the raised frame away.
  if (m_hover >= 0) {
    m_hover = -1;
    update();
  }
}

// Draws a frame two pixels thick, the first colour on the left and top, the second on the bottom
// and right. The second is drawn later and so owns the shared corners. White then grey looks
// raised, grey then white sunken.
void CHotSpotStatic::DrawFrame(QPainter& painter, const QRect& spot, const QColor& first, const QColor& second) const
{
  const int l = spot.left(), t = spot.top(), r = spot.right(), b = spot.bottom();
  painter.setPen(first);
  painter.drawPolyline(QPolygon({QPoint(l, b), QPoint(l, t), QPoint(r, t)}));
  painter.drawPolyline(QPolygon({QPoint(l + 1, b - 1), QPoint(l + 1, t + 1), QPoint(r - 1, t + 1)}));
  painter.setPen(second);
  painter.drawPolyline(QPolygon({QPoint(l, b), QPoint(r, b), QPoint(r, t)}));
  painter.drawPolyline(QPolygon({QPoint(l + 1, b - 1), QPoint(r - 1, b - 1), QPoint(r - 1, t + 1)}));
}

void CHotSpotStatic::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.drawImage(0, 0, m_bitmap);
  // A key is sunken only while the pointer is on it. Its picture is copied one pixel smaller each
  // way, so the shifted copy still ends at the spot's edge.
  int sunken = -1;
  if (m_pressed >= 0 && m_pressedInside) {
    sunken = m_pressed;
    const QRect spot = SpotRect(sunken);
    // The picture under the key moves one pixel right and down.
    painter.drawImage(QPoint(spot.left() + 1, spot.top() + 1), m_bitmap,
                      QRect(spot.topLeft(), QSize(spot.width() - 1, spot.height() - 1)));
    DrawFrame(painter, spot, QColor(kGrey), QColor(kWhite));
  }
  // When a held pointer slides off its key, sunken is -1 and a key that was hovered at the press
  // shows its raised frame again.
  if (m_hover >= 0 && m_hover != sunken)
    DrawFrame(painter, SpotRect(m_hover), QColor(kWhite), QColor(kGrey));
}

CHotSpotDlg::CHotSpotDlg(QWidget* parent) : QDialog(parent)
{
  setModal(false);
  m_hotSpots = new CHotSpotStatic(this);
  // Without tracking, Qt sends moves only while a button is down and no spot would light up on
  // hover.
  m_hotSpots->setMouseTracking(true);
  kv::SetControlId(m_hotSpots, IDC_HOTSPOT);
  m_check = new QCheckBox(this);
  kv::SetControlId(m_check, IDC_DONT_SHOW);
  m_close = new QPushButton(tr("&Close"), this);
  kv::SetControlId(m_close, 2);
  connect(m_close, &QPushButton::clicked, this, &CHotSpotDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_hotSpots, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  row->addWidget(m_check, 1);
  row->addWidget(m_close);
  layout->addLayout(row);
  // The window follows its layout's size, so the fixed size Setup gives the picture also sizes the
  // dialog.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  for (QWidget* control : std::initializer_list<QWidget*>{m_hotSpots, m_check, m_close})
    control->installEventFilter(this);
}

bool CHotSpotDlg::Setup(uint32_t captionId, uint32_t checkTextId, const QImage& picture, bool show)
{
  if (!kv::HasString(captionId) || !kv::HasString(checkTextId) || picture.isNull())
    return false;
  setWindowTitle(Text(captionId));
  m_check->setText(Text(checkTextId));
  m_hotSpots->SetBitmap(picture);
  // At exactly the picture's size, mouse positions are picture pixels and HitTest needs no
  // scaling.
  m_hotSpots->setFixedSize(picture.size());
  if (show)
    this->show();
  return true;
}

// QDialog::reject is not called, so the window is only hidden, no finished signal is sent, and the
// dialog can be shown again.
void CHotSpotDlg::reject()
{
  m_bDontShowAgain = m_check->isChecked() ? 1 : 0;
  hide();
}

void CHotSpotDlg::keyPressEvent(QKeyEvent* event)
{
  if (!TranslateAppKeys(event))
    QDialog::keyPressEvent(event);
}

void CHotSpotDlg::keyReleaseEvent(QKeyEvent* event)
{
  if (!TranslateAppKeys(event))
    QDialog::keyReleaseEvent(event);
}

// Returning true for a translated key keeps it from the control; for the others false lets the
// control act, as when Space toggles the check box.
bool CHotSpotDlg::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    return TranslateAppKeys(static_cast<QKeyEvent*>(event));
  return QDialog::eventFilter(watched, event);
}

// The picture and the spots come from the same table, so the drawn keys and the clickable areas
// agree. The window stays hidden until its opener shows it.
CStepKeypadDlg::CStepKeypadDlg(QWidget* parent) : CHotSpotDlg(parent)
{
  Setup(kKeypadCaption, kKeypadCheckText, Picture(), false);
  for (const KeypadSpot& k : kKeypadSpots)
    HotSpots()->AddHotSpot(k.spot.left, k.spot.top, k.spot.right, k.spot.bottom, k.spot.command, k.spot.key,
                           k.spot.flag);
  connect(HotSpots(), &CHotSpotStatic::HotSpotClicked, this, &CStepKeypadDlg::OnHotSpot);
}

QImage CStepKeypadDlg::Picture()
{
  QImage picture(300, 236, QImage::Format_RGB32);
  picture.fill(QColor(0xC0, 0xC0, 0xC0));
  QPainter painter(&picture);
  QFont font = painter.font();
  font.setPixelSize(14);
  font.setBold(true);
  painter.setFont(font);
  for (const KeypadSpot& k : kKeypadSpots) {
    const QRect key(QPoint(k.spot.left, k.spot.top), QPoint(k.spot.right - 1, k.spot.bottom - 1));
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.setBrush(QColor(0xE8, 0xE8, 0xE8));
    // The inset leaves room for DrawFrame: on "7" the frame takes columns 101, 102, 148 and 149,
    // while the key's outline runs from 103 to 146.
    painter.drawRect(key.adjusted(2, 2, -3, -3));
    painter.drawText(key, Qt::AlignCenter, QString::fromLatin1(k.label));
  }
  return picture;
}

// Two commands appear twice in the table, so its order matters: 325 gives 39 from ">" rather than
// 13 from "Ent", and 327 gives 39 from ">>" rather than 107 from "+".
int CStepKeypadDlg::KeyOfCommand(int command) const
{
  for (const HotSpot& spot : HotSpots()->Spots())
    if (spot.command == command)
      return spot.key;
  return 0;
}

void CStepKeypadDlg::OnHotSpot(int command)
{
  // Every command in the table lies in 310 to 327; the test stops others that a caller may add
  // through HotSpots().
  if (command >= kFirstCommand && command <= kLastCommand)
    TranslateAppCommand(command);
}
