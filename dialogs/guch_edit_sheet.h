// The chord edit sheet (Label and Frets pages) that adds chords to the
// library or changes one chord's diagram, the library management dialog
// (export, import, reset, clear) and the self-closing "Ready" notice.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class CGuitarChordLib;
class CGuchPreview;
class CGuchLabelControls;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

/// Shows "Ready" for ms milliseconds (limited to 100..5000); the modal result.
int ShowTimedNotice(int ms, QWidget* parent = nullptr);

class CReadyPopupDlg : public QDialog {
  Q_OBJECT
 public:
  CReadyPopupDlg(int ms, QWidget* parent);
  int DisplayTime() const { return m_ms; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int m_ms;
};

class CGuchEditSheet : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDC_GRID = 1136,
    IDC_POSITION = 1137,
    IDC_STRING_TOOL = 1024,
    IDC_MUTE_TOOL = 1025,
    IDC_BARRE_TOOL = 1026,
    IDC_CLEAR_ALL = 1027,
    IDC_COPY = 1028,
    IDC_PASTE = 1029,
    IDC_LABEL_PREVIEW = 1152,
    IDC_PREVIEW = 1088,
  };

  /// Add mode when library is given (Label and Frets pages, OK reads "Add"
  /// and adds to the library, Cancel reads "Done"), else change mode (Frets
  /// page only).
  CGuchEditSheet(uint32_t captionId, QWidget* parent, CGuitarChordLib* library);
  ~CGuchEditSheet() override;

  /// The 72-byte chord being edited.
  std::array<uint8_t, 72>& Chord() { return m_chord; }
  void SetDisplayFlags(int flags) { m_flags = flags; }
  /// Refreshes the controls from the chord (after Chord() was set).
  void LoadChord();
  QTabWidget* Tabs() const { return m_tabs; }
  CGuchPreview* FretsPreview() const { return m_fretsPreview; }
  CGuchPreview* LabelPreview() const { return m_labelPreview; }

  /// OK: in add mode the chord joins the library (after a question when
  /// its label is there already) and the sheet stays open.
  void accept() override;

 private:
  void ChordChanged();
  void SelectTool(int tool);

  std::array<uint8_t, 72> m_chord{};
  int m_flags = 3;
  CGuitarChordLib* m_library;
  QTabWidget* m_tabs = nullptr;
  CGuchLabelControls* m_label = nullptr;
  CGuchPreview* m_labelPreview = nullptr;
  CGuchPreview* m_fretsPreview = nullptr;
  QComboBox* m_grid = nullptr;
  QComboBox* m_position = nullptr;
  QLineEdit* m_fretsLabel = nullptr;
  QPushButton* m_paste = nullptr;
  QPushButton* m_ok = nullptr;
  bool m_filling = false;
};

class CGuchLibraryDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int { IDC_EXPORT = 1024, IDC_IMPORT = 1025, IDC_RESET = 1026, IDC_CLEAR = 1027 };
  enum Result : int { kClosed = 0, kExported = 1, kImported = 2, kReset = 3, kCleared = 4 };

  CGuchLibraryDlg(CGuitarChordLib& library, QWidget* parent);
  int ResultCode() const { return m_result; }

 private:
  void Finish(int result);

  CGuitarChordLib& m_library;
  int m_result = kClosed;
};
