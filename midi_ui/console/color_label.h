// A numbered label on a colour (a strip's voice colour): the text is
// " 1" for number 0, nothing for a negative number, in white or black,
// whichever reads better on the colour, in a light face two thirds of the
// label's height. A click is reported.
#pragma once

#include <QColor>
#include <QLabel>

class CColorLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CColorLabel(QWidget* parent = nullptr);

  void SetNumber(int number);
  void SetColor(const QColor& color);
  QColor Color() const { return m_color; }
  /// White on dark colours, black on light ones: R + 2G + B at most 384 is dark.
  static QColor TextColorFor(const QColor& color);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QColor m_color{Qt::white};
};
