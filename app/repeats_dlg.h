// CRepeatsDlg, "Repeats": how many times an ending is repeated (1 to 10),
// typed into an edit or stepped with its spin control. The opener sets
// m_nCount, runs the dialog and reads m_nCount after OK.
#pragma once

#include "platform/qt/dialog_exchange.h"

class QLineEdit;
class QSpinBox;

class CRepeatsDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 215,
    IDC_COUNT = 1152,
    IDC_COUNT_SPIN = 1168,
  };
  static constexpr int kMinCount = 1;
  static constexpr int kMaxCount = 10;

  explicit CRepeatsDlg(QWidget* parent = nullptr);

  int m_nCount = 1;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* m_edit = nullptr;
  QSpinBox* m_spin = nullptr;
};
