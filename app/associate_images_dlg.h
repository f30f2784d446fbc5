// CAssociateImagesDlg, "Associate Image Files": pairs the pages of a score
// with pages of scanned image files. The score's pages are listed with the
// image each names; image files the user loads add one entry per page, and
// Associate gives the selected score page the selected image page, then
// moves both selections on. The opener fills the association list (the
// document's ListImageAssociations) and writes it back after OK.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

class CImagePreviewStatic;
class QCheckBox;
class QListWidget;
class QPushButton;
class QTreeWidget;

struct ImageAssociation {
  std::string path;        // full path of the image file, empty for none
  int16_t pageInFile = 0;  // page inside the file, from 1
  int16_t pageCount = 0;   // pages of the file, 0 when missing
  int16_t part = 0;        // score part, from 0
  int16_t page = 0;        // page within the part, from 0
};

/// The associations of a score, part by part and page by page.
class CImageAssocList {
 public:
  ImageAssociation* Add(std::string path, int16_t pageInFile, int16_t pageCount, int16_t part, int16_t page);
  void RemoveAll() { m_records.clear(); }
  int Count() const { return int(m_records.size()); }
  ImageAssociation& At(int index) const { return *m_records[size_t(index)]; }

 private:
  std::vector<std::unique_ptr<ImageAssociation>> m_records;
};

class CAssociateImagesDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 207,
    IDC_LOAD_IMAGE = 1024,
    IDC_ASSOCIATE = 1025,
    IDC_PREVIEW_CHECK = 1040,
    IDC_PREVIEW = 1119,
    IDC_IMAGE_LIST = 1120,
    IDC_PAGE_LIST = 1121,
  };

  explicit CAssociateImagesDlg(QWidget* parent = nullptr);
  ~CAssociateImagesDlg() override;

  /// The image text of a record: its file name, with ", p. N" when the file
  /// has more than one page.
  static QString ImageText(const ImageAssociation& record);

  /// Columns and one row per association; 1 when every row was added.
  int FillPageList();
  /// Writes the image column of row; 0 when the record names no image.
  int SetAssociationText(int row, const ImageAssociation& record);
  /// Shows the selected image page, or nothing when Preview is off.
  void UpdatePreview();
  /// One image entry per page of the file; the number of pages (0 for a
  /// file that is not an image).
  int AddImageFile(const QString& path);
  /// Load Image: image files chosen in a file dialog.
  void OnLoadImage();
  /// Pairs the selected image page with the selected score page.
  void OnAssociate();

  QTreeWidget* PageList() const { return m_pageList; }
  QListWidget* ImageList() const { return m_imageList; }
  CImagePreviewStatic* Preview() const { return m_preview; }

  CImageAssocList m_assocList;
  int32_t m_nParts = 0;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString PageText(const ImageAssociation& record) const;
  ImageAssociation* ImageEntry(int row) const;

  QTreeWidget* m_pageList;
  CImagePreviewStatic* m_preview;
  QListWidget* m_imageList;
  QCheckBox* m_previewCheck;
  QPushButton* m_associate;
  bool m_filled = false;
  // The records of the image entries, alive while the dialog is open.
  std::vector<std::unique_ptr<ImageAssociation>> m_imageEntries;
};
