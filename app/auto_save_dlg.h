// CAutoSaveDlg, "Auto Save Options": when open scores are saved on their
// own (every so many minutes, every so many editing actions, whichever
// comes first, or never) and the file an untitled score is saved to. OK
// writes the choices into the document settings and the AutoSaveFile
// setting; Cancel changes nothing. A double-click shows or hides the file.
#pragma once

#include <QString>

#include "platform/qt/dialog_exchange.h"

class QGroupBox;

class CAutoSaveDlg : public kv::ExchangeDialog {
  Q_OBJECT
 public:
  enum : int {
    IDD = 172,
    IDC_EVERY_MINUTES = 1056,
    IDC_EVERY_ACTIONS = 1057,
    IDC_FIRST = 1058,
    IDC_NEVER = 1059,
    IDC_MINUTES = 1152,
    IDC_ACTIONS = 1153,
    IDC_FILE = 1154,
  };
  enum Rule : int { kMinutes = 0, kActions = 1, kWhicheverFirst = 2, kNever = 3 };
  static constexpr int kMaxPath = 260;

  explicit CAutoSaveDlg(QWidget* parent = nullptr);

  int m_nMinutes = 15;
  int m_nActions = 75;
  int m_nRule = kWhicheverFirst;
  QString m_strFile;

 public slots:
  void accept() override;

 protected:
  void DoDataExchange(kv::DataExchange& exchange) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void EnableForRule(int rule);

  QGroupBox* m_fileGroup = nullptr;
};
