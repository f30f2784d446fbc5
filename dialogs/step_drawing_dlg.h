// CStepDrawingDlg, "Step Drawing": while a score is drawn object by object
// it names the object drawn last (its offset in the staff block and its
// tag) in its title. OK goes on to the next object; Cancel draws the rest
// without stopping.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

/// The title for an object: offset 44 and tag "clef" give "0044 - clef".
QString StepDrawingTitle(int offset, uint32_t tag);

class CStepDrawingDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 176 };

  /// tag: four characters, the first in the low byte.
  CStepDrawingDlg(int offset, uint32_t tag, QWidget* parent = nullptr);

  /// Names the next object drawn.
  void SetObject(int offset, uint32_t tag);

  int m_nOffset = 0;
  uint32_t m_nTag = 0;

 protected:
  void showEvent(QShowEvent* event) override;
};
