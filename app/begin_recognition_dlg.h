// The Begin Recognition dialog: the user collects page image files, orders
// them, previews them and sets the recognition options. Each line of the
// list is one page (a file name, with " p NN" for a page of a file of
// several pages) or a part header made by grouping pages ("PART: " and the
// part's name). OK hands the lines to the caller's page list as one job: a
// part header followed by its pages.
//
// The dialog owns the entries of its lines until OK moves them into the
// page list; Cancel, Remove and Save As delete them.
#pragma once

#include <QStringList>
#include <memory>

#include "app/recognition_options_dlg.h"

class CImagePreviewStatic;
class CRecogPage;
class CRecogPageList;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QCheckBox;

class CBeginRecognitionDlg : public CRecognitionOptionsDlg {
  Q_OBJECT
 public:
  static constexpr int kAddFiles = 1024;
  static constexpr int kRemoveFiles = 1025;
  static constexpr int kMoveUp = 1026;
  static constexpr int kMoveDown = 1027;
  static constexpr int kSaveAs = 1028;
  static constexpr int kGroup = 1029;
  static constexpr int kAutoPreview = 1040;
  static constexpr int kPreview = 1088;
  static constexpr int kPages = 1120;
  static constexpr int kBegin = 1;
  /// The operations on the selection consider at most this many lines.
  static constexpr int kMaxSelected = 128;

  explicit CBeginRecognitionDlg(QWidget* parent = nullptr);
  ~CBeginRecognitionDlg() override;

  /// The caller's list, filled by OK.
  CRecogPageList* m_pPageList = nullptr;

  /// Adds every page of an image file in its sorted place; the file's page
  /// count, 0 when it cannot be read (nothing added).
  int AddFileToList(const QString& path);

  void OnAddFiles();
  void OnRemoveFiles();
  void OnMoveUp();
  void OnMoveDown();
  void OnSaveAs();
  void OnGroupToPart();
  /// Enables the buttons by the list and its selection.
  void UpdateButtons();

  void accept() override;
  void reject() override;

  QListWidget* PageListBox() const { return m_listPages; }
  CImagePreviewStatic* Preview() const { return m_preview; }
  /// The entry of a line.
  CRecogPage* EntryAt(int line) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class PageLine;
  /// Kinds of lines: bit 1 a part header, bit 2 a page.
  static constexpr int kHeaderLines = 1;
  static constexpr int kPageLines = 2;
  int KindsOf(const QList<QListWidgetItem*>& lines) const;
  /// Selected line indexes, in order, at most kMaxSelected.
  QList<int> SelectedLines() const;
  void InsertSorted(QListWidgetItem* line);
  void SwapEntries(int a, int b);
  void RefreshList();
  void OnSelectionChanged();
  void PreviewLine(int line);
  void AddFiles(const QStringList& paths);
  void StoreAutoPreview();
  void DeleteAllLines();

  QListWidget* m_listPages;
  CImagePreviewStatic* m_preview;
  QPushButton* m_buttons[6];
  QPushButton* m_begin;
  QCheckBox* m_autoPreview;
};
