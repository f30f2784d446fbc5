// CKVColorDlg: the colour dialog every colour choice of the program opens,
// with 16 custom colours shared by all of them for the life of the process
// (not saved). Colours are COLORREF values, 0x00BBGGRR.
#pragma once

#include <QColorDialog>
#include <array>
#include <cstdint>

/// The program-wide custom colours; -1 (0xFFFFFFFF) marks a free slot.
struct CustomColours {
  std::array<uint32_t, 16> entries{};

  CustomColours() { Reset(); }
  /// The seven preset pale colours, then nine free entries.
  void Reset();
};
CustomColours& g_customColors();

/// 1 when c (low 24 bits) is already one of the custom colours; otherwise
/// stores it in the first free slot (slot 0 when none is free) and returns 0.
int AddCustomColor(uint32_t c);

class CKVColorDlg : public QColorDialog {
  Q_OBJECT
 public:
  /// initial: COLORREF, added to the custom colours. flags: QColorDialog options.
  explicit CKVColorDlg(uint32_t initial, int flags = 0, QWidget* parent = nullptr);

  /// The chosen colour as COLORREF.
  uint32_t GetColor() const;

 public slots:
  /// OK: the chosen colour joins the custom colours.
  void done(int result) override;
};

/// QColor <-> COLORREF.
QColor ColorRefToQColor(uint32_t c);
uint32_t QColorToColorRef(const QColor& colour);
