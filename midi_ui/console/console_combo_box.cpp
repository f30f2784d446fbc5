/*
 * Fills a combo box with the MIDI ports chosen in a global bit mask and finds its items by their
 * data, not by their row. The constructor adds no items, and the mask is read only in FillDevices,
 * which must run again when the chosen devices change.
 */
#include "midi_ui/console/console_combo_box.h"

#include <algorithm>

#include "midi/device_masks.h"

CConsoleComboBox::CConsoleComboBox(QWidget* parent, bool input, bool allDevices, Label label)
    : CALComboBox(parent), m_input(input), m_allDevices(allDevices), m_label(label)
{
}

bool CConsoleComboBox::FillDevices(int selectedValue)
{
  const int count = std::min(m_input ? MidiInputDeviceCount() : MidiOutputPortCount(), kMaxMidiPorts);
  const uint32_t mask = m_input ? InputDeviceMaskByte : OutputPortMaskByte;
  int chosen = 0;
  // Bits at or above count are ignored: mask 0b1101 with three ports gives 2.
  for (int entry = 0; entry < count; ++entry) chosen += mask >> entry & 1;
  if (chosen == 0)
    return false;
  setUpdatesEnabled(false);
  clear();
  if (m_allDevices && chosen > 1)
    addItem(QStringLiteral("All devices"), kAllDevices);
  for (int entry = 0; entry < count; ++entry)
    if (mask >> entry & 1)
      addItem(m_label == Label::Number ? QString::number(entry) : QString(QChar('A' + entry)), entry);
  // An unknown value yields -1 from findData, which becomes row 0.
  setCurrentIndex(std::max(findData(selectedValue), 0));
  setUpdatesEnabled(true);
  return true;
}

int CConsoleComboBox::GetSelectedValue() const
{
  return currentIndex() < 0 ? -1 : currentData().toInt();
}

bool CConsoleComboBox::SelectValue(int value)
{
  const int index = findData(value);
  if (index < 0)
    return false;
  setCurrentIndex(index);
  return true;
}
