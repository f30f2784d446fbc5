// Saving scores: File > Save and Save As write a score file that opens into
// the same score; a changed score is not closed, by its window, by quitting
// or by opening a MIDI file, without asking; a failed save says so and
// leaves the file on disk as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMdiArea>
#include <QTest>
#include <QTimer>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "app/about_box.h"
#include "app/recognition_options_dlg.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/vav_writer.h"
#include "platform/core/block_table.h"
#include "platform/core/file_replace.h"
#include "platform/qt/app_base.h"
#include "platform/qt/doc_template.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/system_view.h"
#include "support/demo_scores.h"
#include "support/full_disk.h"
#include "support/test_paths.h"
#include "tests/app/choose_tool.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kNewCommand = 57600;
constexpr int kCloseCommand = 57602;
constexpr int kExitCommand = 57665;
constexpr int kInsertMode = 32834;
constexpr int kQuarterNoteTool = 16403;
constexpr int kRefreshMidiCommand = 32937;

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Every staff's records in score order as a score file keeps them: text
// records are not loaded from files and chords lose their text word.
std::vector<std::vector<uint8_t>> StaffRecords(CEMFDoc& doc)
{
  std::vector<std::vector<uint8_t>> staves;
  ConstScoreView score(doc.Score());
  for (int p = 0; p < score.PartCount(); ++p) {
    ConstPartView part(Block(score.Part(p)));
    for (int g = 0; g < part.PageCount(); ++g) {
      ConstPageView page(Block(part.Page(g)));
      for (int s = 0; s < page.SystemCount(); ++s) {
        ConstSystemView system(Block(page.System(s)));
        for (int t = 0; t < system.StaffCount(); ++t) {
          ConstStaffHeadView head(Block(system.Staff(t)));
          std::vector<uint8_t> kept;
          for (int at = 0; at < head.Used() && head.Stream()[at + 4] > 0; at += head.Stream()[at + 4]) {
            const uint8_t* record = head.Stream() + at;
            if (std::memcmp(record, "text", 4) == 0)
              continue;
            std::vector<uint8_t> bytes(record, record + record[4]);
            if (std::memcmp(record, "vrte", 4) == 0 || std::memcmp(record, "grcn", 4) == 0)
              bytes[22] = bytes[23] = 0;
            kept.insert(kept.end(), bytes.begin(), bytes.end());
          }
          staves.push_back(std::move(kept));
        }
      }
    }
  }
  return staves;
}

class ScoreSaveTest : public apptest::ScoreWindowFixture {
 protected:
  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
    // The once-only warning before documents close is not the question here.
    app::AppSettings().SetFlag(app::app_flags::kWarnCloseDocuments, false);
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  CEMFView* ActiveScoreView() { return dynamic_cast<CEMFView*>(scoreApp->GetActiveView()); }
  int ScoreDocuments() { return int(scoreApp->GetDocTemplate(CScoreApp::kScoreMask)->Documents().size()); }

  // The grand staff demo score saved as scratch/name and opened.
  CEMFView* OpenDemo(const char* name)
  {
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
    return OpenScore(std::move(source), name);
  }

  // The window maximised at 100 %, scrolled to the middle of the first
  // staff; that point in the window.
  QPoint ShowFirstStaff(CEMFView& view)
  {
    if (Area()->activeSubWindow())
      Area()->activeSubWindow()->showMaximized();
    view.SetZoomIndex(9);  // 100 %
    QApplication::processEvents();
    ScopedCurrentScore current(view.Document().Header());
    ConstScoreView score(view.Document().Score());
    ConstPageView page(Block(ConstPartView(Block(score.Part(0))).Page(0)));
    const Rect16 staff = ConstStaffHeadView(Block(ConstSystemView(Block(page.System(0))).Staff(0))).Rect();
    const int x = (staff.left + staff.right) / 2, y = (staff.top + staff.bottom) / 2;
    const QRect pageRect = view.PageRect(0);
    view.ScrollToDocPoint(pageRect.left() + x - 300, pageRect.top() + y - 250);
    QApplication::processEvents();
    const QPoint origin = view.ScrollOrigin();
    return {pageRect.left() + x - origin.x(), pageRect.top() + y - origin.y()};
  }

