// The program on the fake platform with its main window shown, and score
// files opened into maximised score windows.
#pragma once

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "platform/core/bytes.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "support/score_builder.h"
#include "support/test_paths.h"
#include "editor/vav_writer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/app_test_support.h"

namespace apptest {

class ScoreWindowFixture : public AppFixture {
 protected:
  // Recognised or opened scores take their first undo state through swap
  // files, as in the program.
  apptest::PrivateSwapFiles swaps;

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

  /// The built score saved as a file and opened at 100 % with the focus;
  /// null when it did not open.
  CEMFView* OpenScore(kvtest::ScoreBuilder source, const char* name)
  {
    const auto path = scratch / name;
    if (!WriteVavFile(path.string(), source.Score()))
      return nullptr;
    CEMFView* view = Open(path);
    if (view) {
      view->SetZoomIndex(9);  // 100 %
      view->setFocus();
    }
    return view;
  }

  /// The menu action of a command after an update pass.
  QAction* Command(int id)
  {
    scoreApp->RunUpdatePass();
    return kv::FindCommandAction(frame->menuBar()->actions(), id);
  }

  /// Triggers the menu command, which must be there and enabled, and lets
  /// it run.
  void Run(int id)
  {
    QAction* action = Command(id);
    ASSERT_NE(action, nullptr) << id;
    ASSERT_TRUE(action->isEnabled()) << id;
    action->trigger();
    QApplication::processEvents();
  }

  QMdiArea* Area() const { return frame->MdiArea(); }

  /// The window point of a page point of page 0 after scrolling it into view.
  static QPoint ShowPagePoint(CEMFView& view, int x, int y)
  {
    const QRect page = view.PageRect(0);
    view.ScrollToDocPoint(page.left() + x - 300, page.top() + y - 250);
    QApplication::processEvents();
    const QPoint origin = view.ScrollOrigin();
    return {page.left() + x - origin.x(), page.top() + y - origin.y()};
  }

  /// What the window shows at 100 % of an area of page 0 (page units),
  /// with staff lines, brackets and braces drawn in pure red.
  static QImage ShowPageArea(CEMFView& view, QRect area)
  {
    auto& viewSettings = app::Settings().VAVViewSettings;
    constexpr size_t kStaffColour = 4 + 4 * 3;
    const uint32_t saved = kv::LoadU32LE(viewSettings.data(), kStaffColour);
    kv::StoreU32LE(viewSettings.data(), kStaffColour, 0x0000FF);
    view.SetZoomIndex(9);
    const QPoint at = ShowPagePoint(view, area.center().x(), area.center().y()) - (area.center() - area.topLeft());
    view.viewport()->update();
    QApplication::processEvents();
    const QImage shown = view.viewport()->grab().toImage();
    kv::StoreU32LE(viewSettings.data(), kStaffColour, saved);
    return shown.copy(QRect(at, area.size()));
  }

  /// The columns of an image holding black (text) or pure red pixels.
  static std::vector<int> InkColumns(const QImage& image, bool red)
  {
    std::vector<int> found;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y) {
        const QRgb p = image.pixel(x, y);
        const bool black = std::max({qRed(p), qGreen(p), qBlue(p)}) < 100;
        const bool redInk = qRed(p) > 160 && qGreen(p) < 100 && qBlue(p) < 100;
        if (red ? redInk : black) {
          found.push_back(x);
          break;
        }
      }
    return found;
  }

  kvtest::ScratchDir scratch;
};

}  // namespace apptest
