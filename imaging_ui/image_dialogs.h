// Small dialogs of the image windows: Rotate (angle and mode).
#pragma once

#include <QDialog>

class QDoubleSpinBox;
class QRadioButton;

/// "Rotate": an angle in degrees (default 45) and a mode, 0 clip or 1
/// expand (default).
class CRotateDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kAngleControl = 1152;
  static constexpr int kClipControl = 1056;
  static constexpr int kExpandControl = 1057;

  explicit CRotateDlg(QWidget* parent = nullptr);
  double m_dAngle = 45.0;
  int m_nMode = 1;

  int exec() override;
  void accept() override;

 private:
  QDoubleSpinBox* m_angle;
  QRadioButton* m_clip;
  QRadioButton* m_expand;
};
