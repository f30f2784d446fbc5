/*
 * Runs the GoogleTest tests after installing the global state reset.
 */
#include <gtest/gtest.h>

#include "support/global_state.h"

int main(int argc, char** argv)
{
  testing::InitGoogleTest(&argc, argv);
  kvtest::InstallGlobalStateReset();
  return RUN_ALL_TESTS();
}
