// The INSTRUMENT SETTINGS dialog: for an output port (or all of them) and a
// bank (or all banks of the port), which instrument name set and drum name
// set apply and which of the 16 channels play drums. It works on its own
// copy of the port records; the opener takes them back after OK. Save and
// Load write and read the custom names as ".CIF" files at once.
#pragma once

#include <QDialog>
#include <array>
#include <optional>

#include "midi/device_masks.h"
#include "midi/name_sets.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollBar;

/// The title of name set 0..11, as the set lists show it.
QString NameSetTitleText(int set);

/// A bank number typed by hand: decimal digits only, at most 16383 (a
/// larger number is taken as 16383); none for empty or other text.
std::optional<int> ParseBankNumber(const QString& text);

class CInstrumentSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kMaxBank = 0x3FFF;
  static constexpr int kAllPorts = 255;

  explicit CInstrumentSettingsDlg(QWidget* parent = nullptr);

  /// Fills the controls from the members (the opener sets them first).
  void Open();
  void accept() override;

  int m_nPort = -1;   // -1: all ports
  int m_nBank = -1;   // -1: all banks of the port
  int m_nPortCount = 1;
  int m_nFirstValidPort = 0;
  int m_nInstrumentSet = -1;
  int m_nDrumSet = -1;
  uint16_t m_wDrumMask = 0;
  std::array<MIDIPORTINFO, kMaxMidiPorts> m_ports;

  QComboBox* portList() const { return m_portList; }
  QLineEdit* bankEdit() const { return m_bankEdit; }
  QCheckBox* allBanks() const { return m_all; }
  QScrollBar* bankArrows() const { return m_bankArrows; }
  QComboBox* instrumentList() const { return m_instrumentList; }
  QComboBox* drumList() const { return m_drumList; }
  /// The drum-row choice of channel 0..15.
  bool PlaysDrums(int channel) const;
  void SetPlaysDrums(int channel, bool drums);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowBank();
  void UpdateBankControls();
  void OnPortChosen();
  void OnBankEdited();
  void ApplyToPort(int port);
  void SaveNames();
  void LoadNames();

  QComboBox* m_portList = nullptr;
  QLabel* m_bankLabel = nullptr;
  QLineEdit* m_bankEdit = nullptr;
  QScrollBar* m_bankArrows = nullptr;
  QCheckBox* m_all = nullptr;
  QComboBox* m_instrumentList = nullptr;
  QComboBox* m_drumList = nullptr;
  std::array<QButtonGroup*, 16> m_channels{};
  bool m_filling = false;
  QString m_bankText;  // the bank edit's last accepted text
};

/// INSTRUMENT SETTINGS on copies of the output ports' records, taken back
/// on OK; true after OK.
bool EditPortInstrumentSettings(QWidget* parent);
