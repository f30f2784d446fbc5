// The Scan dialog: scanner choice, resolution, one-bit threshold, a 100 dpi
// preview with a crop selection, deskew and the number of pages. Pages are
// read through SANE; on OK they belong to the caller (TakePages).
#pragma once

#include <QDialog>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/imaging/image.h"
#include "platform/scanner/sane_scanner.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

/// The preview of the Scan dialog: the preview scan drawn to fit, with a
/// selection dragged by the mouse.
class CScanPreview : public QWidget {
  Q_OBJECT
 public:
  explicit CScanPreview(QWidget* parent = nullptr);
  /// Shows image; the selection is emptied unless keepSelection is set and
  /// the image has the size of the one shown before (a redrawn preview).
  void SetImage(const kv::Image* image, bool keepSelection = false);
  /// The selection in preview image pixels (empty when none).
  QRect Selection() const;
  void SetSelection(const QRect& imageRect);
  /// Whether the mouse may draw and resize the selection (on by default);
  /// a selection set by the program is shown either way.
  void SetCropEnabled(bool on) { m_cropEnabled = on; }
  bool CropEnabled() const { return m_cropEnabled; }

  /// Edge bits of the selection a point of the control grabs: 1 left, 2 top,
  /// 4 right, 8 bottom; 0 outside every edge's band or without a selection.
  enum Edge { kLeftEdge = 1, kTopEdge = 2, kRightEdge = 4, kBottomEdge = 8 };
  int GrabEdges(const QPoint& point) const;
  /// The cursor over grabbed edges: a side alone west-east or north-south,
  /// two corners diagonal, anything else the cross.
  static Qt::CursorShape CursorForEdges(int edges);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRect ImageRect() const;  // where the image is drawn
  QPoint ToImage(const QPoint& point) const;
  QRect SelectionOutline() const;  // the selection in control pixels
  void Follow(const QPoint& point);

  QImage m_shown;
  QSize m_imageSize;
  QPoint m_anchor;
  QRect m_selection;  // image pixels
  bool m_dragging = false;
  int m_grabbed = 0;  // edges a drag moves; 0 draws a new selection
  bool m_cropEnabled = true;
};

/// The resolution a full scan at dpi should have been made at, from the
/// staff interval measured on it (pixels): music reads best at about 23
/// pixels between staff lines. -1 when the interval is unknown, within 4 of
/// 23, or the advice would not change the resolution.
int AdvisedScanResolution(int dpi, int spacing);

/// The message of a scanner that failed, saying how many pages scanned
/// before it are kept.
std::string ScannerFailureText(const std::string& error, size_t pagesKept);

/// A small question after or between scans: a text and buttons, each ending
/// the dialog with its id.
class CScanChoiceDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;
  struct Choice {
    QString label;
    int id;
  };
  CScanChoiceDlg(const QString& text, const std::vector<Choice>& choices, QWidget* parent = nullptr);
  QPushButton* Button(int id) const;
};

/// After the Scan dialog: "Save As and Begin Recognition" (kIdOk), "Open
/// Pages in Image Editor" (kOpenInEditor) or Cancel.
class CScanDoneDlg : public CScanChoiceDlg {
  Q_OBJECT
 public:
  static constexpr int kOpenInEditor = 1024;
  CScanDoneDlg(int pages, QWidget* parent = nullptr);
};

/// After each page scanned without the Scan dialog: the two answers of
/// CScanDoneDlg and "Scan Next Page" (kScanNext).
class CScanNextDlg : public CScanChoiceDlg {
  Q_OBJECT
 public:
  static constexpr int kOpenInEditor = 1024;
  static constexpr int kScanNext = 1025;
  CScanNextDlg(int pages, QWidget* parent = nullptr);
};

/// Between the pages of a flatbed run: "Next Page" (kIdOk), Cancel (the
/// run's pages are dropped) or "Finish" (kFinish: the pages so far).
class CScanFeedDlg : public CScanChoiceDlg {
  Q_OBJECT
 public:
  static constexpr int kFinish = 1024;
  CScanFeedDlg(int count, QWidget* parent = nullptr);
};

