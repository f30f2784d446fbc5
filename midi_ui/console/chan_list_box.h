// A list of one MIDI track's channel entries as numbered colour swatches,
// in the colours the track strips' voice labels show. Item value v >= 1 is
// entry v - 1; value 0 shows the list's picture. No window of the program
// creates one yet.
#pragma once

#include <QListWidget>
#include <QPixmap>

class CMidDoc;

/// Supplies item sizes to a channel list box.
class ChanListOwner {
 public:
  virtual ~ChanListOwner() = default;
  virtual bool DefaultItemSizes() const = 0;
  virtual int ItemWidth() const = 0;
  virtual int ItemHeight() const = 0;
};

class CChanListBox : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kControlId = 20876;

  /// itemHeight: the height of one item's rectangle; track: a slot of the
  /// song (negative: an extra track). ownFont draws with the list's font.
  CChanListBox(CMidDoc& doc, int track, int itemHeight, QWidget* parent = nullptr, bool ownFont = false,
               const ChanListOwner* owner = nullptr);

  /// Items first..n, n being the track's entry count; a track beyond the
  /// song's last is lowered to the last.
  void FillItems(int first = 1);
  int Track() const { return m_track; }
  void SetItemPicture(const QPixmap& picture) { m_picture = picture; }

  /// The size of one item: 64 x 12 without an owner or when it asks for
  /// default sizes, else the owner's width and three quarters of its height.
  QSize MeasureItem() const;
  /// Draws the item of value v into rect.
  void DrawItem(QPainter& painter, const QRect& rect, int value, bool selected) const;

 private:
  int TrackCount() const;

  CMidDoc& m_doc;
  const ChanListOwner* m_owner;
  int m_track;
  bool m_ownFont;
  QPixmap m_picture;
};
