/*
 * Draws and edits a 25-position drum staff, with sound labels on both sides and lines showing
 * which key a position plays. Setup builds the item geometry that painting, hit testing and
 * dragging all share, so it has to run before the map is of use; the dialog does this at the end
 * of its constructor. A press copies the item under the pointer as the drag source, moves look for
 * a target of the other kind, and the release stores the link. Assignments are held twice, in the
 * position items for drawing and in the key array for the result, so edits write both.
 */
#include "midi_ui/drum_set_dlg.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "midi/name_sets.h"
#include "platform/core/questions.h"

namespace {

// Has to match the length of DrumSetKeys, because a position's index is also used to index the key
// array.
constexpr int kPositions = 25;
constexpr int kGeneralMidiDrums = 7;
const QColor kHighlight(0, 0, 255);

// Among the anchor pairs of a and b, the one nearest across; false when
// neither has a pair of anchors that both exist.
bool NearestAnchors(const DrumMapItem& a, const DrumMapItem& b, QPoint& from, QPoint& to)
{
  bool found = false;
  int best = 0;
  for (const QPoint& pa : {a.first, a.second})
    for (const QPoint& pb : {b.first, b.second}) {
      // Labels set only their first anchor, so their second stays at (-1, -1) and is passed over
      // here.
      if (pa.x() < 0 || pa.y() < 0 || pb.x() < 0 || pb.y() < 0)
        continue;
      // Only the horizontal distance counts. Position 8 has anchors at x 168 and 291: a right-hand
      // label at 358 is 67 from the second, so the line leaves on the right, while a left-hand
      // label at 102 is 66 from the first.
      const int distance = std::abs(pa.x() - pb.x());
      if (!found || distance < best) {
        found = true;
        best = distance;
        from = pa;
        to = pb;
      }
    }
  return found;
}

}  // namespace

CDrumMapCtrl::CDrumMapCtrl(QWidget* parent) : QWidget(parent)
{
  setFixedSize(kClientSize);
  setFocusPolicy(Qt::ClickFocus);
  setMouseTracking(true);
  // Centres the picture: (460 - 135) / 2 puts its left edge at 162 and (400 - 376) / 2 its top at
  // 12.
  m_picture = QRect(QPoint((kClientSize.width() - kPictureSize.width()) / 2,
                           (kClientSize.height() - kPictureSize.height()) / 2),
                    kPictureSize);
}

void CDrumMapCtrl::SetUp(const DrumSetKeys& keys)
{
  // Emptied first so that a repeated call does not append a second set of items; item indices must
  // equal vector indices.
  m_labels.clear();
  m_positions.clear();
  m_labelOfKey.clear();
  m_names.clear();
  for (int key = kFirstKey; key <= kLastKey; ++key)
    m_names.push_back(QString::fromStdString(GetDrumName(key, kGeneralMidiDrums)));
  const int pl = m_picture.left(), pr = m_picture.right() + 1, pb = m_picture.bottom() + 1;
  // Keys 35..59 up the right side, 60..81 up the left.
  for (int key = kFirstKey; key <= kLastKey; ++key) {
    DrumMapItem item;
    item.kind = DrumMapItem::kLabel;
    item.number = key;
    item.index = int(m_labels.size());
    if (key < 60) {
      // Rows count upwards from the picture's bottom edge at 388: key 35 has its top at 373 and
      // key 59 at 373 - 24 * 15 = 13.
      const int top = pb - kRowHeight - (key - kFirstKey) * kRowHeight;
      item.rect = QRect(QPoint(358, top), QPoint(458, top + kRowHeight - 3));
      item.first = QPoint(358, item.rect.center().y());
    } else {
      const int top = 351 - (key - 60) * kRowHeight;
      item.rect = QRect(QPoint(2, top), QPoint(102, top + kRowHeight - 2));
      item.first = QPoint(102, item.rect.center().y());
    }
    // Stores an index rather than a pointer, since the vector may still reallocate while it grows.
    m_labelOfKey[key] = m_labels.size();
    m_labels.push_back(item);
  }
  for (int i = 0; i < kPositions; ++i) {
    DrumMapItem item;
    item.kind = DrumMapItem::kPosition;
    item.index = i;
    // Positions 8 to 16 start 40 pixels further left than the others, matching the longer staff
    // lines that are painted there.
    const int x0 = (i >= 8 && i <= 16) ? pl + 6 : pl + 46;
    const int top = pb - kRowHeight - i * kRowHeight;
    item.rect = QRect(QPoint(x0, top), QPoint(pr - 6, top + kRowHeight - 1));
    item.first = QPoint(x0, item.rect.center().y());
    item.second = QPoint(pr - 6, item.rect.center().y());
    m_positions.push_back(item);
  }
  // A key from 1 to 127 without a label is kept as it is: it counts as assigned, but no line is
  // drawn for it.
  for (size_t i = 0; i < m_keys.size(); ++i) m_keys[i] = keys[i] <= 127 ? keys[i] : 0;
  for (DrumMapItem& position : m_positions) position.number = m_keys[size_t(position.index)];
  m_dragging = false;
  m_targetValid = false;
  update();
}

