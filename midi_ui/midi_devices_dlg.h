// CMidiDevicesDlg, "Midi devices": the MIDI output ports used for playback
// (port 0 the mapper, alone or not at all) and, in a list the dialog keeps
// hidden, the MIDI input devices. The opener sets the two masks, runs the
// dialog and reads them back after OK, which also stores them in the
// profile and in the one-byte working copies. The dialog also switches MIDI
// thru (what arrives at the chosen inputs is played at once).
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QListWidget;
class QLabel;

class CMidiDevicesDlg : public QDialog {
  Q_OBJECT
 public:
  // Control ids.
  enum : int {
    IDC_INPUT_LABEL = 20979,
    IDC_INPUT_LIST = 20977,
    IDC_OUTPUT_LABEL = 20980,
    IDC_OUTPUT_LIST = 20978,
  };

  explicit CMidiDevicesDlg(QWidget* parent = nullptr);

  /// Fills both lists from the timing library's devices and selects the
  /// entries of the masks.
  void OnInitDialog();
  QListWidget* OutputList() const { return m_outputs; }
  QListWidget* InputList() const { return m_inputs; }
  QCheckBox* ThruBox() const { return m_thru; }

  void accept() override;

  uint32_t m_inputMask = 0;
  uint32_t m_outputMask = 0;

 private:
  void OnOutputSelectionChanged();

  QLabel* m_inputLabel = nullptr;
  QListWidget* m_inputs = nullptr;
  QLabel* m_outputLabel = nullptr;
  QListWidget* m_outputs = nullptr;
  QCheckBox* m_thru = nullptr;
  bool m_filling = false;
};

class CMidDoc;
/// Playback > Midi Devices of a document: runs the dialog on the document's
/// device masks and applies the choice after OK; false when cancelled.
bool RunMidiDevicesCommand(CMidDoc& doc, QWidget* parent);
