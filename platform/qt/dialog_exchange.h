// Dialogs whose controls are reached by numeric control ids, with data
// exchange between members and controls and validation of what the user
// typed (ranges, maximum lengths), in the order the dialog lists them.
#pragma once

#include <QDialog>
#include <QString>

namespace kv {

/// Gives widget a control id within its dialog.
void SetControlId(QWidget* widget, int id);
int ControlIdOf(const QWidget* widget);
/// The child of dialog with control id, or null.
QWidget* ControlById(const QWidget* dialog, int id);

/// The refusal of a number outside min..max, as the exchange shows it.
QString IntRangeMessage(int min, int max);

/// One exchange: to the controls (loading) or from them (saving, with
/// validation). The first failed validation tells the user, puts the focus
/// on the control and makes every later step do nothing.
class DataExchange {
 public:
  DataExchange(QWidget* dialog, bool save) : m_dialog(dialog), m_save(save) {}

  bool Saving() const { return m_save; }
  bool Failed() const { return m_failed; }

  /// A number in a line edit or spin box; saving checks min..max.
  void Int(int id, int& value, int min, int max);
  /// Text in a line edit (or a label when loading); saving checks the
  /// length, loading sets the edit's maximum.
  void Text(int id, QString& value, int maxChars = -1);
  /// A check box: 0 clear, 1 ticked.
  void Check(int id, int& state);
  /// A group of radio buttons with consecutive ids from firstId: the index
  /// of the chosen one, -1 for none.
  void Radio(int firstId, int& index);

 private:
  void Fail(QWidget* control, const QString& message);

  QWidget* m_dialog;
  bool m_save;
  bool m_failed = false;
};

/// A dialog that exchanges its data when it opens and when OK is pressed;
/// OK closes it only when every value is valid.
class ExchangeDialog : public QDialog {
  Q_OBJECT
 public:
  using QDialog::QDialog;

  /// Runs the exchange in one direction; false when a value was refused.
  bool UpdateData(bool save);

 public slots:
  void accept() override;

 protected:
  virtual void DoDataExchange(DataExchange& exchange) = 0;
  void showEvent(QShowEvent* event) override;

 private:
  bool m_initialised = false;
};

}  // namespace kv
