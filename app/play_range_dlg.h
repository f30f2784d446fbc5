// CPlayRangeDlg, "Set MIDI Play Range": which measures of a score play (a
// range, or all of it) and whether playback loops. Measures are display
// numbers. The opener constructs it with the score's first and last measure
// and the current range (a range start below the first measure means none:
// the dialog opens on Play All), sets m_bLoop, runs it and reads m_nPlayAll,
// m_nFrom, m_nTo and m_bLoop after OK.
#pragma once

#include "platform/qt/dialog_exchange.h"

class QLineEdit;

class CPlayRangeDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 168,
    IDC_FIRST_BUTTON = 1024,
    IDC_LAST_BUTTON = 1025,
    IDC_LOOP = 1040,
    IDC_PLAY_RANGE = 1056,
    IDC_PLAY_ALL = 1057,
    IDC_FROM = 1152,
    IDC_TO = 1153,
    IDC_FROM_SPIN = 1168,
    IDC_TO_SPIN = 1169,
  };

  CPlayRangeDlg(int first, int last, int from, int to, QWidget* parent = nullptr);

  int m_nFrom = 1;
  int m_nTo = 1;
  int m_nPlayAll = 0;  // 0 Play Range, 1 Play All
  int m_bLoop = 0;
  int m_nFirst = 1;
  int m_nLast = 1;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;

 private:
  QLineEdit* m_from = nullptr;
  QLineEdit* m_to = nullptr;
};
