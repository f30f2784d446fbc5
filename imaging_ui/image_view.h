// CImageView: the view of an image document. It shows one page at a time
// with zoom through a table of percentages or to fit the window, page
// selection for multi-page files, and the page structure found on a page
// drawn over it.
//
// The current page shows through a GearImageDisplay: centred when smaller
// than the window, one-bit pages reduced through grey levels below 90 % so
// that thin staff lines stay visible. The view writes the page, zoom and
// size panes of the frame's status bar while it is active.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "imaging_ui/image_display.h"
#include "imaging_ui/page_structure_overlay.h"
#include "imaging_ui/image_doc.h"
#include "platform/imaging/image.h"
#include "platform/qt/document.h"

class CImageView : public QAbstractScrollArea, public kv::View {
  Q_OBJECT

 public:
  static constexpr int kZoomPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
  static constexpr int kZoomCount = int(std::size(kZoomPercents));
  static constexpr int kDefaultZoomIndex = 6;

  // Commands of the view.
  static constexpr int kFirstZoomCommand = 270;  // 270..281: the zoom table
  static constexpr int kNextPageCommand = 32808;
  static constexpr int kPreviousPageCommand = 32807;
  static constexpr int kZoomInCommand = 33600;
  static constexpr int kZoomOutCommand = 33601;
  static constexpr int kFitCommand = 33602;
  static constexpr int kPageStructureCommand = 33603;

  explicit CImageView(CImageDoc& document, QWidget* parent = nullptr);
  ~CImageView() override;

  int ViewKind() const override { return 4; }
  void OnActivateView(bool active) override;

  CImageDoc& Document() const { return m_document; }
  int PageCount() const { return m_document.PageCount(); }
  int CurrentPage() const { return m_currentPage; }
  const kv::Image& Page(int index) const { return m_document.Page(index); }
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

  /// "Page n / m", zoom and page size (and what was found on the page).
  QString StatusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void RegisterCommands();
  void PublishStatus();
  void PreparePage();
  void ApplyZoom(double percent, bool fit);
  void SetDeviceRect();
  void UpdateScrollBars();
  bool EnsureStructure();

  CImageDoc& m_document;
  int m_currentPage = 0;
  double m_zoomPercent = kZoomPercents[kDefaultZoomIndex];
  bool m_fit = false;
  std::unique_ptr<GearImageDisplay> m_display;  // of the current page
  bool m_syncingScrollBars = false;
  bool m_showStructure = false;
  std::vector<std::optional<PageStructure>> m_structures;  // per page
};
