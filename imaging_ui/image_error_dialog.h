// The Error Report dialog that shows the imaging library's error list.
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;
class QPushButton;

/// "Error Report": the report text in a read-only box; the Save Log, To
/// Clipboard and Clear Log buttons exist but stay disabled.
class CImageErrorDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 11005;

  explicit CImageErrorDlg(const std::string& report, QWidget* parent = nullptr);

  QPlainTextEdit* Log() const { return m_log; }
  QPushButton* CloseButton() const { return m_close; }

 private:
  QPlainTextEdit* m_log;
  QPushButton* m_close;
};

/// Routes CheckGearError's reports to a beep and a modal CImageErrorDlg
/// over parent.
void InstallImageErrorDialog(QWidget* parent);
