// Closes every once-only notice (CCustomMsgBox) shown while it lives,
// recording what it showed and leaving its check box as tick says.
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTimer>
#include <vector>

#include "app/custom_msg_box.h"
#include "platform/qt/dialog_exchange.h"

namespace apptest {

struct NoticeCatcher {
  struct Shown {
    QString caption, text;
    bool startedTicked = false;
  };
  explicit NoticeCatcher(bool tickBox) : tick(tickBox)
  {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<CCustomMsgBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      auto* check = box->findChild<QCheckBox*>();
      const auto* text = static_cast<QLabel*>(kv::ControlById(box, CCustomMsgBox::kTextControl));
      shown.push_back({box->windowTitle(), text->text(), check->isChecked()});
      check->setChecked(tick);
      box->Button(0)->click();
    });
    timer.start();
  }
  bool tick;
  QTimer timer;
  std::vector<Shown> shown;
};

}  // namespace apptest
