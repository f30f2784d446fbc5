// The program's QApplication: an exception that escapes the handling of an
// event (input, painting, timers, posted messages, queued calls) is reported
// with the critical-error message, the event counts as handled and the
// program carries on.
#pragma once

#include <QApplication>

namespace kv {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  // Set while the message is up: an event of its modal loop that fails again
  // (a paint that throws each time) is not reported a second time.
  bool m_reporting = false;
};

}  // namespace kv
