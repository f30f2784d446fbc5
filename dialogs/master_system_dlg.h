// CMasterSystemDlg, "Master System": the staves of the edit cursor's part
// with their part names, the programs of their four voices and their
// spacing, and which of them the current system shows. Edits go into the
// dialog's working state (MasterSystemState); Apply and OK hand it to the
// document, which writes it into the score as one undo step and reloads
// the dialog.
#pragma once

#include <QDialog>
#include <functional>

#include "editor/master_system.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

class CMasterSystemDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 141,
    IDC_OK = 1,
    IDC_CANCEL = 2,
    IDC_LIST = 1120,
    IDC_INSERT_ABOVE = 1024,
    IDC_INSERT_BELOW = 1025,
    IDC_REMOVE = 1026,
    IDC_APPLY_NEW = 1027,
    IDC_APPLY = 1028,
    IDC_KEEP_VOICE1 = 1048,
    IDC_VISIBILITY = 1052,
    IDC_PART_NAMES = 1053,
    IDC_VOICES = 1054,
    IDC_SPACING = 1055,
    IDC_CONTROLLING = 1136,
    IDC_APPLY_TO = 1138,
  };
  // Columns of the list.
  static constexpr int kColShown = 0, kColName = 1, kColAbbr = 2, kColVoice1 = 3, kColLineSpacing = 7,
                       kColStaffSpacing = 8, kColumns = 9;

  /// apply writes a state into the score (one undo step) and reloads it
  /// from there; 0 when nothing was written.
  using ApplyFn = std::function<int(MasterSystemState&)>;
  /// exec()'s result after Apply to New: the document builds a new score
  /// from State().
  static constexpr int kApplyToNew = 6;

  CMasterSystemDlg(const MasterSystemState& state, ApplyFn apply, QWidget* parent = nullptr);

  MasterSystemState& State() { return m_state; }
  /// Writes the pending changes: false when the visibility rule refused
  /// them (message 167) or the document wrote nothing.
  bool ApplyChanges();

 public slots:
  void accept() override;

 private:
  void FillList();
  void UpdateButtons();
  void ReadCategories();
  void ShowCategories();
  void OnCellChanged(int row, int column);
  void OnVoiceChosen(int row, int voice, int program);

  MasterSystemState m_state;
  ApplyFn m_apply;
  bool m_filling = false;
  QTableWidget* m_list = nullptr;
  QComboBox* m_controlling = nullptr;
  QComboBox* m_applyTo = nullptr;
  QCheckBox* m_categories[4] = {};
  QPushButton* m_applyButton = nullptr;
  QPushButton* m_okButton = nullptr;
  QPushButton* m_applyNewButton = nullptr;
};
