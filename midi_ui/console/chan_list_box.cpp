/*
 * Shows the channel entries of one track as rows that hold nothing but a number, and paints those
 * rows itself. A delegate passes sizing and painting back to the list, which reads the colour of
 * an entry from the document at the moment it is drawn. The constructor fixes the height, fills
 * the list and picks a first row; FillItems can run again when the entries of the track change.
 * The document is held by reference, so it must outlive the list.
 */
#include "midi_ui/console/chan_list_box.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "midi/console_control.h"
#include "midi/midi_doc.h"
#include "midi/midi_song.h"
#include "midi/midi_track.h"

namespace {

constexpr int kValueRole = Qt::UserRole;
constexpr int kVisibleItems = 18;

class ChanItemDelegate : public QStyledItemDelegate {
 public:
  explicit ChanItemDelegate(CChanListBox* list) : QStyledItemDelegate(list), m_list(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
  {
    // DrawItem changes the font, pen and brush of a painter shared by the whole view; without the
    // save and restore these would carry over into whatever is painted next.
    painter->save();
    m_list->DrawItem(*painter, option.rect, index.data(kValueRole).toInt(),
                     (option.state & QStyle::State_Selected) != 0);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_list->MeasureItem(); }

 private:
  CChanListBox* m_list;
};

}  // namespace

CChanListBox::CChanListBox(CMidDoc& doc, int track, int itemHeight, QWidget* parent, bool ownFont,
                           const ChanListOwner* owner)
    : QListWidget(parent), m_doc(doc), m_owner(owner), m_track(track), m_ownFont(ownFont)
{
  setObjectName(QStringLiteral("CChanListBox"));
  setItemDelegate(new ChanItemDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setCursor(Qt::ArrowCursor);
  if (parent)
    setFont(parent->font());
  // An itemHeight of 17 gives rows of 12 pixels and a list of 18 * 12 = 216 pixels plus its frame.
  // Heights of 5 or less are held at one pixel per row.
  const int rowHeight = std::max(1, itemHeight - 5);
  setFixedHeight(rowHeight * kVisibleItems + 2 * frameWidth());
  FillItems(1);
  // Values start at 1 here, so row 1 is the second entry. A track with fewer than two entries gets
  // no selection from this line.
  if (count() > 1)
    setCurrentRow(1);
}

int CChanListBox::TrackCount() const
{
  return m_doc.m_song.LastTrack() + 1;
}

void CChanListBox::FillItems(int first)
{
  // The lowered number is stored: track 9 in a song of four tracks becomes 3, and stays 3 if the
  // song grows later. Negative numbers pass through unchanged.
  if (m_track >= 0)
    m_track = std::min(m_track, std::max(TrackCount() - 1, 0));
  const CMidiTrack* track = m_doc.m_song.GetTrack(m_track);
  const int entries =
      track ? track->GetStaffCount(m_doc.GetChannelMode(), m_doc.GetChannelCount(), m_doc.m_pScore != nullptr) : 0;
  setUpdatesEnabled(false);
  clear();
  // A missing track has 0 entries, so starting at 1 leaves the list empty, while starting at 0
  // still adds the one row of the picture.
  for (int v = first; v <= entries; ++v) {
    auto* item = new QListWidgetItem(this);
    item->setData(kValueRole, v);
  }
  setUpdatesEnabled(true);
}

QSize CChanListBox::MeasureItem() const
{
  if (!m_owner || m_owner->DefaultItemSizes())
    return {64, 12};
  return {m_owner->ItemWidth(), m_owner->ItemHeight() * 3 / 4};
}

void CChanListBox::DrawItem(QPainter& painter, const QRect& rect, int value, bool selected) const
{
  painter.fillRect(rect, selected ? QColor(0, 0, 255) : QColor(Qt::white));
  if (value == 0) {
    if (m_picture.isNull())
      return;
    const int side = std::max(rect.height() - 2, 0);
    const QRect square(rect.left() + (rect.width() - side) / 2, rect.top() + 1, side, side);
    QImage picture = m_picture.scaled(side, side).toImage();
    if (selected)
      picture.invertPixels();
    painter.drawImage(square, picture);
    return;
  }
  // The colour the entry's strip shows (its instrument's in part-colour mode).
  const uint32_t bgr = console::StripColour(m_doc, console::StripRef{m_track, value - 1});
  // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128 and blue 255.
  const QColor swatch(int(bgr & 0xFF), int(bgr >> 8 & 0xFF), int(bgr >> 16 & 0xFF));
  QFont face = font();
  if (m_owner && !m_ownFont) {
    face = QFont(QStringLiteral("Arial"));
    face.setWeight(QFont::Light);
    face.setPixelSize(std::max(1, std::min(rect.height(), rect.width())));
  }
  painter.setFont(face);
  const int charWidth = std::max(1, QFontMetrics(face).averageCharWidth());
  painter.setPen(selected ? Qt::white : Qt::black);
  QRect textBox = rect;
  if (rect.width() >= 3 * charWidth)
    textBox.setWidth(3 * charWidth);
  painter.drawText(textBox, Qt::AlignRight | Qt::AlignVCenter, QString::asprintf("%2u", unsigned(value)));
  // The row is laid out in average character widths: at 6 pixels each, the number ends at 18 and
  // the swatch starts at 24 and is 12 wide.
  if (rect.width() >= 4 * charWidth) {
    const QRect box(rect.left() + 4 * charWidth, rect.top() + 2, 2 * charWidth, rect.height() - 4);
    painter.setPen(Qt::black);
    painter.setBrush(swatch);
    // A one pixel pen draws the right and bottom lines just outside the rectangle, so it is made
    // one pixel smaller.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  }
}
