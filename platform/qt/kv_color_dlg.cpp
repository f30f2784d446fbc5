/*
 * Keeps one set of custom colours for the process, copies it into Qt's grid when a dialog is built
 * and takes the grid back when the dialog ends. Red sits in the lowest byte, so 0x0000FF is pure
 * red.
 */
#include "platform/qt/kv_color_dlg.h"

#include <algorithm>

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF;

// Qt keeps one process-wide set of 16 custom colours too: it shows ours.
void ShowCustomColours()
{
  const CustomColours& colours = g_customColors();
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = colours.entries[size_t(i)];
    QColorDialog::setCustomColor(i, c == kFree ? QColor(Qt::white) : ColorRefToQColor(c));
  }
}

// Colours the user added in the dialog's own custom-colour grid are kept.
void TakeCustomColours()
{
  CustomColours& colours = g_customColors();
  for (int i = 0; i < 16; ++i) {
    const uint32_t shown = QColorToColorRef(QColorDialog::customColor(i));
    uint32_t& slot = colours.entries[size_t(i)];
    // A free slot is shown as white, so white coming back leaves it free; a slot in use takes
    // whatever is shown, white included.
    if (slot != kFree || shown != 0xFFFFFF)
      slot = shown;
  }
}

}  // namespace

void CustomColours::Reset()
{
  entries = {0x00F0FFFF, 0x00FFF0F0, 0x00FFF0FF, 0x00F0FFF0, 0x00FFFFF0, 0x00F0F0FF, 0x00F0F0F0};
  // The short list above leaves the rest at zero, which would count as black.
  std::fill(entries.begin() + 7, entries.end(), kFree);
}

CustomColours& g_customColors()
{
  static CustomColours colours;
  return colours;
}

int AddCustomColor(uint32_t c)
{
  // Without its top byte a colour can never equal the free mark.
  c &= 0xFFFFFF;
  auto& entries = g_customColors().entries;
  for (uint32_t slot : entries)
    if (slot != kFree && slot == c)
      return 1;
  auto free = std::find(entries.begin(), entries.end(), kFree);
  *(free != entries.end() ? free : entries.begin()) = c;
  return 0;
}

QColor ColorRefToQColor(uint32_t c)
{
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

uint32_t QColorToColorRef(const QColor& colour)
{
  return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}

CKVColorDlg::CKVColorDlg(uint32_t initial, int flags, QWidget* parent)
    : QColorDialog(ColorRefToQColor(initial & 0xFFFFFF), parent)
{
  // Qt's own dialog: the same look on every desktop, and custom colours
  // that are ours to set.
  setOptions(QColorDialog::ColorDialogOptions(flags) | QColorDialog::DontUseNativeDialog);
  // Added before the grid is filled, so the initial colour appears in it.
  AddCustomColor(initial);
  ShowCustomColours();
}

uint32_t CKVColorDlg::GetColor() const
{
  return QColorToColorRef(result() == QDialog::Accepted ? selectedColor() : currentColor());
}

void CKVColorDlg::done(int result)
{
  // Grid changes are kept even on Cancel. The chosen colour is added only after the base call,
  // which settles selectedColor.
  TakeCustomColours();
  QColorDialog::done(result);
  if (result == QDialog::Accepted) {
    AddCustomColor(QColorToColorRef(selectedColor()));
    ShowCustomColours();
  }
}
