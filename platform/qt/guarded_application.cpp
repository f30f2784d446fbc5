#include "platform/qt/guarded_application.h"

#include "platform/qt/command_routing.h"

namespace kv {

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (!m_reporting) {
      m_reporting = true;
      try {
        CommandRouter::ReportHandlerFailure();
      } catch (...) {
        // The report itself failed: there is nobody left to tell.
      }
      m_reporting = false;
    }
    return true;
  }
}

}  // namespace kv
