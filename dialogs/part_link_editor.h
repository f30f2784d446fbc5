// The part-linking editor: the tree of score documents, score parts,
// instrument parts and voices with the buttons that insert, remove,
// duplicate, restore and arrange boxes, and the properties dialog of a box.
// The editor works on its own copy of the tree; Restore brings back the
// structure it was opened with.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "dialogs/part_link_tree.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class CPartLinkTreeCtrl;

/// The name and derivation of one box; the name is editable for documents
/// and score parts only.
class CItemPropertiesDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 133, IDC_NAME = 1152, IDC_INFO = 1153 };

  CItemPropertiesDlg(bool nameEditable, const QString& info, const QString& name, QWidget* parent = nullptr);
  QString Name() const;
  QLineEdit* NameEdit() const { return m_name; }
  QPlainTextEdit* InfoEdit() const { return m_info; }

 private:
  QPlainTextEdit* m_info;
  QLineEdit* m_name;
};

class CPartLinkEditor : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    ID_INSERT_DOCUMENT = 256,  // 256..259: insert at level id - 256
    ID_PROPERTIES = 260,
    IDC_INSERT = 1024,
    IDC_REMOVE = 1025,
    IDC_DUPLICATE = 1026,
    IDC_RESTORE = 1027,
    IDC_ARRANGE = 1028,
    IDC_SHOW_VOICES = 1040,
  };

  explicit CPartLinkEditor(const CPartLinkTree& tree, QWidget* parent = nullptr);

  CPartLinkTree& Tree() { return m_tree; }
  CPartLinkTreeCtrl* TreeCtrl() const { return m_ctrl; }
  QPushButton* Button(int id) const;
  QCheckBox* ShowVoices() const { return m_showVoices; }
  /// The menu the Insert button pops up without a selection, and the menu
  /// of a right-clicked box; their actions carry the command ids as data.
  QMenu* InsertMenu() const { return m_insertMenu; }
  QMenu* ItemMenu() const { return m_itemMenu; }

  void OnCommand(int id);
  /// The information text of the properties dialog for a box.
  QString ItemInfo(int level, int index) const;
  /// Called when a drag would have mixed voices of different sources; the
  /// default shows the message.
  void SetMixingWarning(std::function<void()> warn);

 private:
  void InsertAtLevel(int level, int order);
  void ShowProperties();
  void UpdateControls();

  CPartLinkTree m_tree;
  const CPartLinkTree m_original;
  CPartLinkTreeCtrl* m_ctrl;
  std::map<int, QPushButton*> m_buttons;
  QCheckBox* m_showVoices;
  QMenu* m_insertMenu;
  QMenu* m_itemMenu;
};
