// CPageSetupDlg, "Page Setup": paper size, orientation, page width and
// height and the four margins of a page descriptor, shown in inches while
// the descriptor keeps pixels at its resolution, with a preview of the page
// whose margin lines can be dragged. With the watch flag the dialog guards
// the working width (width less side margins) of the descriptor handed in:
// an OK that changes it asks what to do (CVerifyPageWidthDlg).
#pragma once

#include <QDialog>
#include <QWidget>
#include <array>

#include "score/structure_tables.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

/// The page drawn to scale with its margin lines.
class CPagePreviewStatic : public QWidget {
  Q_OBJECT
 public:
  explicit CPagePreviewStatic(QWidget* parent = nullptr);
  void SetLayout(QSize page, QRect margins, bool frame);
  /// A point of the control in page pixels.
  QPoint ClientToPage(QPoint point) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double Scale() const;
  QRect PageRect() const;

  QRect m_rcMargins;  // left, top, right, bottom margins in page pixels (as x, y, width, height)
  int m_nPageWidth = 2550;
  int m_nPageHeight = 3300;
  bool m_bFrame = true;
};

class CVerifyPageWidthDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 191, IDC_ACTION = 1136 };
  static constexpr int kKeepStaffWidths = 0;
  static constexpr int kRearrange = 1;
  static constexpr int kRestore = 2;
  CVerifyPageWidthDlg(int action, QWidget* parent = nullptr);
  int m_nAction = 0;

 public slots:
  void accept() override;

 private:
  QComboBox* m_combo = nullptr;
};

class CPageSetupDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 131,
    IDC_SCOPE = 1136,
    IDC_PAPER = 1137,
    IDC_ORIENTATION = 1138,
    IDC_WIDTH = 1152,
    IDC_HEIGHT = 1153,
    IDC_LEFT = 1154,
    IDC_RIGHT = 1155,
    IDC_TOP = 1156,
    IDC_BOTTOM = 1157,
    IDC_PREVIEW = 1091,
  };
  static constexpr int kSpinOffset = 16;
  // Margin lines under the mouse.
  static constexpr int kHitLeft = 0x20, kHitRight = 0x02, kHitTop = 0x10, kHitBottom = 0x01;

  CPageSetupDlg(bool watchWorkingWidth, QWidget* parent = nullptr);

  /// The descriptor handed in; the result after OK.
  std::array<uint8_t, LevelDescriptor::kSize> m_ldOriginal{};
  /// 0 Score, 1 Part, 2 Page; -1 on entry: the scope is fixed to Score.
  int m_nScope = 0;

  /// The working copy the controls edit.
  LevelDescriptor Work() { return LevelDescriptor(m_ldWork.data()); }
  /// Working-width rule: 0 keep staff widths, 1 margins only, 2 restore.
  int FitWorkingWidth(int mode);
  /// The margin lines at a page point (kHit... bits).
  int HitTest(QPoint pagePoint) const;

 public slots:
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kFieldIds[6] = {IDC_WIDTH, IDC_HEIGHT, IDC_LEFT, IDC_RIGHT, IDC_TOP, IDC_BOTTOM};
  int FieldWord(int id) const;
  void SetValueField(int id, int pixels);
  int ReadValueField(int id) const;
  void LoadControls();
  void ShowAllFields();
  void Clamp();
  void UpdatePreview();
  void EnableCustomSize();
  void OnSpin(int id, int position);
  void OnEdited(int id);
  void OnPaperChanged(int index);
  void OnOrientationChanged(int index);
  void ApplySizeChange();
  int Resolution() const;

  std::array<uint8_t, LevelDescriptor::kSize> m_ldWork{};
  bool m_watch = false;
  bool m_fillingEdit = false;
  bool m_fillingCombo = false;
  int m_nDragHit = 0;
  bool m_dragging = false;
  bool m_initialised = false;
  CPagePreviewStatic* m_preview = nullptr;
  QComboBox* m_scope = nullptr;
  QComboBox* m_paper = nullptr;
  QComboBox* m_orientation = nullptr;
  std::array<QLineEdit*, 6> m_edits{};
  std::array<QSpinBox*, 6> m_spins{};
};
