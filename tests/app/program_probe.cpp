// The program as it runs, with a user: the About box is answered as it
// shows, then each MDI window's size is printed ("window <title> <w>x<h>")
// and File > Exit is chosen. The exit status is the program's own.
//   program_probe [files...]
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <cstdio>

#include "app/main_frame.h"
#include "app/program_main.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/guarded_application.h"

int main(int argc, char** argv)
{
  kv::GuardedApplication app(argc, argv);
  constexpr int kExit = 57665;
  QTimer user;
  user.setInterval(20);
  int quietTicks = 0;
  QObject::connect(&user, &QTimer::timeout, [&user, &quietTicks] {
    CMainFrame* frame = nullptr;
    bool dialogShown = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (auto* main = qobject_cast<CMainFrame*>(window); main && main->isVisible())
        frame = main;
      if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
        dialogShown = true;
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
      }
    }
    quietTicks = frame && !dialogShown ? quietTicks + 1 : 0;
    if (quietTicks < 5)
      return;
    user.stop();
    for (QMdiSubWindow* window : frame->MdiArea()->subWindowList())
      std::printf("window %s %dx%d\n", qPrintable(window->windowTitle()), window->width(), window->height());
    std::fflush(stdout);
    if (QAction* exit = kv::FindCommandAction(frame->findChildren<QAction*>(), kExit))
      exit->trigger();
  });
  user.start();
  return RunProgram(app);
}
