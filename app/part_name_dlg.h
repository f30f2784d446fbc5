// The Part Name dialog: the name of the part a recognition job builds. The
// name holds at most 64 characters: typing stops there, and a longer
// prefilled name is refused at OK.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class CPartNameDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kName = 1152;
  static constexpr int kMaxName = 64;

  explicit CPartNameDlg(QWidget* parent = nullptr);

  /// Filled before exec, read after OK.
  QString m_strName;

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* m_name;
};
