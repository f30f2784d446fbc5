// The custom names editor: the 128 custom instrument names and the 128
// custom drum names on two tabs, edited in place. It works on its own copy;
// only OK stores the names in the custom sets.
#pragma once

#include <QDialog>
#include <array>
#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;

class CInstrumentNamesDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CInstrumentNamesDlg(QWidget* parent = nullptr);

  /// Shows table 0 (instruments) or 1 (drums).
  void ShowTable(int table);
  /// Opens the in-place editor on the selected row.
  void BeginEdit();
  void EndEdit(bool accept);
  bool IsEditing() const { return m_editing; }
  /// Names 0..127 instruments, 128..255 drums.
  const std::string& Name(int index) const { return m_names[size_t(index)]; }

  QListWidget* list() const { return m_list; }
  QLineEdit* editor() const { return m_edit; }
  QTabBar* tabs() const { return m_tabs; }
  QComboBox* takeFrom() const { return m_takeFrom; }

  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A click elsewhere in the dialog takes the open edit.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void TakeNames();
  void UpdateButtons();
  void RefreshRow(int row);

  std::array<std::string, 256> m_names;
  int m_table = 0;
  bool m_editing = false;
  int m_editRow = -1;  // the row the open edit belongs to
  QTabBar* m_tabs = nullptr;
  QListWidget* m_list = nullptr;
  QLineEdit* m_edit = nullptr;
  QPushButton* m_editButton = nullptr;
  QPushButton* m_clear = nullptr;
  QPushButton* m_clearAll = nullptr;
  QPushButton* m_take = nullptr;
  QComboBox* m_takeFrom = nullptr;
};
