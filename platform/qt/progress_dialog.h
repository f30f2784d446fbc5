// The progress display: a modeless QProgressDialog. While it shows, each
// step and each cancel poll processes pending events, but mouse and key
// input to other windows is dropped, so the user can reach only Cancel.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>

#include "platform/core/progress.h"

namespace kv {

class ProgressDialog : public QObject, public Progress {
  Q_OBJECT
 public:
  ProgressDialog();
  ~ProgressDialog() override;

  /// The dialog while it shows, else null.
  QProgressDialog* Dialog() const { return m_dialog; }

 protected:
  void OnShow(std::string_view text, int total) override;
  void OnStep(int position) override;
  bool OnPollCancel() override;
  void OnHide() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Pump();

  QPointer<QProgressDialog> m_dialog;
};

}  // namespace kv
