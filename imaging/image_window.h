// A window showing the pages of one image file: zoom through a table of
// percentages or to fit the window, page selection for multi-page files.
//
// The window owns the pages as CGearImage objects and shows the current one
// through a GearImageDisplay: centred when smaller than the window, one-bit
// pages reduced through grey levels below 90 % so that thin staff lines stay
// visible.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/gear_image.h"
#include "imaging/image_display.h"
#include "imaging/page_structure_overlay.h"
#include "platform/imaging/image.h"

class QAction;
class QActionGroup;

class ImageWindow : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(QString statusText READ StatusText NOTIFY statusChanged)

 public:
  static constexpr int kMaxPages = 32;
  static constexpr int kZoomPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
  static constexpr int kZoomCount = int(std::size(kZoomPercents));
  static constexpr int kDefaultZoomIndex = 6;

  /// The outcome of reading a file: the pages read and, when something
  /// failed, the library's message. No pages means the file cannot be shown.
  struct LoadResult {
    std::vector<kv::Image> pages;
    std::string error;
  };
  /// Reads up to kMaxPages pages; a page that fails ends reading with the
  /// pages before it.
  static LoadResult LoadPages(const std::filesystem::path& path);

  ImageWindow(std::vector<kv::Image> pages, const QString& path, QWidget* parent = nullptr);
  ~ImageWindow() override;

  const QString& FilePath() const { return m_path; }
  int PageCount() const { return int(m_pages.size()); }
  int CurrentPage() const { return m_currentPage; }
  const kv::Image& Page(int index) const { return *m_pages.at(size_t(index))->GetImage(); }
  /// Clamps n to the pages there are.
  void SetCurrentPage(int n);

  /// Percent of the page's pixels shown per screen pixel; fit gives any value.
  double ZoomPercent() const { return m_zoomPercent; }
  bool FitsWindow() const { return m_fit; }
  void SetZoomIndex(int index);
  void ZoomIn();
  void ZoomOut();
  void FitToWindow();

  /// Draws the staff lines, systems and barlines found on the current page
  /// over it (finding them the first time); off when none were found.
  void ShowPageStructure(bool show);
  bool ShowsPageStructure() const { return m_showStructure; }
  /// What was found on page index, null when it has not been looked at.
  const PageStructure* StructureOf(int index) const;

  /// Where a point of the current page shows in the viewport.
  QPoint ImageToWindow(QPoint imagePoint) const;

  /// "Page n / m", zoom and page size, for the frame's status bar.
  QString StatusText() const;

 signals:
  void statusChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void CreateActions();
  void UpdateActions();
  void PreparePage();
  void ApplyZoom(double percent, bool fit);
  void SetDeviceRect();
  void UpdateScrollBars();
  bool EnsureStructure();

  QString m_path;
  std::vector<std::unique_ptr<CGearImage>> m_pages;
  int m_currentPage = 0;
  double m_zoomPercent = kZoomPercents[kDefaultZoomIndex];
  bool m_fit = false;
  std::unique_ptr<GearImageDisplay> m_display;  // of the current page
  bool m_syncingScrollBars = false;
  bool m_showStructure = false;
  std::vector<std::optional<PageStructure>> m_structures;  // per page

  QAction* m_zoomIn = nullptr;
  QAction* m_zoomOut = nullptr;
  QAction* m_fitAction = nullptr;
  QAction* m_nextPage = nullptr;
  QAction* m_previousPage = nullptr;
  QAction* m_structureAction = nullptr;
  QActionGroup* m_zoomGroup = nullptr;
  std::vector<QAction*> m_zoomActions;
};
