// The Transpose sheet: the Type page (clef, key or pitch, with its values
// and options) and the Limits page (measure range, instrument part, voice).
// The score document fills both before showing the sheet and reads them
// after OK; the sheet itself changes nothing.
#pragma once

#include <utility>

#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "editor/transposer.h"
#include "platform/qt/dialog_exchange.h"

class QComboBox;
class QLabel;
class QScrollBar;
class QTabWidget;
class CTransposeLimitsPage;

/// Five staff lines with the chosen clef and key signature in the music
/// font, the quantity not being changed in grey; nothing without the font.
class CKeySigStatic : public QWidget {
 public:
  explicit CKeySigStatic(QWidget* parent) : QWidget(parent) { setMinimumSize(150, 90); }
  int m_nType = TransposeSettings::kKey;
  int m_nKey = 0;
  int m_nClef = 1;

 protected:
  void paintEvent(QPaintEvent*) override;
};

class CTransposeTypePage : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 156,
    IDC_MOVE_NOTES = 1040,
    IDC_ENHARMONIC = 1041,
    IDC_ADJUST_STEMS = 1042,
    IDC_SYMBOLS = 1043,
    IDC_ASK_SYMBOL = 1044,
    IDC_CLEF = 1056,
    IDC_KEY = 1057,
    IDC_PITCH = 1058,
    IDC_UP = 1059,
    IDC_DOWN = 1060,
    IDC_PREVIEW = 1088,
    IDC_MAJOR = 1089,
    IDC_MINOR = 1090,
    IDC_STRATEGY = 1136,
    IDC_HALF_STEPS = 1152,
    IDC_OCTAVES = 1153,
    IDC_BAR = 1168,
  };

  CTransposeTypePage(CTransposeLimitsPage* limits, QWidget* parent);

  void Load(const TransposeSettings& settings);
  void Store(TransposeSettings& settings) const;

  int GetType() const;
  void SetType(int type);
  int GetDirection() const;
  void SetDirection(int direction);
  int GetKey() const;
  void SetKey(int key);
  int GetClef() const;
  void SetClef(int clef);
  /// The key's major and minor names and the preview, after a change of key
  /// or clef.
  void ShowKeyNames();

  int m_nHalfSteps = 0;
  int m_bEnharmonically = 0;
  int m_nOctaves = 0;
  int m_bAdjustStems = 0;
  int m_bTransposeSymbols = 1;
  int m_bAskForNewSymbol = 0;
  int m_nStrategy = 0;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ConfigureBar();
  void SetControlStates();
  void OnTypeClicked();
  void OnBarAction(int action);

  CTransposeLimitsPage* m_limits;
  QScrollBar* m_bar;
  CKeySigStatic* m_preview;
  QLabel* m_major;
  QLabel* m_minor;
  QComboBox* m_strategy;
  int m_nType = TransposeSettings::kKey;
  int m_nDirection = 1;
  int m_nKey = 0;
  int m_nClef = 1;
  bool m_bOpened = false;
};

class CTransposeLimitsPage : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 155,
    IDC_ENTIRE = 1056,
    IDC_SELECTED = 1057,
    IDC_MEASURE = 1058,
    IDC_PART = 1136,
    IDC_VOICE = 1137,
    IDC_FIRST = 1152,
    IDC_LAST = 1153,
  };
  enum Range { kEntireScore = 0, kSelectedArea = 1, kMeasures = 2 };

  /// Measures in display numbering (firstMeasure: the score's first); a
  /// selection boundary of 0 means none.
  CTransposeLimitsPage(int lastMeasure, int selectionFirst, int selectionLast, QWidget* parent,
                       int firstMeasure = 1);

  /// The part rows after "All Parts" and the cursor staff's row.
  void SetParts(const std::vector<QString>& names, int cursorRow);
  /// The Type page is told the clef and key in force at the first measure
  /// of the part row chosen.
  std::function<void(int row, int firstMeasure, int& clef, int& key)> m_keyAndClefInForce;
  void SelectCursorPart();
  void SetTypePage(CTransposeTypePage* type) { m_type = type; }
  /// The selected measures the page was given (display numbering).
  bool HasSelection() const { return m_nSelectionFirst > 0 && m_nSelectionLast >= m_nSelectionFirst; }
  int SelectionFirst() const { return m_nSelectionFirst; }
  int SelectionLast() const { return m_nSelectionLast; }
  /// The measures (display numbering) the range choice stands for: the
  /// selection's for "Selected Area", the two fields' for "Measure", and
  /// none for the entire score.
  std::optional<std::pair<int, int>> ChosenRange() const;
  bool WasShown() const { return m_bShown; }

  int m_nRange = kEntireScore;
  int m_nFirstMeasure = 1;
  int m_nLastMeasure = 1;
  int m_nPart = 0;
  int m_nVoice = 0;
  int m_nScoreFirstMeasure = 1;
  int m_nScoreLastMeasure = 1;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void showEvent(QShowEvent* event) override;

 private:
  void SetControlStates();
  void OnPartChanged();
  bool m_bShown = false;
  int m_nSelectionFirst = 0;
  int m_nSelectionLast = 0;

  CTransposeTypePage* m_type = nullptr;
  QComboBox* m_partCombo;
  QComboBox* m_voiceCombo;
  int m_nCursorRow = 0;
};

/// "Transpose": the Type page first, the Limits page second. A page's values
/// are read back when it is left (a refused value keeps it open) and shown
/// again when it is returned to; OK validates both.
class CTransposeSheet : public QDialog {
  Q_OBJECT
 public:
  CTransposeSheet(int lastMeasure, int selectionFirst, int selectionLast, QWidget* parent, int firstMeasure = 1);
  CTransposeTypePage& TypePage() { return *m_type; }
  CTransposeLimitsPage& LimitsPage() { return *m_limits; }
  QTabWidget* Tabs() const { return m_tabs; }

 public slots:
  void accept() override;

 private:
  void OnPageChanged(int index);

  QTabWidget* m_tabs;
  CTransposeLimitsPage* m_limits;
  CTransposeTypePage* m_type;
  int m_nPage = 0;
  bool m_bTurningBack = false;
};
