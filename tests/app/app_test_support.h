// The application under test: a CScoreApp on a fake platform that records
// what start-up and shutdown asked of it, over an in-memory settings store.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "app/custom_msg_box.h"
#include "app/main_frame.h"
#include "app/score_app.h"
#include "app/settings_blocks.h"
#include "app/startup_platform.h"
#include "app/tool_cursors.h"
#include "app/window_placement.h"
#include "platform/core/memory_settings.h"
#include "platform/qt/dialog_exchange.h"
#include "support/recording_questions.h"

namespace apptest {

// Runs the application object without a desktop: platform requests are noted as short words in a
// log and answered from public fields that a test can set before start-up. A fixture owns this
// fake and a settings store in memory, and builds the application over both when a test calls its
// start method. The other helpers operate modal dialogs from timer callbacks that retry every 5 ms
// until a dialog of the wanted type is the active modal widget. They have to be queued before the
// action that opens the dialog, because that action blocks until the dialog closes.
class FakePlatform : public StartupPlatform {
 public:
  // The comma operator runs Note first and then yields the field, so the request is logged
  // whatever the answer is.
  bool ShiftAndCtrlHeld() override { return Note("keys"), shiftCtrl; }
  bool Beep() override { return Note("beep"), true; }
  bool LoadMusicFont() override { return Note("music font"), musicFont; }
  bool LoadTimingLibrary() override { return Note("timing library"), timingLibrary; }
  void FreeTimingLibrary() override { Note("free timing library"); }
  // The cursors are the program's own, as on the desktop.
  bool LoadCursorLibrary() override { return Note("cursor library"), cursorLibrary && tool_cursor::LoadLibrary(); }
  // The load above reaches the real cursors while cursorLibrary is true; freeing is passed on
  // whatever that flag says.
  void FreeCursorLibrary() override
  {
    Note("free cursor library");
    tool_cursor::FreeLibrary();
  }
  void SetMidiOptions(const std::array<bool, 4>& conversion, bool mirror) override
  {
    Note("midi options");
    midiOptions = conversion;
    mirrorOption = mirror;
  }
  void LoadInstrumentNames(const std::string&) override { Note("instrument names"); }
  void CreateClipStyleTable() override { Note("clip styles"); }
  void DeleteClipStyleTable() override { Note("delete clip styles"); }
  void RegisterFileTypes() override { Note("file types"); }
  bool ClaimFirstInstance() override { return Note("claim instance"), firstInstance; }
  bool HandOverToFirstInstance(const QStringList& paths) override
  {
    Note("hand over");
    handedOver = paths;
    return true;
  }
  bool ScannerPresent() override { return Note("scanner"), scanner; }
  void FreeScannerSupport() override { Note("free scanner support"); }
  int DeleteSwapFiles() override { return Note("swap files"), swapFiles; }
  void OpenMidiInputs(uint32_t mask) override
  {
    Note("open midi inputs");
    openedInputs = mask;
  }
  void CloseMidiInputs() override { Note("close midi inputs"); }
  // Leaves no log entry and compares whole path strings, so a test must list the path exactly as
  // the application spells it.
  bool FileExists(const QString& path) override { return existingFiles.contains(path); }
  void ShowAboutBox() override { Note("about box"); }
  uint32_t SecondsRunning() override { return 42; }

  void Note(const char* what) { log.push_back(what); }

  std::vector<std::string> log;
  bool shiftCtrl = false;
  bool musicFont = true;
  bool timingLibrary = true;
  bool cursorLibrary = true;
  bool firstInstance = true;
  bool scanner = false;
  int swapFiles = 0;
  uint32_t openedInputs = 0;
  std::array<bool, 4> midiOptions{};
  bool mirrorOption = false;
  QStringList handedOver;
  QStringList existingFiles;
};

/// Answers the next CCustomMsgBox that opens: presses button index (0..2),
/// ticking the check box first when tick. Records the text shown.
inline void AnswerNextBox(int button, bool tick = false, QString* shownText = nullptr)
{
  // The shared pointer gives the lambda a handle on itself, so it can re-arm the timer after this
  // function has returned.
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [=] {
    auto* box = qobject_cast<CCustomMsgBox*>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(5, *attempt);
      return;
    }
    // Read before the click below, which may close the box. The caller's string must still exist
    // when the timer fires.
    if (shownText)
      *shownText = static_cast<QLabel*>(kv::ControlById(box, CCustomMsgBox::kTextControl))->text();
    if (tick)
      box->findChild<QCheckBox*>()->setChecked(true);
    box->Button(button)->click();
  };
  QTimer::singleShot(0, *attempt);
}

class AppFixture : public testing::Test {
 protected:
  AppFixture() : m_scope(store) { app::Settings().Reset(); }
  ~AppFixture() override
  {
    // The application goes first, while m_scope still holds. Left to member destruction it would
    // outlive m_scope, which is declared last and so destroyed first.
    scoreApp.reset();
    app::Settings().Reset();
  }

  void Start(const QStringList& files = {}, const QString& programFolder = QStringLiteral("/opt/korvandeli"))
  {
    scoreApp = std::make_unique<CScoreApp>(platform, programFolder);
    // A failed assertion leaves Start but not the calling test, and frame then stays null.
    ASSERT_TRUE(scoreApp->InitInstance(files));
    frame = scoreApp->Frame();
    ASSERT_NE(frame, nullptr);
  }

  kvtest::QuestionsRecorder questions;
  kv::MemorySettings store;
  FakePlatform platform;
  std::unique_ptr<CScoreApp> scoreApp;
  CMainFrame* frame = nullptr;

 private:
  kv::ScopedSettings m_scope;
};

// Runs once the next modal dialog of type T is open.
template <typename T>
void WhenModal(std::function<void(T*)> act)
{
  auto attempt = std::make_shared<std::function<void()>>();
  *attempt = [=] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!dialog) {
      QTimer::singleShot(5, *attempt);
      return;
    }
    act(dialog);
  };
  QTimer::singleShot(0, *attempt);
}

// Chooses files in the next file dialog (filter: index into its filters).
inline void ChooseInFileDialog(const QStringList& paths, int filter = -1)
{
  WhenModal<QFileDialog>([=](QFileDialog* dialog) {
    if (filter >= 0)
      dialog->selectNameFilter(dialog->nameFilters()[filter]);
    // The folder comes from the first path, so the list must not be empty and the files must share
    // one folder.
    dialog->setDirectory(QFileInfo(paths.front()).absolutePath());
    QStringList names;
    // Quotes let one string carry several names: a.tif and b.tif become "a.tif" "b.tif".
    for (const QString& path : paths) names.push_back('"' + QFileInfo(path).fileName() + '"');
    dialog->selectFile(names.join(' '));
    // QFileDialog declares accept() protected; through QDialog it is public, and the virtual call
    // still reaches the file dialog's version.
    static_cast<QDialog*>(dialog)->accept();
  });
}

}  // namespace apptest
