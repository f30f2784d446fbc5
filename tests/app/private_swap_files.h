// Swap files for the undo logs of scores made in a test, in a runtime folder
// of the test's own, installed as the program installs them; and the editing
// services a score window's tools need, installed with them.
#pragma once

#include "app/app_editor_services.h"
#include "editor/swap_files.h"
#include "notation/point_edit_layout.h"
#include "score/hooks.h"
#include "tests/editor/undo_fixture.h"

namespace apptest {

struct PrivateSwapFiles {
  kvtest::PrivateRuntimeDir runtime;
  SwapFileServices swapFiles;
  ScopedScoreDocumentServices scope{swapFiles};
};

struct EditingServices {
  PrivateSwapFiles swaps;
  AppEditorServices services;
  ScopedEditorServices servicesScope{services};
  NotationPointEditCallbacks layout;
  ScopedPointEditCallbacks layoutScope{layout};
};

}  // namespace apptest
