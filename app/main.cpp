#include <QApplication>

#include "app/program_main.h"

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  return RunProgram(app);
}
