// Define Voice Colors and Define Hidden Symbols Color: four (or five)
// colour choosers over the colour table of the view settings block
// (colour k at byte 4 + 4k, 0x00BBGGRR). OK writes the chosen colours into
// the block; Cancel and Reset alone store nothing.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <array>
#include <cstdint>
#include <span>

/// A drop-down list of colour swatches: nine standard colours, then
/// "Other..." whose item data is the custom colour. Items carry their
/// colour (0x00BBGGRR) as item data.
class CColorCombo : public QComboBox {
  Q_OBJECT
 public:
  static constexpr int kItemHeight = 16;
  static constexpr std::array<uint32_t, 9> kStandardColours = {
      0x000000, 0x0000FF, 0x00C000, 0xFF0000, 0x808080, 0x800080, 0x00FFFF, 0xFFFF00, 0xC080FF};

  explicit CColorCombo(QWidget* parent = nullptr);

  /// The nine standard colours and "Other..." holding custom.
  void Fill(uint32_t custom);
  /// Makes colour the custom one, then selects the first item that holds
  /// it (a standard colour selects its own entry); the selected index.
  int SelectColor(uint32_t colour);
  uint32_t ItemColor(int index) const;
  uint32_t SelectedColor() const { return ItemColor(currentIndex()); }
  bool IsOtherSelected() const { return currentIndex() == count() - 1; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class CVoiceColorsDlg : public QDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD_VOICES = 216,
    IDD_HIDDEN = 20781,
    IDC_VOICE1 = 1136,  // 1136..1139
    IDC_GENERAL = 1140,
    IDC_RESET = 1024,
  };
  static constexpr size_t kSettingsSize = 104;

  /// templateId: IDD_VOICES (voice colours) or IDD_HIDDEN (hidden-symbol
  /// colours); viewSettings: the view settings block the dialog edits.
  CVoiceColorsDlg(int templateId, std::span<uint8_t, kSettingsSize> viewSettings, QWidget* parent = nullptr);

  CColorCombo* Combo(int controlId) const;
  /// Reset: the defaults of the block, or with Shift and Ctrl every combo
  /// takes the first combo's custom colour.
  void OnReset();

 public slots:
  void accept() override;

 private:
  void OnSelected(CColorCombo* combo, int index);

  std::span<uint8_t, kSettingsSize> m_settings;
  int m_firstSlot;
  std::array<CColorCombo*, 4> m_voices{};
  CColorCombo* m_general = nullptr;
};
