// CMasterSystemDlg, "Master System": the staves of the edit cursor's part
// with their part names, the programs of their four voices and their
// spacing, and which of them the current system shows. Edits go into the
// dialog's working state (MasterSystemState); Apply and OK hand it to the
// document, which writes it into the score as one undo step and reloads
// the dialog. The navigation buttons move to another part, page or system
// (pending changes applied or discarded first) and show that place.
//
// Controlling System "Active" shows the current system (its staves can be
// shown or hidden, their voices kept or dropped); "Super" shows the master
// system itself, where part names are edited and visibility is locked.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/nav_edit_dlg.h"
#include "editor/master_system.h"

class QCheckBox;
class QComboBox;
class QStyledItemDelegate;
class QPushButton;
class CellEditTable;

/// What each Controlling System choice allows.
struct MasterSystemMode {
  bool rowsActive, keepVoices, namesEditable, voicesEditable, spacingEditable;
  bool visibilityCategory, voicesCategory, spacingCategory;
};
/// The mode of a Controlling System code and Apply To code: in Active
/// mode names are editable only where the master follows (Score \ Part,
/// Super System, All).
MasterSystemMode MasterSystemModeOf(int controlling, int applyTo);

class CMasterSystemDlg : public CNavEditDlg {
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
    IDC_PART_NAME = 1139,  // the part name cell's chooser
  };
  // Columns of the list.
  static constexpr int kColShown = 0, kColName = 1, kColAbbr = 2, kColVoice1 = 3, kColLineSpacing = 7,
                       kColStaffSpacing = 8, kColumns = 9;

  /// apply writes a state into the score (one undo step) and reloads it
  /// from there; 0 when nothing was written.
  using ApplyFn = std::function<int(MasterSystemState&)>;
  /// reload loads the state from the edit cursor's place after a move.
  using ReloadFn = std::function<bool(MasterSystemState&)>;
  /// addPart runs Instrument Templates in add mode on a copy of the
  /// instrument table: the name of the new instrument, empty on Cancel.
  using AddPartFn = std::function<std::string(std::vector<uint8_t>& instruments)>;
  /// exec()'s result after Apply to New: the document builds a new score
  /// from State().
  static constexpr int kApplyToNew = 6;

  CMasterSystemDlg(const MasterSystemState& state, ApplyFn apply, QWidget* parent = nullptr);
  ~CMasterSystemDlg() override;

  void SetReload(ReloadFn reload) { m_reload = std::move(reload); }
  void SetAddPart(AddPartFn addPart);

  MasterSystemState& State() { return m_state; }
  /// The list row of master staff 0; rows of the other score parts stand
  /// before and after the current part's.
  int FirstRow() const { return m_firstRow; }
  /// Writes the pending changes: false when the visibility rule refused
  /// them (message 167), the user cancelled, or the document wrote
  /// nothing. With askNew, changes that drop staves or voices may go into
  /// a new document instead (the OK-New question): result, when given,
  /// becomes kApplyToNew then, 2 on Cancel, else 1.
  bool ApplyChanges(bool askNew = false, int* result = nullptr);

 public slots:
  void accept() override;
  /// Cancel: an open cell editor is closed without storing its text, and
  /// the dialog stays; otherwise the dialog closes.
  void reject() override;

 protected:
  bool CanLeave() override;
  void Reload() override;
  void Apply() override { ApplyChanges(); }

 private:
  void FillList();
  void AddOtherPartRow(int row, const OtherPartRow& other);
  /// The master staff of a list row, -1 for a row of another part.
  int MasterIndex(int row);
  /// The part name chooser of master staff part.
  void FillPartNameCombo(QComboBox* combo, int part);
  /// "Add New Part...": the current staff takes a new instrument, named
  /// in Instrument Templates. False on Cancel.
  bool AddNewPart();
  void ApplyToNew();
  void UpdateKeepBoxes();
  void UpdateButtons();
  void ReadCategories();
  void ShowCategories();
  void OnCellChanged(int row, int column);
  /// Opens the refused spacing cell's editor again on what was typed.
  void ReopenBadCell();
  void OnVoiceChosen(int row, int voice, int program);
  /// Takes the selected master staff out (Super mode).
  void OnRemove();

  MasterSystemState m_state;
  ApplyFn m_apply;
  ReloadFn m_reload;
  AddPartFn m_addPart;
  MasterSystemMode m_mode{};
  bool m_filling = false;
  std::optional<std::pair<int, int>> m_badCell;  // list row, column of a refused spacing
  bool m_reopenOnClose = false;                  // the refused cell's editor is closing
  int m_firstRow = 0;
  CellEditTable* m_list = nullptr;
  QComboBox* m_controlling = nullptr;
  QComboBox* m_applyTo = nullptr;
  QCheckBox* m_categories[4] = {};
  QCheckBox* m_keep[4] = {};
  QPushButton* m_applyButton = nullptr;
  QPushButton* m_okButton = nullptr;
  QPushButton* m_applyNewButton = nullptr;
  QPushButton* m_insertAbove = nullptr;
  QPushButton* m_insertBelow = nullptr;
  QPushButton* m_remove = nullptr;
};
