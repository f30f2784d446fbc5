// The small dialogs around page images: Image Info (what a page image is:
// file, page, depth, size and resolution in a chosen unit), Image
// Resolution Correction (asked before recognising a page whose resolution is
// implausible). Rotate is in image_dialogs.h.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

#include "imaging/gear_image.h"

class CImagePreviewStatic;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

/// The parts of a page image's path the Info dialog shows.
struct ImageInfoNames {
  QString title;   // file name without folder and extension
  QString type;    // extension in upper case
  QString folder;  // "Current" when the path has no folder
};
ImageInfoNames SplitImagePath(const QString& path);

/// Size and resolution texts of an image in unit 0 (pixels), 1 (inches) or
/// 2 (millimetres): width, height, horizontal and vertical resolution and
/// the two unit labels.
struct ImageInfoValues {
  QString width, height, xResolution, yResolution, sizeUnit, resolutionUnit;
};
ImageInfoValues ImageInfoIn(const kv::DibView& dib, int unit);

class CImageInfoDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreview = 1119;
  static constexpr int kTitle = 1088;
  static constexpr int kPage = 1089;
  static constexpr int kType = 1090;
  static constexpr int kFolder = 1091;
  static constexpr int kBits = 1093;
  static constexpr int kWidth = 1094;
  static constexpr int kHeight = 1096;
  static constexpr int kXResolution = 1098;
  static constexpr int kYResolution = 1100;
  static constexpr int kUnitPixel = 1056;

  /// unitSetting: the stored unit (0 pixel, 1 inch, 2 millimetre), written
  /// back on OK.
  CImageInfoDlg(const CGearImage& image, uint8_t& unitSetting, QWidget* parent = nullptr);

  QString m_strTitle;
  unsigned m_nPage = 0;
  QString m_strType;
  QString m_strFolder;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillValues();
  int Unit() const;

  const CGearImage& m_image;
  uint8_t& m_unitSetting;
  CImagePreviewStatic* m_preview;
  QRadioButton* m_units[3];
  QLabel* m_values[7];
};

/// Shows the Info dialog of image, named by path and page.
void ShowImageInfo(const CGearImage& image, const QString& path, int page, uint8_t& unitSetting,
                   QWidget* parent = nullptr);

class CImageResolutionDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kHorizontal = 1152;
  static constexpr int kVertical = 1153;

  explicit CImageResolutionDlg(QWidget* parent = nullptr);

  /// Filled by the caller before exec; the resolutions are read back after
  /// OK. A resolution below 1 dpi is refused; other range checks are the
  /// caller's. m_strAdvice, when set, is shown under the notice (what the
  /// file states and what the page suggests).
  QString m_strFile;
  unsigned m_nPage = 0;
  int m_nXDpi = 0;
  int m_nYDpi = 0;
  QString m_strAdvice;

  void accept() override;
  // Fills the controls before the dialog takes its size, so a wrapped
  // advice line cannot squash the spin boxes.
  void setVisible(bool visible) override;

 private:
  QLabel* m_file;
  QLabel* m_page;
  QLabel* m_advice;
  QSpinBox* m_x;
  QSpinBox* m_y;
};

