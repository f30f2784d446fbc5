// CAdvancedSettingsDlg, "Settings": the hidden dialog (Help > About with
// Shift and Ctrl held) that switches ten option bits of the image view,
// score view, application and scanner settings and of the program's flags
// word. OK writes the bits back; Cancel changes nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/qt/dialog_exchange.h"

class CAdvancedSettingsDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int { IDD = 173, IDC_FIRST_OPTION = 1040, kOptionCount = 10 };

  /// programFlags: the application's flags word (its bit 0x8 draws the next
  /// score painting object by object).
  explicit CAdvancedSettingsDlg(uint32_t& programFlags, QWidget* parent = nullptr);

  /// The ticks, in control order 1040..1049.
  std::array<int, kOptionCount> m_options{};

 public slots:
  void accept() override;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;

 private:
  uint32_t& m_programFlags;
};
