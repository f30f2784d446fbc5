// Bitmap dialogs with hot spots: CHotSpotStatic shows a picture whose
// rectangular spots light up under the mouse, press like buttons and report
// a click with the spot's command; CHotSpotDlg is a modeless window sized to
// its picture with a Close button and a check box; CStepKeypadDlg is the
// step-time keypad built from them. Spot rectangles are picture pixels,
// right and bottom excluded.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QPushButton>
#include <QWidget>
#include <vector>

struct HotSpot {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t command = 0;  // sent on a click
  int32_t key = 0;      // virtual-key code of the key shown there
  int32_t flag = 0;
};

class CHotSpotStatic : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;

  /// The picture; a null image changes nothing.
  void SetBitmap(const QImage& picture);
  void AddHotSpot(int left, int top, int right, int bottom, int command, int key, int flag);
  /// The first spot that holds the point; -1 for none.
  int HitTest(int x, int y) const;

  const std::vector<HotSpot>& Spots() const { return m_spots; }
  int PressedIndex() const { return m_pressed; }
  int HoverIndex() const { return m_hover; }
  bool PressedInside() const { return m_pressedInside; }
  QSize sizeHint() const override { return m_bitmap.size(); }

 signals:
  /// A press and release on one spot.
  void HotSpotClicked(int command);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRect SpotRect(int index) const;
  void DrawFrame(QPainter& painter, const QRect& spot, const QColor& first, const QColor& second) const;

  std::vector<HotSpot> m_spots;
  QImage m_bitmap;
  bool m_pressedInside = false;
  int m_pressed = -1;
  int m_hover = -1;
};

class CHotSpotDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 20782, IDC_HOTSPOT = 1088, IDC_DONT_SHOW = 1040 };

  explicit CHotSpotDlg(QWidget* parent = nullptr);

  /// Caption and check-box text (string ids) and the picture; nothing is
  /// set up when a string or the picture is missing. Shown when show.
  bool Setup(uint32_t captionId, uint32_t checkTextId, const QImage& picture, bool show);
  CHotSpotStatic* HotSpots() const { return m_hotSpots; }
  QCheckBox* DontShowBox() const { return m_check; }

  /// The state of "do not display" after the last exchange.
  int m_bDontShowAgain = 0;

 public slots:
  /// Close: keeps the check box's state and hides the window.
  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  /// Keys typed on the controls go to the application's key translation
  /// before the controls see them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CHotSpotStatic* m_hotSpots;
  QCheckBox* m_check;
  QPushButton* m_close;
};

class CStepKeypadDlg : public CHotSpotDlg {
  Q_OBJECT
 public:
  static constexpr int kFirstCommand = 310;
  static constexpr int kLastCommand = 327;

  explicit CStepKeypadDlg(QWidget* parent = nullptr);

  /// The keypad's picture: 300 x 236 pixels with the keys of its spots.
  static QImage Picture();
  /// The key (virtual-key code) first shown with a step command; 0 for none.
  int KeyOfCommand(int command) const;

 private:
  void OnHotSpot(int command);
};
