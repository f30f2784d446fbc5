// The parameter dialogs of three palette tools: "Multiple-measure Rest"
// (how many measures), "Time Signature" (numerator and denominator) and
// "Rhythmic Groups" (divisions in the time of a value). Each number is an
// edit with a spin control beside it; OK refuses a number out of range.
#pragma once

#include <QString>
#include <vector>

#include "platform/qt/dialog_exchange.h"

class QLineEdit;
class QSpinBox;

class CToolParameterDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  struct Field {
    int id;  // the edit's control id; its spin control has id + 16
    QString label;
    int min, max;
    int value;
  };

  CToolParameterDlg(const QString& title, std::vector<Field> fields, QWidget* parent = nullptr);
  int Value(int index) const { return m_fields[size_t(index)].value; }

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<Field> m_fields;
  std::vector<QLineEdit*> m_edits;
  std::vector<QSpinBox*> m_spins;
};

/// Selecting the multiple-measure rest, time signature or custom rhythmic
/// group tool asks for its numbers, which the tool then inserts; OK stores
/// them in the palette, Cancel keeps the old ones. Other tools, and a tool
/// being taken off, ask nothing. True when new values were stored.
bool AskToolParameters(QWidget* parent, int toolId);
