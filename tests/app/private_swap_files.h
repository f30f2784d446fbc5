// Swap files for the undo logs of scores made in a test, in a runtime folder
// of the test's own, installed as the program installs them.
#pragma once

#include "editor/swap_files.h"
#include "score/hooks.h"
#include "tests/editor/undo_fixture.h"

namespace apptest {

struct PrivateSwapFiles {
  kvtest::PrivateRuntimeDir runtime;
  SwapFileServices swapFiles;
  ScopedScoreDocumentServices scope{swapFiles};
};

}  // namespace apptest
