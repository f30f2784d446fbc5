// The label controls shared by the Guitar Chord dialog and the edit sheet's
// Label page: root with sharp and flat, bass with sharp and flat,
// tonality, extension and augmentation, the label preview and the long
// minor form box. They act on a 72-byte "guch" record and display flags
// that their owner keeps.
#pragma once

#include <cstdint>

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CGuchLabelControls : public QWidget {
  Q_OBJECT
 public:
  enum : int {
    IDC_ROOT = 1136,
    IDC_ROOT_SHARP = 1040,
    IDC_ROOT_FLAT = 1041,
    IDC_BASS = 1137,
    IDC_BASS_SHARP = 1042,
    IDC_BASS_FLAT = 1043,
    IDC_TONALITY = 1138,
    IDC_EXTENSION = 1139,
    IDC_AUGMENTATION = 1140,
    IDC_LABEL_PREVIEW = 1152,
    IDC_LONG_MINOR = 1044,
  };

  explicit CGuchLabelControls(QWidget* parent = nullptr);

  void Bind(uint8_t* guch, int* displayFlags);
  /// Fills the controls from the chord.
  void Fill();
  /// Reads the controls into the chord's label; true when it changed.
  bool Read();
  void RefreshTonalityList();
  void UpdatePreview();

 signals:
  /// The user changed the label (already read into the chord).
  void LabelChanged();

 private:
  void OnControlChanged(QWidget* source);

  uint8_t* m_guch = nullptr;
  int* m_flags = nullptr;
  bool m_filling = false;
  QComboBox* m_root = nullptr;
  QCheckBox* m_rootSharp = nullptr;
  QCheckBox* m_rootFlat = nullptr;
  QComboBox* m_bass = nullptr;
  QCheckBox* m_bassSharp = nullptr;
  QCheckBox* m_bassFlat = nullptr;
  QComboBox* m_tonality = nullptr;
  QComboBox* m_extension = nullptr;
  QComboBox* m_augmentation = nullptr;
  QLineEdit* m_preview = nullptr;
  QCheckBox* m_longMinor = nullptr;
};
