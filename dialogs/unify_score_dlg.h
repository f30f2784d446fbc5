// CUnifyScoreDlg, "Unify Score": which score-wide clean-ups Unify Signatures
// runs: key and time signatures (from the first system, parsing for changes,
// or from the topmost staff line), clefs (every measure, or the first
// measure of the first system), and rests in empty measures. A new dialog
// starts from the defaults.
#pragma once

#include "platform/qt/dialog_exchange.h"

class CUnifyScoreDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 157,
    IDC_KEY_TIME = 1040,
    IDC_CLEFS = 1041,
    IDC_RESTS = 1042,
    IDC_KEY_FIRST_SYSTEM = 1056,
    IDC_KEY_TOP_LINE = 1057,
    IDC_CLEF_EVERY_MEASURE = 1058,
    IDC_CLEF_FIRST_MEASURE = 1059,
  };

  explicit CUnifyScoreDlg(QWidget* parent = nullptr);

  int m_bUnifyKeyAndTime = 1;
  int m_bUnifyClefs = 0;
  int m_nKeyAndTimeBasis = 1;  // 0 first system, parsing for changes; 1 topmost staff line
  int m_nClefBasis = 0;        // 0 every measure; 1 first measure of the first system
  int m_bInsertEmptyRests = 0;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;

 private:
  void SetControlStates();
};
