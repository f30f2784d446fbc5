// A process for the single-instance tests.
//   instance_probe first <folder>   claims the instance, prints "ready", then
//                                   prints each path handed over and ends
//   instance_probe second <folder> <path>...
//                                   hands the paths over (exit 0) or, when it
//                                   is the first itself, exits 3
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "platform/qt/single_instance.h"

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3)
    return 2;
  kv::SingleInstance instance(args[2]);
  if (args[1] == "first") {
    if (!instance.Claim())
      return 3;
    QObject::connect(&instance, &kv::SingleInstance::filesReceived, [](const QStringList& paths) {
      std::printf("received %d\n", int(paths.size()));
      for (const QString& path : paths) std::printf("%s\n", path.toUtf8().constData());
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
    QTimer::singleShot(15000, [] { QCoreApplication::exit(4); });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  }
  if (instance.Claim())
    return 3;
  return instance.HandOver(args.mid(3)) ? 0 : 1;
}
