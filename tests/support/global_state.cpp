/*
 * Resets the store, editor and progress state, either on request or through a listener that
 * GoogleTest calls before each test.
 */
#include "support/global_state.h"

#include <gtest/gtest.h>

#include "editor/editor_globals.h"
#include "platform/core/progress.h"
#include "score/store_globals.h"

namespace kvtest {

void ResetGlobalState()
{
  StoreGlobals().Reset();
  EditorGlobals().Reset();
  kv::ResetProgressState();
}

namespace {

// Runs before each test's fixture is built.
class ResetBeforeEachTest : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { ResetGlobalState(); }
};

}  // namespace

void InstallGlobalStateReset()
{
  // GoogleTest takes ownership of the listener and deletes it. Installing twice would reset twice.
  testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
}

}  // namespace kvtest
