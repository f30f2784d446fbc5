// The progress display of the program: a small modeless dialog with a text,
// a progress bar and a Cancel button (or an information icon when the work
// cannot be cancelled). While it shows, each pump processes pending events
// but drops mouse and key input to the windows that were open when it
// opened, so the user can reach Cancel and any box the work shows; the
// windows still repaint and timers still run.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <vector>

#include "platform/core/progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

/// The dialog itself; Cancel (or Escape) rejects it.
class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  ProgressWindow(bool cancelEnabled, QWidget* owner);
  /// Shows text, growing the box when it needs more lines.
  void SetText(const QString& text);
  QLabel* Text() const { return m_text; }
  QProgressBar* Bar() const { return m_bar; }
  QPushButton* CancelButton() const { return m_cancel; }
  QLabel* Icon() const { return m_icon; }

 private:
  QLabel* m_text;
  QLabel* m_icon;
  QProgressBar* m_bar;
  QPushButton* m_cancel;
};

/// Installed as the progress display (kv::ScopedProgressDisplay).
class ProgressDialog : public QObject, public ProgressDisplay {
  Q_OBJECT
 public:
  ProgressDialog();
  ~ProgressDialog() override;

  /// The dialog while it shows, else null.
  ProgressWindow* Dialog() const { return m_dialog; }

  bool Open(bool cancelEnabled) override;
  bool IsOpen() const override { return !m_dialog.isNull(); }
  void ShowText(std::string_view text) override;
  void ShowBar(int low, int high, int position) override;
  bool Pump() override;
  void ShowStatus(std::string_view text) override;
  void Close() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<ProgressWindow> m_dialog;
  std::vector<QPointer<QWidget>> m_blocked;  // windows open when the work began
  bool m_cancelled = false;
  bool m_waitCursor = false;
};

}  // namespace kv