/// A page scan failed: "Scanner not ready." with the reason; "Retry"
/// (kRetry) scans again, Cancel ends the Scan dialog.
class CScanFailedDlg : public CScanChoiceDlg {
  Q_OBJECT
 public:
  static constexpr int kRetry = 1024;
  CScanFailedDlg(const std::string& text, QWidget* parent = nullptr);
};

/// File > Scan Music > Select Scanner: the scanners SANE finds, the one
/// scanned with first preselected.
class CSelectSourceDlg : public QDialog {
  Q_OBJECT
 public:
  /// devices must not be empty; current: the name of the preselected one.
  CSelectSourceDlg(const std::vector<kv::ScannerInfo>& devices, const std::string& current,
                   QWidget* parent = nullptr);
  /// The name of the chosen scanner.
  std::string Chosen() const;
  QListWidget* List() const { return m_list; }

 private:
  std::vector<kv::ScannerInfo> m_devices;
  QListWidget* m_list;
};

/// The devices with the one named first moved to the front (unchanged when
/// it is not among them).
std::vector<kv::ScannerInfo> ChosenScannerFirst(std::vector<kv::ScannerInfo> devices,
                                                const std::string& name);

class CScanDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewDpi = 100;
  static constexpr int kMaxPages = 32;
  // Paper sizes, in the order of the Page size list.
  static constexpr int kLetter = 0;
  static constexpr int kA4 = 1;
  static constexpr int kLegal = 2;
  // Sources, in the order of the Source list.
  static constexpr int kManualSource = 0;
  static constexpr int kFeederSource = 1;

  /// devices must not be empty; session stays open while the dialog lives.
  CScanDlg(std::shared_ptr<kv::SaneSession> session, std::vector<kv::ScannerInfo> devices,
           QWidget* parent = nullptr);
  ~CScanDlg() override;

  /// The scanner settings block: 16-bit flags (0x01 crop selection on the
  /// preview, 0x02 Deskew, 0x04 automatic
  /// preview, 0x10 automatic cropping, 0x20 invert, 0x40 grayscale, 0x80
  /// automatic resolution), resolution, brightness, second level, the
  /// threshold byte and the source byte.
  static constexpr size_t kSettingsSize = 10;
  /// Opens with the stored settings; out-of-range values keep the defaults.
  void LoadSettings(std::span<const uint8_t, kSettingsSize> block);
  /// Stores the dialog's choices: the resolution the user chose (not an
  /// advised one) and every option as shown.
  void SaveSettings(std::span<uint8_t, kSettingsSize> block) const;
  /// Asked after a flatbed page whose staff lines stand too far apart or too
  /// close for the resolution: true scans the page again at the advised
  /// resolution. Without it the page is kept.
  std::function<bool(int advised)> resolutionAdvice;

  /// The resolution and threshold the dialog opens with (the stored
  /// settings); out-of-range values keep the defaults.
  void SetInitialValues(int dpi, int threshold);
  /// The stored brightness (-100..100) and source; out-of-range values keep
  /// the defaults.
  void SetInitialBrightnessAndSource(int brightness, int source);
  int Brightness() const;
  int Source() const;
  /// Default: 350 dpi, brightness -10, threshold 176, no grey, Letter,
  /// the glass, Deskew on.
  void RestoreDefaults();
  /// The width and height in inches of a paper size.
  static std::pair<double, double> PaperInches(int paper);

  /// Scans the preview; false (with a message) when the scanner failed.
  bool Preview();
  /// Scans the pages asked for, asking for the next page between them;
  /// true when the dialog ended with pages. With automatic Preview on, Next
  /// Page previews the next sheet and returns false with the run kept: the
  /// status line asks for Scan, which goes on with the run. A page that
  /// fails offers Retry (Scan again, the run kept) or Cancel (the dialog
  /// ends as by its Cancel button); both are posted and false is returned.
  bool ScanPages();
  /// A flatbed run is waiting for Scan to go on with its next page.
  bool InRun() const { return m_inRun; }
  std::vector<kv::Image> TakePages() { return std::move(m_pages); }
  /// The chosen scanner, opened on first use; null (with *error) when it
  /// cannot be opened.
  kv::SaneDevice* Device(std::string* error);

 Q_SIGNALS:
  /// After each page of a scan, with the number of pages held.
  void pageScanned(int count);
  /// After each preview scanned.
  void previewScanned();

 public:
  /// The area to scan in inches: the crop selection on the preview, or the
  /// whole paper without one.
  kv::ScanArea ScanArea() const;

  QComboBox* DeviceBox() const { return m_device; }
  QSpinBox* ResolutionBox() const { return m_resolution; }
  QSpinBox* PagesBox() const { return m_pageCount; }
  QCheckBox* GrayscaleBox() const { return m_grayscale; }
  QCheckBox* DeskewBox() const { return m_deskew; }
  QCheckBox* InvertBox() const { return m_invert; }
  QCheckBox* AutoPreviewBox() const { return m_autoPreview; }
  QCheckBox* AutoCropBox() const { return m_autoCrop; }
  QCheckBox* AutoResolutionBox() const { return m_autoResolution; }
  QSlider* ThresholdBar() const { return m_threshold; }
  QSlider* BrightnessBar() const { return m_brightness; }
  QLabel* BrightnessText() const { return m_brightnessText; }
  QLabel* ThresholdText() const { return m_thresholdText; }
  QComboBox* PaperBox() const { return m_paper; }
  QComboBox* SourceBox() const { return m_source; }
  QPushButton* DefaultButton() const { return m_defaultButton; }
  QPushButton* ScanButton() const { return m_scanButton; }
  CScanPreview* PreviewControl() const { return m_preview; }
  QLabel* Status() const { return m_status; }
  double PreviewAngle() const { return m_previewAngle; }
  int AdvisedResolution() const { return m_advised; }

 public Q_SLOTS:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  kv::ScanOptions Options(bool preview) const;
  /// With automatic cropping on and a preview, the preview's printed area
  /// becomes the selection; else the selection is emptied.
  void ApplyAutoCrop();
  void ShowPreview();
  void UpdateThresholdText();
  void SetBusy(bool busy);  // also the wait cursor
  void EnableControls(bool on);
  /// No preview: the next sheet is not the one previewed.
  void ClearPreview();
  /// Between the Scan presses of a run: which page comes and what to do.
  void PromptForNextPage();
  /// The run is over; the Pages box shows what it asked for again.
  void EndRun();
  /// Inverts a scanned page as the dialog asks and deskews a sheet from the
  /// glass by its preview's angle (its own without a preview); the feeder's
  /// sheets are deskewed together afterwards.
  void FinishPage(kv::Image& page, bool fromFeeder = false);
  /// Every page in the feeder, up to the number asked for.
  bool ScanFromFeeder();

  std::shared_ptr<kv::SaneSession> m_session;
  std::vector<kv::ScannerInfo> m_devices;
  std::unique_ptr<kv::SaneDevice> m_open;

  QComboBox* m_device;
  QSpinBox* m_resolution;
  QCheckBox* m_autoResolution;
  QCheckBox* m_grayscale;
  QSlider* m_threshold;
  QLabel* m_thresholdText;
  QSlider* m_brightness;
  QLabel* m_brightnessText;
  QComboBox* m_paper;
  QComboBox* m_source;
  QPushButton* m_defaultButton;
  QCheckBox* m_deskew;
  QCheckBox* m_invert;
  QCheckBox* m_autoPreview;
  QCheckBox* m_autoCrop;
  QSpinBox* m_pageCount;
  CScanPreview* m_preview;
  QLabel* m_status;
  QPushButton* m_previewButton;
  bool m_inRun = false;
  size_t m_runStart = 0;  // pages held before the run began
  int m_runTotal = 0;     // pages the run ends with
  QPushButton* m_scanButton;

  kv::Image m_previewRaw;
  kv::Image m_previewDeskewed;
  double m_previewAngle = 0;
  bool m_previewValid = false;
  int m_openResolution = 350;
  int m_advised = -1;
  bool m_autoPreviewPending = true;
  std::vector<kv::Image> m_pages;
};
