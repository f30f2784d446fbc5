// The Recognition Options dialog: the options of a recognition job whose
// pages are already known (an open image document or a fresh scan), kept in
// the score document settings. OK ("Begin Recognition") and Cancel both
// store the options. The Begin Recognition dialog builds on it.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;

class CRecognitionOptionsDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kJoinVoices = 1042;
  static constexpr int kTriplets = 1043;
  static constexpr int kEndings = 1044;
  static constexpr int kTextRecognition = 1041;
  static constexpr int kVoiceLimit = 1136;
  static constexpr int kLanguage = 1137;

  explicit CRecognitionOptionsDlg(QWidget* parent = nullptr);

  void accept() override;
  void reject() override;

 protected:
  /// The option controls in their group, without the dialog's layout or
  /// buttons (a dialog built on this one lays them out).
  CRecognitionOptionsDlg(QWidget* parent, bool withLayout);
  void LoadOptions();
  void SaveOptions();
  /// The language controls follow the Text Recognition box.
  void UpdateTextControls();

  QGroupBox* m_options;
  QLabel* m_languageLabel;

 private:

  QCheckBox* m_triplets;
  QCheckBox* m_endings;
  QCheckBox* m_joinVoices;
  QCheckBox* m_text;
  QComboBox* m_voices;
  QComboBox* m_language;
};
