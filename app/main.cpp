#include <QApplication>

#include "app/main_window.h"

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Almerin");
  QApplication::setApplicationName("Korvandeli Guitar 2.0");
  MainWindow window;
  window.show();
  return app.exec();
}
