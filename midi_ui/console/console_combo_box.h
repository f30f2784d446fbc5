// A list of the chosen MIDI output ports (or input devices): one item per
// entry whose bit is set in the working mask, labelled by letter ("A" is
// port 0) or by number, with the entry number as item data; "All devices"
// (item data 255) comes first when it is asked for and more than one entry
// is chosen.
#pragma once

#include "midi_ui/console/al_combo_box.h"

class CConsoleComboBox : public CALComboBox {
  Q_OBJECT
 public:
  enum class Label { Number, Letter };
  static constexpr int kAllDevices = 255;

  explicit CConsoleComboBox(QWidget* parent = nullptr, bool input = false, bool allDevices = true,
                            Label label = Label::Letter);

  /// Refills the list and selects the item of selectedValue, else the
  /// first. False, leaving the list as it was, when no entry is chosen.
  bool FillDevices(int selectedValue);
  /// The item data of the selected item; -1 when the list is empty.
  int GetSelectedValue() const;
  /// Selects the item of value; false, changing nothing, when none has it.
  bool SelectValue(int value);

 private:
  bool m_input;
  bool m_allDevices;
  Label m_label;
};
