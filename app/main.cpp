/*
 * Creates the application object, which Qt widgets need, then runs the program.
 */
#include "app/program_main.h"
#include "platform/qt/guarded_application.h"

int main(int argc, char** argv)
{
  kv::GuardedApplication app(argc, argv);
  return RunProgram(app);
}
