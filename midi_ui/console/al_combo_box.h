// The consoles' drop-down list. Its pop-up list opens over the control like
// a pop-up menu: at most nine rows, scrolled so that the current item is in
// the middle and placed so that the current item lies where the control's
// text was, kept inside the screen's work area. Hovering only highlights;
// a click chooses and Escape closes with the choice unchanged. The wheel
// is left to the parent, so that wheeling over a strip scrolls the strip
// panel instead of changing its instrument.
#pragma once

#include <QComboBox>

class CALComboBox : public QComboBox {
  Q_OBJECT
 public:
  static constexpr int kVisibleRows = 9;

  explicit CALComboBox(QWidget* parent = nullptr);

  void showPopup() override;

 protected:
  void wheelEvent(QWheelEvent* event) override;
};
