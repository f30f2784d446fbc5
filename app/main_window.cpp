#include "app/main_window.h"

#include <QString>

#include "platform/core/resources.h"

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
  setWindowTitle(QString::fromUtf8(kv::LoadString(12).data(), qsizetype(kv::LoadString(12).size())));
  resize(1024, 768);
}