  // A quarter note clicked onto the middle line of the first staff, halfway
  // along: an edit through the program's own tools, one undo step.
  void ClickANote(CEMFView& view)
  {
    Route(kInsertMode);
    apptest::ChooseTool(kQuarterNoteTool);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, ShowFirstStaff(view));
    QApplication::processEvents();
  }

  // Answers the next Save As dialog with path; records the file it offered.
  void AnswerSaveAs(const std::filesystem::path& path)
  {
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [this, path, attempt] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        QTimer::singleShot(5, *attempt);
        return;
      }
      offered = dialog->selectedFiles().value(0);
      dialog->selectFile(QString::fromStdString(path.string()));
      static_cast<QDialog*>(dialog)->accept();
    };
    QTimer::singleShot(0, *attempt);
  }

  // The score's MIDI mirror written as a MIDI file.
  std::vector<uint8_t> MirrorFile(CEMFDoc& doc)
  {
    const auto path = scratch / "mirror.mid";
    Route(kRefreshMidiCommand);
    if (!doc.ExportMidi(QString::fromStdString(path.string())))
      return {};
    return FileBytes(path);
  }

  // The score window around the middle of the first staff.
  QImage Picture(CEMFView& view)
  {
    ShowFirstStaff(view);
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Saves the active score through File > Save (a Save As for a score
  // without a file), closes its window without a question, opens the file
  // again and checks that the same score came back.
  void SaveCloseAndReopen(const std::filesystem::path& path, const char* pictureName)
  {
    CEMFView* view = ActiveScoreView();
    ASSERT_NE(view, nullptr);
    CEMFDoc& doc = view->Document();
    ASSERT_TRUE(doc.IsModified());
    const auto records = StaffRecords(doc);
    const QImage picture = Picture(*view);

    if (doc.PathName().isEmpty())
      AnswerSaveAs(path);
    Route(CEMFDoc::kSaveCommand);
    EXPECT_FALSE(doc.IsModified());
    // The mirror as a MIDI file, named after the saved file.
    const std::vector<uint8_t> notes = MirrorFile(doc);
    ASSERT_GT(notes.size(), 100u);
    EXPECT_EQ(QFileInfo(doc.PathName()).canonicalFilePath(), QFileInfo(QString::fromStdString(path.string())).canonicalFilePath());
    Route(kCloseCommand);
    EXPECT_EQ(ScoreDocuments(), 0);
    EXPECT_TRUE(questions.shown.empty()) << questions.shown[0].text;

    CEMFView* reopened = Open(path);
    ASSERT_NE(reopened, nullptr);
    CEMFDoc& again = reopened->Document();
    EXPECT_FALSE(again.IsModified());
    EXPECT_EQ(StaffRecords(again), records);
    EXPECT_EQ(MirrorFile(again), notes);
    const QImage shown = Picture(*reopened);
    picture.save(QString("%1/%2-saved.png").arg(KV_BUILD_DIR, pictureName));
    shown.save(QString("%1/%2-reopened.png").arg(KV_BUILD_DIR, pictureName));
    EXPECT_TRUE(shown == picture);
  }

  apptest::EditingServices editing;
  QString offered;
};

// A page recognised, a note added, saved (the Save As dialog offers the
// score's name), closed and opened again: the same staff records, the same
// picture and the same notes in the mirror.
TEST_F(ScoreSaveTest, RecognisedScoreEditedSavedAndReopenedIsTheSame)
{
  scoreApp->OpenDocumentFile(
      QString::fromStdString(kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif").string()));
  QApplication::processEvents();
  QTimer::singleShot(0, [] {
    if (auto* options = qobject_cast<CRecognitionOptionsDlg*>(QApplication::activeModalWidget()))
      options->accept();
  });
  Route(32863);  // Recognize
  CEMFView* view = ActiveScoreView();
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  EXPECT_TRUE(doc.IsModified());  // a recognised score is in no file yet
  const auto recognised = StaffRecords(doc);
  ClickANote(*view);
  ASSERT_NE(StaffRecords(doc), recognised);

  SaveCloseAndReopen(scratch / "recognised.vav", "recognised-score");
  EXPECT_EQ(QFileInfo(offered).fileName(), QStringLiteral("piano-arpeggios.300dpi.vav"));
}

// File > New, a note added, saved as, closed and opened again: the same.
TEST_F(ScoreSaveTest, NewScoreEditedSavedAndReopenedIsTheSame)
{
  apptest::AnswerNewPianoScore();
  Route(kNewCommand);
  CEMFView* view = ActiveScoreView();
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->Document().IsModified());
  const auto blank = StaffRecords(view->Document());
  ClickANote(*view);
  ASSERT_NE(StaffRecords(view->Document()), blank);
  SaveCloseAndReopen(scratch / "new.vav", "new-score");
}

// Undo and Redo change the score as edits do; saving makes it unchanged.
TEST_F(ScoreSaveTest, EditsUndoAndRedoMarkTheScoreChanged)
{
  CEMFView* view = OpenDemo("demo.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  EXPECT_FALSE(doc.IsModified());
  ClickANote(*view);
  EXPECT_TRUE(doc.IsModified());
  Route(CEMFDoc::kSaveCommand);
  EXPECT_FALSE(doc.IsModified());
  for (int command : {CEMFView::kUndoCommand, CEMFView::kRedoCommand}) {
    Route(command);
    EXPECT_TRUE(doc.IsModified()) << command;
    doc.SetModifiedFlag(false);
  }
  // A committed whole-score edit.
  CScoreSession context(doc.Header(), nullptr);
  ASSERT_EQ(doc.BeginEdit(&context), 1);
  ASSERT_EQ(doc.CommitEdit(&context, 1, nullptr), 1);
  EXPECT_TRUE(doc.IsModified());
}

// File > Exit, then "Don't Save": the program ends even while the About box
// of its start is still up (it used to stay, without owner, and keep the
// program running until answered).
TEST_F(ScoreSaveTest, ExitWithDontSaveLeavesNoWindowBehind)
{
  CEMFView* view = OpenDemo("score.vav");
  ASSERT_NE(view, nullptr);
  ClickANote(*view);
  ASSERT_TRUE(view->Document().IsModified());
  // As at start-up, before the main window is active.
  QApplication::setActiveWindow(nullptr);
  OpenStartupAboutBox({});
  auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->parentWidget(), frame);

  questions.answers.push_back(kv::MessageAnswer::No);
  Route(kExitCommand);
  QApplication::processEvents();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(ScoreDocuments(), 0);
  QStringList left;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible())
      left << window->metaObject()->className();
  EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

enum class Leave { CloseWindow, Quit, OpenMidiFile };

struct AskCase {
  Leave leave;
  kv::MessageAnswer answer;
};

class AskBeforeLeaving : public ScoreSaveTest, public testing::WithParamInterface<AskCase> {};

// A changed score: its window closed, the program quit or a MIDI file
// opened ask "Save changes". Cancel keeps everything open and the file as
// it was; No closes without saving; Yes saves, then closes.
TEST_P(AskBeforeLeaving, AChangedScoreAsksSaveDontSaveOrCancel)
{
  const auto [leave, answer] = GetParam();
  CEMFView* view = OpenDemo("score.vav");
  ASSERT_NE(view, nullptr);
  const auto midi = scratch / "tune.mid";
  ASSERT_TRUE(view->Document().ExportMidi(QString::fromStdString(midi.string())));
  const std::vector<uint8_t> before = FileBytes(scratch / "score.vav");
  ClickANote(*view);
  ASSERT_TRUE(view->Document().IsModified());

  questions.answers.push_back(answer);
  switch (leave) {
    case Leave::CloseWindow:
      Route(kCloseCommand);
      break;
    case Leave::Quit:
      frame->close();
      break;
    case Leave::OpenMidiFile:
      scoreApp->OpenDocumentFile(QString::fromStdString(midi.string()));
      break;
  }
  QApplication::processEvents();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Save changes to score.vav?");
  EXPECT_EQ(questions.shown[0].buttons, kv::MessageButtons::YesNoCancel);

  const bool cancelled = answer == kv::MessageAnswer::Cancel;
  EXPECT_EQ(ScoreDocuments(), cancelled ? 1 : 0);
  if (leave == Leave::Quit) {
    EXPECT_EQ(frame->isVisible(), cancelled);
  }
  if (leave == Leave::OpenMidiFile) {
    EXPECT_EQ(scoreApp->CountDocuments(CScoreApp::kMidiMask), cancelled ? 0 : 1);
  }
  if (cancelled) {
    EXPECT_TRUE(ActiveScoreView() && ActiveScoreView()->Document().IsModified());
  }
  const std::vector<uint8_t> after = FileBytes(scratch / "score.vav");
  if (answer == kv::MessageAnswer::Yes)
    EXPECT_NE(after, before);
  else
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    EachWayAndAnswer, AskBeforeLeaving,
    testing::Values(AskCase{Leave::CloseWindow, kv::MessageAnswer::Cancel}, AskCase{Leave::CloseWindow, kv::MessageAnswer::No},
                    AskCase{Leave::CloseWindow, kv::MessageAnswer::Yes}, AskCase{Leave::Quit, kv::MessageAnswer::Cancel},
                    AskCase{Leave::Quit, kv::MessageAnswer::No}, AskCase{Leave::Quit, kv::MessageAnswer::Yes},
                    AskCase{Leave::OpenMidiFile, kv::MessageAnswer::Cancel},
                    AskCase{Leave::OpenMidiFile, kv::MessageAnswer::No},
                    AskCase{Leave::OpenMidiFile, kv::MessageAnswer::Yes}));

// Saving onto a full disk, or into a folder that is a file, says why and
// leaves the old file whole; the score stays changed, so closing still asks.
TEST_F(ScoreSaveTest, AFailedSaveSaysWhyAndLeavesTheOldFile)
{
  CEMFView* view = OpenDemo("score.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const std::vector<uint8_t> before = FileBytes(scratch / "score.vav");
  ClickANote(*view);
  std::ofstream(scratch / "plain-file").put('x');

  {
    kvtest::FullDiskWrites full;
    kv::ScopedFileWrites writes(full);
    Route(CEMFDoc::kSaveCommand);
  }
  EXPECT_FALSE(doc.DoSave(QString::fromStdString((scratch / "plain-file" / "score.vav").string())));
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[0].text, "score.vav could not be saved.\n\n" + doc.PathName().toStdString() +
                                         ": No space left on device\n\nThe file on disk was not changed.");
  EXPECT_NE(questions.shown[1].text.find("Not a directory"), std::string::npos) << questions.shown[1].text;
  EXPECT_EQ(FileBytes(scratch / "score.vav"), before);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(QFileInfo(doc.PathName()).fileName(), QStringLiteral("score.vav"));

  questions.answers.push_back(kv::MessageAnswer::Cancel);
  Route(kCloseCommand);
  EXPECT_EQ(questions.shown.size(), 3u);
  EXPECT_EQ(ScoreDocuments(), 1);
}

}  // namespace
