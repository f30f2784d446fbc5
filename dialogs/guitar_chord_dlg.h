// CGuitarChordDlg, "Guitar Chord": composes a chord's label and browses the
// chord library's diagrams for it; adds, changes, deletes, reorders and
// marks library chords, manages the library file and sets the scale of
// chord symbols. The library is loaded when the dialog opens and written
// back when it closes after a change (also on Cancel: only the chord edit
// is dropped then).
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

#include "chords/guitar_chord_lib.h"

class CGuchLabelControls;
class CGuchPreview;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

class CGuitarChordDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 210,
    IDC_SLIDER = 1168,
    IDC_INDEX_SPIN = 1169,
    IDC_INDEX = 1153,
    IDC_PREVIEW = 1088,
    IDC_ADD = 1029,
    IDC_CHANGE = 1024,
    IDC_DELETE = 1025,
    IDC_REORDER = 1027,
    IDC_PRIMARY = 1045,
    IDC_FILE = 1026,
    IDC_INDEX_LABEL = 1089,
    IDC_COUNTER = 1090,
    IDC_SCALE = 1154,
    IDC_SCALE_SPIN = 1170,
  };
  static constexpr int kNoCommand = -1;
  static constexpr uint32_t kLibraryChanged = 0x8000;

  explicit CGuitarChordDlg(int openingCommand = kNoCommand, QWidget* parent = nullptr);
  ~CGuitarChordDlg() override;

  /// The dialog's chord: a copy of the 72-byte record with its display
  /// flags and scale. Called before the dialog opens.
  void SetChord(const uint8_t* guch, int displayFlags, int scale);
  /// Copies the chord into guch, keeping guch's head, and gives back the
  /// display flags and scale. Called after OK.
  void GetChord(uint8_t* guch, int& displayFlags, int& scale) const;
  CGuitarChordLib& Library() { return m_lib; }
  int CurrentIndex() const { return m_nIndex; }
  const std::array<uint8_t, 72>& Chord() const { return m_chord; }

  // The buttons' commands, also reached by the opening command.
  void OnAdd();
  void OnChange();
  void OnDelete();
  void OnReorder();
  void OnPrimary(bool checked);
  void OnFile();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void Initialize();
  void OnLabelChanged();
  void ShowEntry();
  void SetIndex(int index);
  void RefreshAll();
  void UpdateBrowser();
  void UpdateCounter();
  void UpdateButtons();
  void CopyEntryToChord(int index);

  std::array<uint8_t, 72> m_chord{};
  int m_flags = 3;
  int m_scale = 90;
  CGuitarChordLib m_lib;
  int m_openingCommand;
  int m_nIndex = -1;
  uint32_t m_state = 3;
  bool m_initialized = false;
  bool m_updating = false;

  CGuchLabelControls* m_label = nullptr;
  CGuchPreview* m_preview = nullptr;
  QSlider* m_slider = nullptr;
  QSpinBox* m_index = nullptr;
  QLabel* m_indexLabel = nullptr;
  QLabel* m_counter = nullptr;
  QSpinBox* m_scaleStep = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_change = nullptr;
  QPushButton* m_delete = nullptr;
  QPushButton* m_reorder = nullptr;
  QCheckBox* m_primary = nullptr;
};