void CDrumMapCtrl::SetDefaults(const DrumSetKeys& defaults)
{
  m_keys = defaults;
  for (DrumMapItem& position : m_positions) position.number = m_keys[size_t(position.index)];
  update();
}

bool CDrumMapCtrl::IsComplete() const
{
  return std::none_of(m_positions.begin(), m_positions.end(), [](const DrumMapItem& p) { return p.number == 0; });
}

const DrumMapItem* CDrumMapCtrl::LabelOf(int key) const
{
  const auto at = m_labelOfKey.find(key);
  return at == m_labelOfKey.end() ? nullptr : &m_labels[at->second];
}

// Returns null in the gaps between labels and outside all items. The pointer refers into the item
// vectors, so it must not be held across a new setup.
const DrumMapItem* CDrumMapCtrl::HitTest(QPoint point) const
{
  for (auto it = m_labels.rbegin(); it != m_labels.rend(); ++it)
    if (it->rect.contains(point))
      return &*it;
  for (auto it = m_positions.rbegin(); it != m_positions.rend(); ++it)
    if (it->rect.contains(point))
      return &*it;
  return nullptr;
}

bool CDrumMapCtrl::IsHighlighted(const DrumMapItem& item) const
{
  if (!m_dragging)
    return false;
  // Kind and index are compared together because labels and positions both number from 0.
  const auto same = [&item](const DrumMapItem& other) { return other.kind == item.kind && other.index == item.index; };
  return same(m_source) || (m_targetValid && same(m_target));
}

void CDrumMapCtrl::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  // The drum staff: five lines over positions 8..16, ledger lines beyond.
  painter.setPen(QPen(Qt::black, 1));
  for (const DrumMapItem& position : m_positions) {
    // Lines fall on even indices and the odd ones are the spaces between, so 8, 10, 12, 14 and 16
    // give the five staff lines.
    if (position.index % 2)
      continue;
    const int y = position.rect.center().y();
    const bool onStaff = position.index >= 8 && position.index <= 16;
    const int left = onStaff ? m_picture.left() + 6 : m_picture.left() + 46;
    painter.setPen(QPen(onStaff ? Qt::black : Qt::gray, onStaff ? 2 : 1));
    painter.drawLine(left, y, onStaff ? m_picture.right() - 6 : left + 30, y);
  }
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(12);
  painter.setFont(font);
  for (const DrumMapItem& label : m_labels) {
    painter.setPen(IsHighlighted(label) ? kHighlight : QColor(Qt::black));
    const bool anchorLeft = label.first.x() < label.rect.center().x();
    const QString& name = m_names[size_t(label.number - kFirstKey)];
    painter.drawText(label.rect, Qt::AlignVCenter | (anchorLeft ? Qt::AlignLeft : Qt::AlignRight) | Qt::TextDontClip,
                     name);
  }
  for (const DrumMapItem& position : m_positions) {
    if (IsHighlighted(position)) {
      painter.setPen(kHighlight);
      painter.drawRect(position.rect);
    }
    const DrumMapItem* label = position.number ? LabelOf(position.number) : nullptr;
    // When both ends of an existing link are also the ends of the drag, its black line is left
    // out; the highlighted drag line below takes its place.
    if (!label || (IsHighlighted(position) && IsHighlighted(*label)))
      continue;
    QPoint from, to;
    if (NearestAnchors(position, *label, from, to)) {
      painter.setPen(Qt::black);
      painter.drawLine(from, to);
    }
  }
  if (m_dragging && m_targetValid) {
    QPoint from, to;
    if (NearestAnchors(m_source, m_target, from, to)) {
      painter.setPen(kHighlight);
      painter.drawLine(from, to);
    }
  }
}

