// CJoinVoicesDlg, "Join Voices": the largest horizontal distance (1..20, in
// 32nds of the staff height) at which two voices written one after the other
// are joined into one column. The opener sets m_nFactor (the factor of the
// program's run) and reads it back after OK.
#pragma once

#include "platform/qt/dialog_exchange.h"

class CJoinVoicesDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 224,
    IDC_FACTOR = 1152,
  };

  explicit CJoinVoicesDlg(QWidget* parent = nullptr);

  int m_nFactor = 6;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
};
