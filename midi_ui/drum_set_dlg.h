// The Drum Set dialog: which General MIDI percussion key each of the 25
// positions of a drum staff plays. A picture of the staff stands in the
// middle with the 47 sound names (keys 35 to 81) in two columns beside it
// and a line from every position to the sound it plays. Dragging between a
// position and a name links them, the right button on a position removes
// its link, and Shift with the left button sounds what lies under the
// pointer.
//
// Byte i of a drum set is the key of staff step 120 + i (the bottom line
// is step 128, a step is half a line space); 0 is no sound.
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <vector>

using DrumSetKeys = std::array<uint8_t, 25>;

/// One label (a sound) or position of the drum map; rectangle and anchors
/// in client pixels, an anchor of (-1, -1) is absent.
struct DrumMapItem {
  QRect rect;
  int number = 0;  // a label's key; a position's assigned key, 0 for none
  int index = 0;
  int kind = 0;  // kLabel or kPosition
  QPoint first{-1, -1};
  QPoint second{-1, -1};

  static constexpr int kLabel = 0;
  static constexpr int kPosition = 1;
};

class CDrumMapCtrl : public QWidget {
  Q_OBJECT
 public:
  static constexpr QSize kClientSize{460, 400};
  static constexpr QSize kPictureSize{135, 376};
  static constexpr int kFirstKey = 35;
  static constexpr int kLastKey = 81;
  static constexpr int kRowHeight = 15;

  explicit CDrumMapCtrl(QWidget* parent = nullptr);

  /// Takes a drum set into the working copy (keys above 127 count as none).
  void SetUp(const DrumSetKeys& keys);
  DrumSetKeys GetDrumSet() const { return m_keys; }
  void SetDefaults(const DrumSetKeys& defaults);
  /// True when every position has a key.
  bool IsComplete() const;
  /// sound(key, on) plays or stops a key on the percussion channel.
  void SetSound(std::function<void(int key, bool on)> sound) { m_sound = std::move(sound); }

  const std::vector<DrumMapItem>& Labels() const { return m_labels; }
  const std::vector<DrumMapItem>& Positions() const { return m_positions; }
  /// The label item of a key, null for a key without one.
  const DrumMapItem* LabelOf(int key) const;
  QRect PictureRect() const { return m_picture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  const DrumMapItem* HitTest(QPoint point) const;
  bool IsHighlighted(const DrumMapItem& item) const;
  void Sound(QPoint point);
  void StopSound();
  void CancelDrag();

  QRect m_picture;
  std::vector<DrumMapItem> m_labels;
  std::vector<DrumMapItem> m_positions;
  std::map<int, size_t> m_labelOfKey;
  std::vector<QString> m_names;  // keys 35..81
  DrumSetKeys m_keys{};
  bool m_dragging = false;
  DrumMapItem m_source;
  DrumMapItem m_target;
  bool m_targetValid = false;
  int m_sounding = 0;
  std::function<void(int key, bool on)> m_sound;
};

class CDrumSetDlg : public QDialog {
  Q_OBJECT
 public:
  /// keys: the set to edit; defaults: what "&Default" restores.
  CDrumSetDlg(const DrumSetKeys& keys, const DrumSetKeys& defaults, QWidget* parent = nullptr);
  CDrumMapCtrl* map() const { return m_map; }
  DrumSetKeys GetDrumSet() const { return m_map->GetDrumSet(); }

  void accept() override;

 private:
  CDrumMapCtrl* m_map = nullptr;
  DrumSetKeys m_defaults;
};
