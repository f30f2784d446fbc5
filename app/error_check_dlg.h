// Edit > Error Check: a modeless dialog that walks the active score measure
// by measure (error_check.h) and stops at each measure whose voices are too
// long or too short, with the measure number, the voices and a message; the
// measure is highlighted and the score windows scroll to it. Resume checks
// the same measure again, Ignore goes on with the next, Quit Check ends the
// walk. At most one dialog exists; each score keeps its own walk position.
#pragma once

#include <QDialog>

class CEMFDoc;
class QLabel;
class QPushButton;
struct CErrorMarker;

class CErrorCheckDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kResumeButton = 1024;
  static constexpr int kQuitButton = 1025;
  static constexpr int kMeasureLabel = 1088;
  static constexpr int kVoicesLabel = 1089;
  static constexpr int kMessageLabel = 1090;
  // Button 1024's states.
  static constexpr int kResume = 0;
  static constexpr int kIgnore = 1;
  static constexpr int kDisabled = 2;

  explicit CErrorCheckDlg(QWidget* parent);

  /// Walks from the attached score's position; true at the end without a
  /// finding, false at a finding (shown).
  bool ErrorCheckStep();
  /// Attaches to the active score window's document (none: disabled).
  void AttachToActiveDocument();
  CEMFDoc* Document() const { return m_pDoc; }
  int ButtonState() const { return m_nButtonState; }
  QPushButton* ResumeButton() const { return m_resume; }
  QPushButton* QuitButton() const { return m_quit; }
  QString MeasureText() const;
  QString VoicesText() const;
  QString MessageText() const;

 protected:
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  void SetButtonState(int state);
  void OnResumeIgnore();

  CEMFDoc* m_pDoc = nullptr;
  CErrorMarker* m_pMarker = nullptr;
  int m_nButtonState = kDisabled;
  QPushButton* m_resume;
  QPushButton* m_quit;
  QLabel* m_measure;
  QLabel* m_voices;
  QLabel* m_message;
};

/// The running check's dialog; null while none runs.
CErrorCheckDlg* ErrorCheckDialog();
/// Starts the check on the active score, or brings the running one to the
/// front. A score without findings only gets the closing message.
bool StartErrorCheck();
/// Ends the check: every score's marker is reset and hidden; with
/// showMessage "Error check has been finished." is shown. False when no
/// check runs.
bool EndErrorCheck(bool showMessage);
