// Small dialogs of the score window that change nothing themselves: the
// first page's header texts, Go To a part, page or measure, and the number
// of the first measure. The caller fills the members, runs the dialog and
// applies what it reads back after OK.
#pragma once

#include <QString>

#include "platform/qt/dialog_exchange.h"

class QLabel;
class QLineEdit;
class QRadioButton;
namespace kv {
class SpinButtons;
}

/// "First Page Header": title, composer and part name with their show
/// switches. Typing the first character of a text ticks its switch.
class CFirstPageHeaderDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 170,
    IDC_SHOW_TITLE = 1040,
    IDC_SHOW_COMPOSER = 1041,
    IDC_SHOW_PART_NAME = 1042,
    IDC_TITLE = 1152,
    IDC_COMPOSER = 1153,
    IDC_PART_NAME = 1154,
  };
  static constexpr int kTitleChars = 47;
  static constexpr int kPartNameChars = 127;

  explicit CFirstPageHeaderDlg(QWidget* parent = nullptr);

  QString m_strTitle;
  QString m_strComposer;
  QString m_strPartName;
  int m_bShowTitle = 0;
  int m_bShowComposer = 0;
  int m_bShowPartName = 1;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
};

/// "Go To ...": a score part, a page or a measure (kinds 0, 1, 2), each with
/// its range and value; the number is limited to the kind's range, never
/// refused. The kind chosen last is kept for the program's run.
class CGoToDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 158,
    IDC_NEW_VIEW = 1040,
    IDC_PART = 1056,
    IDC_PAGE = 1057,
    IDC_MEASURE = 1058,
    IDC_NUMBER_LABEL = 1088,
    IDC_RANGE = 1089,
    IDC_NUMBER = 1152,
    IDC_NUMBER_SPIN = 1168,
  };
  enum Kind : int { kPart = 0, kPage = 1, kMeasure = 2 };

  /// presetKind: the kind the status bar asked for (0..2), or -1.
  explicit CGoToDlg(int presetKind = -1, QWidget* parent = nullptr);

  /// The kind used last in this run (page at the start).
  static int& LastKind();

  int m_anMax[3] = {1, 1, 1};
  int m_anMin[3] = {1, 1, 1};
  int m_anValue[3] = {1, 1, 1};
  /// On entry: whether "Open target in new view" may be ticked; after OK:
  /// whether it is.
  int m_bNewView = 1;

 public slots:
  void accept() override;

 protected:
  void DoDataExchange(kv::DataExchange&) override {}
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowKind(int kind);
  int ReadNumber(int kind) const;

  QRadioButton* m_kinds[3] = {};
  QLabel* m_numberLabel = nullptr;
  QLabel* m_range = nullptr;
  QLineEdit* m_number = nullptr;
  kv::SpinButtons* m_spin = nullptr;
  int m_shown = 1;
};

/// "Starting Measure": the number of the first measure, -10000..10000.
class CStartingMeasureDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 251, IDC_START = 1152 };

  explicit CStartingMeasureDlg(QWidget* parent = nullptr);

  int m_nStartMeasure = 1;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
};
