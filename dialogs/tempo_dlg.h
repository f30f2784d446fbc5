// CTempoDlg, "Tempo": one metronome marking, a beat unit (eighth, quarter,
// dotted quarter or half) and 20..300 beats a minute in that unit, with a
// slider, an edit with spin buttons, a visibility box and a preview drawn
// in the music font. It works on a detached tempo mark it owns: callers put
// the values in before exec() and read them after OK.
#pragma once

#include <QDialog>
#include <QWidget>

#include "score/object_kinds.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSlider;
class QSpinBox;

/// The preview: the tempo mark drawn in a colour, button face without one.
class CTempoPreview : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void SetObject(CTemkObj* mark, QColor colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CTemkObj* m_mark = nullptr;
  QColor m_colour;
};

class CTempoDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 171,
    IDC_VISIBLE = 1040,
    IDC_PREVIEW = 1088,
    IDC_BEAT = 1136,
    IDC_TEMPO = 1152,
    IDC_TEMPO_SPIN = 1168,
    IDC_SLIDER = 1169,
  };
  static constexpr int kMinBpm = 20;
  static constexpr int kMaxBpm = 300;
  // Beat-unit codes: 3 half, 4 quarter, 5 eighth; 0x100 adds a dot.
  static constexpr int kBeatCodes[4] = {5, 4, 260, 3};

  explicit CTempoDlg(QWidget* parent = nullptr);

  /// Beat-unit code and beats a minute in it.
  int BeatCode() const;
  int Bpm() const;

  CTemkObj m_tempoMark;
  // 1 shown, 0 hidden, -1 not applicable (the box shown ticked and disabled).
  int m_nVisibility = 1;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  /// Loading: from the tempo mark into the controls; saving the other way.
  bool Exchange(bool save);
  void RefreshPreview();
  void OnTempoEdited();
  void OnBeatChanged(int index);

  CTempoPreview* m_preview = nullptr;
  QSlider* m_slider = nullptr;
  QSpinBox* m_spin = nullptr;
  QLineEdit* m_edit = nullptr;
  QComboBox* m_beat = nullptr;
  QCheckBox* m_visible = nullptr;
  bool m_controlsPresent = false;
  bool m_filling = false;
};
