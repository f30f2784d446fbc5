// CImageView: the view of an image document. It shows the document's
// current page zoomed (through a table of percentages or to fit the window),
// the floating selection over it and the page structure found on it, and
// turns the mouse into the retouching tools: Selection (with moving of a
// floating selection), Line, Brush, Deskew and Zoom. It carries the
// clipboard, crop and print commands and writes the page, position, size and
// zoom panes of the frame's status bar while it is active.
//
// The page shows through a GearImageDisplay: centred when smaller than the
// window, one-bit pages reduced through grey levels below 90 % so that thin
// staff lines stay visible. Tracker rectangles are window coordinates.
#pragma once

#include <QAbstractScrollArea>
#include <QMetaObject>
#include <QString>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "imaging_ui/image_display.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/page_structure_overlay.h"
#include "imaging_ui/selection_tracker.h"
#include "platform/imaging/image.h"
#include "platform/qt/document.h"

class QPrinter;

class CImageView : public QAbstractScrollArea, public kv::View {
  Q_OBJECT

 public:
  static constexpr int kZoomPercents[] = {8, 10, 12, 14, 16, 20, 25, 33, 50, 100, 200, 400};
  static constexpr int kZoomCount = int(std::size(kZoomPercents));
  static constexpr int kDefaultZoomIndex = 6;

  // Commands of the view.
  static constexpr int kFirstZoomCommand = 270;  // 270..281: the zoom table
  static constexpr int kNextPageCommand = CImageDoc::kNextPageCommand;
  static constexpr int kPreviousPageCommand = CImageDoc::kPreviousPageCommand;
  static constexpr int kZoomInCommand = 33600;
  static constexpr int kZoomOutCommand = 33601;
  static constexpr int kFitCommand = 33602;
  static constexpr int kPageStructureCommand = 33603;
  static constexpr int kCopyCommand = 57634;
  static constexpr int kCutCommand = 57635;
  static constexpr int kDeleteCommand = 57632;
  static constexpr int kPasteCommand = 57637;
  static constexpr int kCropCommand = 32805;
  static constexpr int kPrintCommand = 57607;
  /// The line-width combo box of the image tool bar.
  static constexpr int kWidthComboId = 19;

  explicit CImageView(CImageDoc& document, QWidget* parent = nullptr);
  ~CImageView() override;

  int ViewKind() const override { return 4; }
  void OnActivateView(bool active) override;
  void OnUpdate(kv::View* sender, int hint, void* object) override;

  CImageDoc& Document() const { return m_document; }
  int PageCount() const { return m_document.PageCount(); }
  int CurrentPage() const { return m_document.CurrentPage(); }
  const kv::Image& Page(int index) const { return m_document.Page(index); }
  /// Clamps n to the pages there are.
  void SetCurrentPage(int n) { m_document.SetCurrentPage(n); }

  /// Percent of the page's pixels shown per screen pixel; fit gives any value.
  double ZoomPercent() const { return m_zoomPercent; }
  bool FitsWindow() const { return m_fit; }
  /// Zooms to table entry index (clamped); kept in the view settings.
  void SetZoomIndex(int index);
  /// The same keeping the page point under window point (x, y) in place.
  void SetZoom(int index, int x, int y);
  int ZoomIndex() const { return m_nZoomIndex; }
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
  /// The page point under a viewport point.
  QPoint WindowToImage(QPoint windowPoint) const;
  const CSelectionTracker& Tracker() const { return m_tracker; }

  /// Prints pages first..last (from 1) on printer, one a sheet; false when
  /// printing failed.
  bool PrintPages(QPrinter& printer, int first, int last);
  /// The program's printer: File > Print Setup sets its page, which every
  /// print of page images then uses.
  static QPrinter& Printer();

  /// "Page n / m", zoom and page size (and what was found on the page).
  QString StatusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void RegisterCommands();
  void PublishStatus();
  void PublishPosition(QPoint windowPoint);
  void PreparePage();
  void PrepareFloating();
  void ApplyZoom(double percent, bool fit);
  /// The table entry one step in (step 1) or out (-1) from the zoom shown:
  /// from the fitted percentage when the page fits the window, none when
  /// that percentage is already at or past the table's end that way.
  std::optional<int> SteppedZoomIndex(int step) const;
  void SetDeviceRect();
  void UpdateScrollBars();
  bool EnsureStructure();
  GearRect TrackerRect() const;
  /// The tracker rectangle cut to the page shown (when not empty), in
  /// image coordinates.
  GearRect ClippedSelection();
  /// Moves a rectangle back inside the page shown; true when it moved.
  bool KeepInImage(CSelectionTracker& rect) const;
  void AutoScroll(QPoint point);
  void UpdateCursor(QPoint point);
  void OnPrint();

  CImageDoc& m_document;
  int m_nZoomIndex = kDefaultZoomIndex;
  double m_zoomPercent = kZoomPercents[kDefaultZoomIndex];
  bool m_fit = false;
  const CGearImage* m_shownPage = nullptr;  // the page m_display shows
  std::unique_ptr<GearImageDisplay> m_display;
  std::unique_ptr<GearImageDisplay> m_floatDisplay;
  CSelectionTracker m_tracker;
  bool m_syncingScrollBars = false;
  bool m_showStructure = false;
  struct FoundStructure {
    int revision = -1;
    std::optional<PageStructure> found;
  };
  std::vector<FoundStructure> m_structures;  // per page
  QMetaObject::Connection m_widthConnection;
};
