// SpinButtons: the up and down arrows beside a number edit (its buddy). An
// arrow steps the edit's number by one inside the range; the edit stays the
// control the dialog reads, so typing and the arrows meet in one place.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace kv {

class SpinButtons : public QWidget {
  Q_OBJECT
 public:
  SpinButtons(QLineEdit* buddy, QWidget* parent = nullptr);

  /// The numbers the arrows reach (min above max counts as min..min).
  void SetRange(int min, int max);
  int Minimum() const { return m_min; }
  int Maximum() const { return m_max; }
  /// The buddy's number moved by steps and held in the range; a text that
  /// is no number starts from the range's minimum.
  void StepBy(int steps);

 private:
  QLineEdit* m_buddy;
  QToolButton* m_up;
  QToolButton* m_down;
  int m_min = 0;
  int m_max = 0;
};

}  // namespace kv
