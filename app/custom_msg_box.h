// The program's own message box: icon, text, one to three buttons with
// standard or caller labels and an optional check box under the text, laid
// out from the measured text. Once-only warnings sit on it: ticking "Do not
// display this dialog box in the future" turns the warning off until Reset
// Warnings.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <string_view>

class QCheckBox;
class QLabel;
class QPushButton;

// Results, as the system's message box gives them.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbort = 3;
constexpr int kIdRetry = 4;
constexpr int kIdIgnore = 5;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Type: low four bits the button layout, next four the icon.
constexpr uint32_t kLayoutOk = 0;
constexpr uint32_t kLayoutOkCancel = 1;
constexpr uint32_t kLayoutAbortRetryIgnore = 2;
constexpr uint32_t kLayoutYesNoCancel = 3;
constexpr uint32_t kLayoutYesNo = 4;
constexpr uint32_t kLayoutRetryCancel = 5;
constexpr uint32_t kIconStop = 0x10;
constexpr uint32_t kIconQuestion = 0x20;
constexpr uint32_t kIconExclamation = 0x30;
constexpr uint32_t kIconInformation = 0x40;

class CCustomMsgBox : public QDialog {
  Q_OBJECT
 public:
  // Control ids.
  static constexpr int kIconControl = 1088;
  static constexpr int kTextControl = 1089;
  static constexpr int kCheckControl = 1040;
  static constexpr int kFirstButton = 1;
  static constexpr int kSecondButton = 2;
  static constexpr int kThirdButton = 1024;

  explicit CCustomMsgBox(QWidget* parent = nullptr);
  ~CCustomMsgBox() override;

  /// Prepares the box; labels empty means the layout's standard labels.
  void Prepare(const QString& caption, const QString& text, const QString& checkText, uint32_t type,
               bool showCheck, int checkState, const std::array<QString, 3>& labels = {});
  /// Runs the box: the result of the button pressed, -1 when not prepared.
  int exec() override;
  int CheckState() const { return m_checkState; }

  /// No check box, Yes/No layout with two caller labels: 6 for the first
  /// button, 7 for the second.
  static int ShowById(uint32_t captionId, const QString& text, uint32_t firstLabelId, uint32_t secondLabelId);

  QPushButton* Button(int index) const { return m_buttons[size_t(index)]; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void LayOut();
  void Finish(int buttonIndex);
  int ResultOf(int buttonIndex) const;
  int ButtonCount() const;

  int m_checkState = 0;
  bool m_prepared = false;
  bool m_checkShown = true;
  QString m_caption;
  QString m_text;
  QString m_checkText;
  uint32_t m_type = 0;
  bool m_customLabels = false;
  std::array<QString, 3> m_labels;

  QLabel* m_icon = nullptr;
  QLabel* m_textLabel = nullptr;
  QCheckBox* m_check = nullptr;
  std::array<QPushButton*, 3> m_buttons{};
};

/// The box with the three strings and standard labels. Without a state the
/// box starts ticked; a state given is updated from the box.
int CustomMessageBox(uint32_t captionId, uint32_t textId, uint32_t checkTextId, uint32_t type,
                     int* checkState = nullptr);
int CustomMessageBox(uint32_t captionId, const QString& text, uint32_t checkTextId, uint32_t type,
                     int* checkState = nullptr);
/// Caller labels: three give Yes/No/Cancel results (6, 7, 2), two (third
/// empty) 6 and 7, one (second empty) OK (1).
int CustomButtonsMessageBox(uint32_t captionId, uint32_t textId, uint32_t checkTextId, const QString& first,
                            const QString& second, const QString& third, int* checkState = nullptr);

/// While WarnCloseDocuments is on: the text with argument for %1 in an OK,
/// Cancel box with the check box, unticked; ticking it turns the warning
/// off. Returns 1 (OK) or 2 (Cancel); 1 without showing anything while the
/// warning is off.
int ShowWarningOnce(uint32_t textId, std::string_view argument);
