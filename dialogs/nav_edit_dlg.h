// CNavEditDlg: the base of the structure dialogs that edit one place of a
// score. Six buttons move the score's edit cursor to the previous or next
// part, page or system, and the dialog then shows that place. Pending
// changes are applied, discarded or kept (navigation cancelled) first, as
// the user answers, or silently once the user asked not to be asked.
#pragma once

#include <QDialog>
#include <cstdint>

class QPushButton;

/// Where the edit cursor stands: indexes and the counts around them.
struct NavPosition {
  bool onStaff = false;
  int part = 0, partCount = 0;
  int page = 0, pageCount = 0;      // pages of the part
  int system = 0, systemCount = 0;  // systems of the page
};

/// What a navigating dialog needs of its document.
class NavHost {
 public:
  virtual ~NavHost() = default;
  virtual NavPosition Where() = 0;
  /// Moves the edit cursor (part, page, system, then its first staff) and
  /// shows the new place in the score window.
  virtual void MoveTo(int part, int page, int system) = 0;
  /// The pages of a part and the systems of a page of the edit cursor's
  /// part.
  virtual int PageCount(int part) = 0;
  virtual int SystemCount(int part, int page) = 0;
  /// The word of application settings holding the ask/apply bits.
  virtual uint32_t SettingsWord() = 0;
  virtual void SetSettingsWord(uint32_t word) = 0;
  /// Asks "apply, discard or cancel": 6 Apply, 7 Discard, 2 Cancel; the
  /// check box state comes back in checkState.
  virtual int AskApplyQuestion(int* checkState) = 0;
  /// Asks whether changes that may lose notes go into a new document: 6
  /// OK-New, 7 OK (this document), 2 Cancel; the check box state comes
  /// back in checkState.
  virtual int AskOkNewQuestion(int* checkState) = 0;
};

class CNavEditDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_PREV_PART = 1029,
    IDC_PREV_PAGE = 1030,
    IDC_PREV_SYSTEM = 1031,
    IDC_NEXT_SYSTEM = 1032,
    IDC_NEXT_PAGE = 1033,
    IDC_NEXT_PART = 1034,
  };
  // Bits of the settings word.
  static constexpr uint32_t kAskApplyOnNavigate = 0x01;
  static constexpr uint32_t kAutoApplyOnNavigate = 0x08;
  static constexpr uint32_t kAskOkNew = 0x1000;
  // Answers of the question.
  static constexpr int kAnswerApply = 6, kAnswerDiscard = 7, kAnswerCancel = 2;

  explicit CNavEditDlg(QWidget* parent = nullptr);

  void SetNavHost(NavHost* host);
  /// Enables the buttons that lead somewhere from the cursor's place.
  void UpdateNavButtons(bool checkPosition = true);
  /// One navigation button's move, as if clicked.
  void Navigate(int id);

  /// Non-zero while an edit was committed and not yet applied.
  int m_bModified = 0;

 protected:
  /// The six buttons in one row, for the derived dialog's layout.
  QWidget* NavButtonRow() const { return m_row; }
  virtual bool CanLeave() { return true; }
  /// True when navigation may go on: nothing pending, or the pending
  /// changes applied or discarded.
  virtual bool AskApply();
  virtual void Reload() {}
  virtual void Apply() {}
  NavHost* Host() const { return m_host; }

 private:
  NavHost* m_host = nullptr;
  QWidget* m_row = nullptr;
  QPushButton* m_buttons[6] = {};
};
