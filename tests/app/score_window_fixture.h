// The program on the fake platform with its main window shown, and score
// files opened into maximised score windows.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <filesystem>

#include "app/score_view.h"
#include "editor/swap_files.h"
#include "score/hooks.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "support/test_paths.h"
#include "tests/app/app_test_support.h"
#include "tests/editor/undo_fixture.h"

namespace apptest {

class ScoreWindowFixture : public AppFixture {
 protected:
  // A score read or built takes its first undo state through the swap
  // files, as in the program, here in a folder of the test's own.
  kvtest::PrivateRuntimeDir runtime;
  SwapFileServices swapFiles;
  ScopedScoreDocumentServices swapFilesScope{swapFiles};

  void SetUp() override
  {
    kv::LoadProgramFonts();
    Start();
    frame->resize(900, 700);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  }

  /// The window of the opened file; null when it did not open.
  CEMFView* Open(const std::filesystem::path& path)
  {
    kv::Document* document = scoreApp->OpenDocumentFile(QString::fromStdString(path.string()));
    QApplication::processEvents();
    if (document && Area()->activeSubWindow())
      Area()->activeSubWindow()->showMaximized();
    QApplication::processEvents();
    return document ? dynamic_cast<CEMFView*>(scoreApp->GetActiveView()) : nullptr;
  }

  /// The menu action of a command after an update pass.
  QAction* Command(int id)
  {
    scoreApp->RunUpdatePass();
    return kv::FindCommandAction(frame->menuBar()->actions(), id);
  }

  QMdiArea* Area() const { return frame->MdiArea(); }

  kvtest::ScratchDir scratch;
};

}  // namespace apptest
