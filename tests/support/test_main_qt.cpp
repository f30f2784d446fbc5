// Main for ui tests: one QApplication for the whole program, offscreen unless
// the caller chose a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "support/global_state.h"

int main(int argc, char** argv)
{
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  kvtest::InstallGlobalStateReset();
  return RUN_ALL_TESTS();
}