void CDrumMapCtrl::mousePressEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    // During a drag the right button only cancels it, and no link is deleted by that press.
    if (m_dragging) {
      CancelDrag();
      return;
    }
    const DrumMapItem* item = HitTest(point);
    if (item && item->kind == DrumMapItem::kPosition) {
      m_positions[size_t(item->index)].number = 0;
      m_keys[size_t(item->index)] = 0;
      update();
    }
    return;
  }
  if (event->button() != Qt::LeftButton)
    return;
  // Holding the focus is what lets a later loss of focus end the drag and silence the key.
  setFocus();
  if (event->modifiers() & Qt::ShiftModifier)
    Sound(point);
  if (m_dragging)
    CancelDrag();
  if (const DrumMapItem* item = HitTest(point)) {
    // A copy of the item. On release only a position's index and a label's number are read, so a
    // position's copied key may be out of date by then.
    m_source = *item;
    m_targetValid = false;
    m_dragging = true;
    update();
  }
}

void CDrumMapCtrl::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  if ((event->buttons() & Qt::LeftButton) && (event->modifiers() & Qt::ShiftModifier))
    Sound(point);
  if (!m_dragging)
    return;
  const DrumMapItem* item = HitTest(point);
  // A link joins a label and a position, so an item of the source's own kind is no target.
  const bool valid = item && item->kind != m_source.kind;
  // Repaints only when the target changes. Comparing the index is enough, as two valid targets of
  // one drag share the same kind.
  if (valid != m_targetValid || (valid && item->index != m_target.index)) {
    m_targetValid = valid;
    if (valid)
      m_target = *item;
    update();
  }
}

void CDrumMapCtrl::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton)
    return;
  if (m_dragging && m_targetValid) {
    // The drag may have started at either end, so the two roles are sorted out by kind. Other
    // positions are not checked, so one sound can serve several of them.
    const DrumMapItem& position = m_source.kind == DrumMapItem::kPosition ? m_source : m_target;
    const DrumMapItem& label = m_source.kind == DrumMapItem::kLabel ? m_source : m_target;
    m_positions[size_t(position.index)].number = label.number;
    m_keys[size_t(position.index)] = uint8_t(label.number);
  }
  m_dragging = false;
  m_targetValid = false;
  StopSound();
  update();
}

void CDrumMapCtrl::focusOutEvent(QFocusEvent* event)
{
  CancelDrag();
  StopSound();
  QWidget::focusOutEvent(event);
}

void CDrumMapCtrl::CancelDrag()
{
  m_dragging = false;
  m_targetValid = false;
  update();
}

void CDrumMapCtrl::Sound(QPoint point)
{
  const DrumMapItem* item = HitTest(point);
  if (!item) {
    StopSound();
    return;
  }
  // Moves inside one item, or between items with the same key, do not strike the key again.
  if (item->number == m_sounding)
    return;
  // The previous key rings on, as a struck drum does.
  m_sounding = item->number;
  if (m_sound && m_sounding)
    m_sound(m_sounding, true);
}

void CDrumMapCtrl::StopSound()
{
  if (m_sound && m_sounding)
    m_sound(m_sounding, false);
  // Cleared so that a second stop sends nothing and the same key can be struck again.
  m_sounding = 0;
}

CDrumSetDlg::CDrumSetDlg(const DrumSetKeys& keys, const DrumSetKeys& defaults, QWidget* parent)
    : QDialog(parent), m_defaults(defaults)
{
  setWindowTitle(QStringLiteral("Drum Set"));
  auto* layout = new QVBoxLayout(this);
  m_map = new CDrumMapCtrl(this);
  m_map->setObjectName(QStringLiteral("drumMap"));
  layout->addWidget(m_map);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
  auto* reset = new QPushButton(QStringLiteral("&Default"), this);
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setDefault(true);
  for (QPushButton* button : {cancel, reset, ok}) {
    buttons->addStretch();
    buttons->addWidget(button);
  }
  buttons->addStretch();
  layout->addLayout(buttons);
  auto* hint = new QLabel(
      QStringLiteral("Drag & drop to reconnect. Right click on the linestaff to delete link. Shift+click to sound."),
      this);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(reset, &QPushButton::clicked, this, [this] { m_map->SetDefaults(m_defaults); });
  // The override of accept runs through this connection because the function is virtual, so the
  // completeness question is asked first.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  m_map->SetUp(keys);
}

void CDrumSetDlg::accept()
{
  // A complete set closes without a question. For an incomplete one, any answer but Yes returns
  // early and leaves the dialog open with its edits intact.
  if (!m_map->IsComplete() &&
      kv::ShowMessage("Drum set is not completed.\nDo you want to finish assignment anyway?", {},
                      kv::MessageIcon::Question, kv::MessageButtons::YesNo) != kv::MessageAnswer::Yes)
    return;
  QDialog::accept();
}
