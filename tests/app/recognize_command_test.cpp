// File > Recognize on an open image document: the pages become a new score
// in a score window, with progress; cancelling keeps the pages recognised
// before it (none: no score document).
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTemporaryDir>
#include <QSpinBox>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QAbstractButton>
#include "app/about_box.h"
#include "app/begin_recognition_dlg.h"
#include "app/custom_msg_box.h"
#include "app/main_frame.h"
#include <QToolBar>
#include "app/recognition_options_dlg.h"
#include "app/score_doc.h"
#include "editor/staff_passes.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "dialogs/unify_score_dlg.h"
#include "imaging_ui/image_info_dialogs.h"
#include "imaging_ui/image_view.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/operations.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/progress_dialog.h"
#include "platform/qt/qt_questions.h"
#include "score/cursors.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/score_tree.h"
#include "recognition/notes/recognize_files.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/symbol_edits.h"
#include "support/test_paths.h"
#include "tests/app/app_test_support.h"
#include "tests/app/private_swap_files.h"
#include "tests/recognition/notes/note_scoring.h"

namespace {

constexpr int kRecognize = 32863;

// The program's tempo list service, noting each question the solver and the
// conversion ask: 'R' a reload, '1' or '0' whether the score's list is on.
class TempoListProbe : public ScoreTempoListService {
 public:
  int HasTempoBuffer(ScoreBuffer* score) override
  {
    const int has = ScoreTempoListService::HasTempoBuffer(score);
    asked += has ? '1' : '0';
    return has;
  }
  int ReloadTempoBuffer(ScoreBuffer* score) override
  {
    asked += 'R';
    return ScoreTempoListService::ReloadTempoBuffer(score);
  }
  std::string asked;
};

class RecognizeCommandTest : public apptest::AppFixture {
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
  }

  QAction* Recognize() { return kv::FindCommandAction(frame->findChildren<QAction*>(), kRecognize); }

  // Opens a page fixture as an image document.
  void OpenPages(const char* name)
  {
    scoreApp->OpenDocumentFile(QString::fromStdString(kvtest::FixturePath(name).string()));
    QApplication::processEvents();
    ASSERT_EQ(frame->findChildren<CImageView*>().size(), 1);
  }

  // Presses Begin Recognition (or Cancel) in the options dialog that the
  // command opens; records that it was there.
  void AnswerOptions(bool begin)
  {
    QTimer::singleShot(0, [this, begin] {
      auto* dialog = qobject_cast<CRecognitionOptionsDlg*>(QApplication::activeModalWidget());
      optionsShown = dialog != nullptr;
      if (!dialog)
        return;
      dialog->grab().save(QString("%1/recognition-options.png").arg(KV_BUILD_DIR));
      static_cast<QComboBox*>(kv::ControlById(dialog, CRecognitionOptionsDlg::kVoiceLimit))
          ->setCurrentIndex(3);
      begin ? dialog->accept() : dialog->reject();
    });
  }

  std::vector<CEMFView*> ScoreViews() const
  {
    std::vector<CEMFView*> views;
    for (CEMFView* v : frame->findChildren<CEMFView*>()) views.push_back(v);
    return views;
  }

  // Lists the page files in the Begin Recognition dialog the command opens
  // and begins recognition.
  void AnswerBeginRecognition(const std::vector<const char*>& files)
  {
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [files, attempt] {
      auto* dialog = qobject_cast<CBeginRecognitionDlg*>(QApplication::activeModalWidget());
      if (!dialog) {
        QTimer::singleShot(5, *attempt);
        return;
      }
      for (const char* f : files)
        dialog->AddFileToList(QString::fromStdString(kvtest::FixturePath(f).string()));
      dialog->accept();
    };
    QTimer::singleShot(0, *attempt);
  }

  // Recognises the piano page with the Image Info switch set as given;
  // returns the page numbers of the Image Info boxes shown (0 for one shown
  // after the score window opened).
  std::vector<unsigned> RecognizeWithImageInfoSwitch(bool on)
  {
    uint8_t* flags = app::Settings().VAVViewSettings.data() + app::vav_view::kDisplayFlags;
    const uint16_t others = uint16_t(kv::LoadU16LE(flags, 0) & ~app::vav_view::kShowImageInfo);
    kv::StoreU16LE(flags, 0, uint16_t(others | (on ? app::vav_view::kShowImageInfo : 0)));
    app::Settings().VAVDocumentSettings[app::vav_document::kRecognitionCount] = 0;
    app::Settings().VAVDocumentSettings[app::vav_document::kRecognitionCount + 1] = 0;
    std::vector<unsigned> pages;
    OpenPages("pages/piano-arpeggios.300dpi.tif");
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* info = qobject_cast<CImageInfoDlg*>(QApplication::activeModalWidget())) {
        pages.push_back(ScoreViews().empty() ? info->m_nPage : 0);
        info->accept();
      }
    });
    watch.start(1);
    AnswerOptions(true);
    Recognize()->trigger();
    watch.stop();
    EXPECT_EQ(ScoreViews().size(), 1u);
    const QString statistics = CAboutDlg().StatisticsText();
    EXPECT_TRUE(statistics.contains(QStringLiteral("\tRecognitions cnt:\t1\n"))) << statistics.toStdString();
    return pages;
  }

  // The part names and the page count of each part of the document's score.
  static std::vector<std::pair<std::string, int>> Parts(CEMFDoc& document)
  {
    ScopedCurrentScore current(document.Header());
    ScoreBuffer* score = document.Score();
    std::vector<std::pair<std::string, int>> parts;
    for (int p = 0; SeekPart(score, 2, p) == kLevelPart; ++p)
      parts.emplace_back(GetPartName(score, 2), GetPageCount(score, 2));
    ResetCursor(score, 2);
    return parts;
  }

  bool optionsShown = false;
  kv::ProgressDialog progress;
  kv::ScopedProgressDisplay progressScope{progress};
};

// The piano page becomes a score of three systems of two staves, each staff
// opening with its clef and the common time, holding the page's notes.
TEST_F(RecognizeCommandTest, RecognizedPagesOpenInAScoreWindow)
{
  ASSERT_NE(Recognize(), nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(Recognize()->isEnabled());  // without an image document it asks for files
  OpenPages("pages/piano-arpeggios.300dpi.tif");
  QApplication::processEvents();
  ASSERT_TRUE(Recognize()->isEnabled());
  bool progressShown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { progressShown |= progress.Dialog() != nullptr; });
  watch.start(1);
  AnswerOptions(true);
  Recognize()->trigger();
  watch.stop();
  EXPECT_TRUE(optionsShown);
  EXPECT_TRUE(progressShown);
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kVoiceLimit], 4);
  EXPECT_TRUE(questions.shown.empty()) << (questions.shown.empty() ? std::string() : questions.shown[0].text);
  // The run is counted for the About box's statistics.
  EXPECT_EQ(kv::LoadU16LE(app::Settings().VAVDocumentSettings.data(), app::vav_document::kRecognitionCount), 1);
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  QApplication::processEvents();
  views[0]->viewport()->grab().save(QString("%1/recognized-score.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(document.Title(), QStringLiteral("piano-arpeggios.300dpi.vav"));
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
  std::vector<int> staves, clefs;
  int times = 0;
  for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s) {
    staves.push_back(GetStaffCount(score, 2));
    for (int t = 0; SeekStaff(score, 2, t) == kLevelStaff; ++t)
      for (uint8_t* rec = FirstObject(score, 2); rec; rec = NextObject(score, 2)) {
        if (GetObjectType(rec) == kKindClef)
          clefs.push_back(ConstClefRecordView(rec).Type());
        times += GetObjectType(rec) == kKindTmsg;
      }
    CloseStaff(score, 2);
  }
  EXPECT_EQ(staves, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(clefs, (std::vector<int>{1, 2, 1, 2, 1, 2}));
  EXPECT_EQ(times, 2);  // the first system's meter
  // Both staves of the piano pair have channels and are panned apart.
  for (int slot : {0, 1}) {
    const MidiVoiceSettingView voice(GetMidiVoiceSetting(score, 2, slot, 0));
    EXPECT_NE(voice.Byte(MidiVoiceSettingView::kChannel), 255) << slot;
    EXPECT_EQ(int8_t(voice.Byte(MidiVoiceSettingView::kPan)), slot == 0 ? 64 : -64) << slot;
  }
  const notetest::NoteScore notes = notetest::ScoreNotes(
      ListScoreNotes(score), notetest::LoadNoteTruth(kvtest::FixturePath("pages/piano-arpeggios.notes.tsv")));
  EXPECT_GT(notes.truth, 100);
  EXPECT_GE(notes.F1(), 0.98) << notes.matched << " of " << notes.truth << " notes, " << notes.recognised
                              << " recognised";
}

// A recognised score opens with the palettes where a fresh installation
// puts them, whatever the score layout held before.
TEST_F(RecognizeCommandTest, ARecognisedScoreOpensWithThePalettesAtTheirFirstPlaces)
{
  frame->SwitchBarsToKind(1);
  QToolBar* notes = frame->Bar(CMainFrame::kNotesPalette);
  QToolBar* text = frame->Bar(CMainFrame::kTextPalette);
  frame->removeToolBar(notes);
  frame->addToolBar(Qt::LeftToolBarArea, notes);
  notes->show();
  text->show();
  OpenPages("pages/piano-arpeggios.300dpi.tif");
  ASSERT_EQ(frame->CurrentKind(), 3);
  AnswerOptions(true);
  Recognize()->trigger();
  QApplication::processEvents();
  ASSERT_EQ(ScoreViews().size(), 1u);
  EXPECT_EQ(frame->CurrentKind(), 1);
  EXPECT_EQ(frame->toolBarArea(notes), Qt::TopToolBarArea);
  EXPECT_TRUE(notes->isVisible());
  EXPECT_FALSE(text->isVisible());
}

// Recognition that joins voices leaves its factor as the one the Join
// Voices dialog offers next.
TEST_F(RecognizeCommandTest, VoicesJoinedByRecognitionLeaveTheirFactorForTheDialog)
{
  OpenPages("pages/piano-arpeggios.300dpi.tif");
  app::Settings().VAVDocumentSettings[app::vav_document::kRecognitionOptions] |= kJoinVoicesOption;
  scoreApp->m_nJoinVoicesFactor = 11;
  AnswerOptions(true);
  Recognize()->trigger();
  QApplication::processEvents();
  ASSERT_EQ(ScoreViews().size(), 1u);
  EXPECT_EQ(scoreApp->m_nJoinVoicesFactor, kRecognitionJoinFactor);
}

// Cancel in the progress dialog: no score document, and the message says so.
// With "Show Image Info before page recognition" on, each page's Image Info
// box shows before the page is recognised; off, none shows. The run is
// counted in the About box's statistics.
TEST_F(RecognizeCommandTest, TheImageInfoSwitchOnShowsEachPageBeforeItIsRecognised)
{
  EXPECT_EQ(RecognizeWithImageInfoSwitch(true), std::vector<unsigned>{1});
}

TEST_F(RecognizeCommandTest, TheImageInfoSwitchOffShowsNoImageInfo)
{
  EXPECT_EQ(RecognizeWithImageInfoSwitch(false), std::vector<unsigned>{});
}

TEST_F(RecognizeCommandTest, CancelledRecognitionLeavesNoScore)
{
  OpenPages("pages/multipage-suite.300dpi.tif");
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (progress.Dialog())
      progress.Dialog()->CancelButton()->click();
  });
  cancel.start(1);
  AnswerOptions(true);
  Recognize()->trigger();
  cancel.stop();
  EXPECT_TRUE(ScoreViews().empty());
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Recognition failed or canceled");  // there is no score to speak of
  EXPECT_EQ(questions.shown[0].icon, kv::MessageIcon::Warning);
  // The status line no longer asks to wait.
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready");
}

// Cancel while the second page is recognised: the score window opens with
// the pages recognised before it, and the message says what was kept.
TEST_F(RecognizeCommandTest, CancelAfterAPageKeepsThePagesBeforeIt)
{
  OpenPages("pages/multipage-suite.300dpi.tif");
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (progress.Dialog() && progress.Dialog()->Text()->text().contains(", p.2"))
      progress.Dialog()->CancelButton()->click();
  });
  cancel.start(1);
  AnswerOptions(true);
  Recognize()->trigger();
  cancel.stop();
  // The Cancel lands in the second page or, on a busy machine, as the
  // third begins.
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  const int kept = views[0]->Document().PageCount();
  EXPECT_TRUE(kept == 1 || kept == 2) << kept;
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text,
            kept == 1 ? "Recognition was cancelled: the page recognised before it is kept."
                      : "Recognition was cancelled: the 2 pages recognised before it are kept.");
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready");
}

// A page without staves, with the program's own message boxes: the box that
// says so opens over the progress dialog and takes the key that answers it,
// and so does the box that ends the job.
TEST_F(RecognizeCommandTest, TheBoxOfAPageThatFailsTakesKeysWhileProgressShows)
{
  kv::QtQuestions boxes;
  kv::ScopedQuestions realBoxes(boxes);
  OpenPages("pages/no-staff.300dpi.tif");
  QStringList answered;
  int forced = 0;
  QTimer keys;
  QObject::connect(&keys, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
      return;
    if (answered.size() > 0 && answered.back() == box->text()) {
      // The key did not reach the box: close it so the test ends.
      ++forced;
      box->done(QMessageBox::Cancel);
      return;
    }
    answered.push_back(box->text());
    QTest::keyClick(box, Qt::Key_Return);
  });
  keys.start(50);
  AnswerOptions(true);
  Recognize()->trigger();
  keys.stop();
  EXPECT_EQ(forced, 0);
  // The boxes say why: the page holds no staves, and so nothing came of it.
  EXPECT_EQ(answered,
            (QStringList{"No staves were found on no-staff.300dpi.tif.\nA blank page or a page of text "
                         "holds no music to recognise.",
                         "No staves were found on any page: nothing was recognised."}));
  EXPECT_TRUE(ScoreViews().empty());
  EXPECT_EQ(progress.Dialog(), nullptr);
}

// Cancel in the options dialog: nothing is recognised, the options are kept.
TEST_F(RecognizeCommandTest, CancelledOptionsRecognizeNothing)
{
  OpenPages("pages/piano-arpeggios.300dpi.tif");
  AnswerOptions(false);
  Recognize()->trigger();
  EXPECT_TRUE(optionsShown);
  EXPECT_TRUE(ScoreViews().empty());
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kVoiceLimit], 4);
}

// With the score window active, Recognize adds the chosen pages as a new
// part of its score; a cancelled or failed run leaves the score as it was.
// A page of three voices recognised with a limit of two drops notes: the
// warning offers to recognise again without a limit, which is then kept;
// the parts come out without a limit of their own.
TEST_F(RecognizeCommandTest, DroppedVoicesOfferToRecognizeAgainWithoutALimit)
{
  OpenPages("pages/three-voice-columns.300dpi.tif");
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CRecognitionOptionsDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    static_cast<QComboBox*>(kv::ControlById(dialog, CRecognitionOptionsDlg::kVoiceLimit))->setCurrentIndex(1);
    dialog->accept();
  });
  QString text, again;
  apptest::WhenModal<CCustomMsgBox>([&](CCustomMsgBox* box) {
    text = static_cast<QLabel*>(kv::ControlById(box, CCustomMsgBox::kTextControl))->text();
    again = box->Button(1)->text();
    box->grab().save(QString("%1/voices-dropped.png").arg(KV_BUILD_DIR));
    box->Button(1)->click();
  });
  Recognize()->trigger();
  EXPECT_TRUE(text.startsWith("Notes belonging to a 3rd or 4th voice were detected and dropped."))
      << text.toStdString();
  EXPECT_EQ(again, QString("&Re-Recognize"));
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kVoiceLimit], 4);
  EXPECT_FALSE(app::AppSettings().Flag(app::app_flags::kReRecognizeAnswer));
  ASSERT_EQ(ScoreViews().size(), 1u);
  CEMFDoc& document = ScoreViews()[0]->Document();
  ConstPartView part(kv::BlockTable::Global().Data(ConstScoreView(document.Score()).Part(0)));
  EXPECT_EQ(part.RecognitionFlags() & 0x7f, 4);
  EXPECT_EQ(part.Flags(3) & 0x80, 0);
}

TEST_F(RecognizeCommandTest, RecognizeIntoTheActiveScoreAddsAPart)
{
  // As the program installs them: each score's engine context keeps a tempo
  // list.
  AppEditorServices editorServices;
  ScopedEditorServices editorServicesScope{editorServices};
  OpenPages("pages/piano-arpeggios.300dpi.tif");
  AnswerOptions(true);
  Recognize()->trigger();
  ASSERT_EQ(ScoreViews().size(), 1u);
  CEMFView* view = ScoreViews()[0];
  CEMFDoc& document = view->Document();
  for (QMdiSubWindow* w : frame->MdiArea()->subWindowList())
    if (w->isAncestorOf(view))
      frame->MdiArea()->setActiveSubWindow(w);
  QApplication::processEvents();
  ASSERT_EQ(scoreApp->GetActiveDocument(), &document);
  const auto before = Parts(document);
  ASSERT_EQ(before.size(), 1u);
  app::AppSettings().SetFlag(app::app_flags::kShowPartNameDialog, false);

  // Cancelled in the progress dialog.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    if (progress.Dialog())
      progress.Dialog()->CancelButton()->click();
  });
  cancel.start(1);
  AnswerBeginRecognition({"pages/narrow-staff.300dpi.tif"});
  Recognize()->trigger();
  cancel.stop();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Recognition was cancelled: the score is left as it was.");
  EXPECT_EQ(Parts(document), before);
  EXPECT_EQ(ScoreViews().size(), 1u);

  // A page without staves: the failure box is answered OK, nothing is left.
  questions.answers.push_back(kv::MessageAnswer::Ok);
  AnswerBeginRecognition({"pages/no-staff.300dpi.tif"});
  Recognize()->trigger();
  EXPECT_EQ(Parts(document), before);

  // The styles of the texts already there stay as they were.
  std::vector<std::vector<uint8_t>> styles;
  for (int i = 0; i < document.Editor()->m_Styles.Count(); ++i) {
    const auto bytes = document.Editor()->m_Styles.At(i)->Bytes();
    styles.emplace_back(bytes.begin(), bytes.end());
  }
  const size_t told = questions.shown.size();
  TempoListProbe tempoLists;
  std::optional<ScopedTempoListService> probing(tempoLists);
  AnswerBeginRecognition({"pages/narrow-staff.300dpi.tif"});
  Recognize()->trigger();
  probing.reset();
  // The new pages' measures were solved with the score's tempo list off;
  // the score converted as a whole afterwards reads the list again.
  const size_t reload = tempoLists.asked.find('R');
  ASSERT_NE(reload, std::string::npos) << tempoLists.asked;
  const std::string whileRead = tempoLists.asked.substr(0, reload);
  EXPECT_NE(whileRead.find('0'), std::string::npos) << tempoLists.asked;
  EXPECT_EQ(whileRead.find('1'), std::string::npos) << tempoLists.asked;
  EXPECT_NE(tempoLists.asked.find('1', reload), std::string::npos) << tempoLists.asked;
  // The user is told where the pages went and sees them.
  ASSERT_EQ(questions.shown.size(), told + 1);
  EXPECT_NE(questions.shown.back().text.find("added to this score: 1 page(s) from page 2"), std::string::npos)
      << questions.shown.back().text;
  QApplication::processEvents();
  EXPECT_EQ(view->PageAtPoint(view->viewport()->rect().center()), before[0].second);
  for (size_t i = 0; i < styles.size(); ++i) {
    const auto bytes = document.Editor()->m_Styles.At(int(i))->Bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), styles[i]) << "style " << i;
  }
  const auto after = Parts(document);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1].second, 1);
  {
    // The new part's voice has a channel of its own; the first part keeps its.
    ScopedCurrentScore current(document.Header());
    ScoreBuffer* score = document.Score();
    int channels[2] = {255, 255};
    for (int part : {0, 1}) {
      ASSERT_EQ(SeekPart(score, 2, part), kLevelPart);
      channels[part] = MidiVoiceSettingView(GetMidiVoiceSetting(score, 2, 0, 0)).Byte(MidiVoiceSettingView::kChannel);
    }
    ResetCursor(score, 2);
    EXPECT_NE(channels[1], 255);
    EXPECT_NE(channels[0], 255);
  }
  EXPECT_EQ(ScoreViews().size(), 1u);
  EXPECT_EQ(document.PageCount(), before[0].second + 1);
  EXPECT_TRUE(document.HasPageImages());
  QApplication::processEvents();
  view->viewport()->grab().save(QString("%1/re-recognized-score.png").arg(KV_BUILD_DIR));
}

}  // namespace

namespace {

// The key signature opening each system's first staff (0 when none).
std::vector<int> OpeningKeys(CEMFDoc& document)
{
  std::vector<int> keys;
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  if (SeekPart(score, 2, 0) != kLevelPart || SeekPage(score, 2, 0) != kLevelPage)
    return keys;
  for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s) {
    int key = 0;
    if (SeekStaff(score, 2, 0) == kLevelStaff) {
      for (uint8_t* rec = FirstObject(score, 2); rec; rec = NextObject(score, 2)) {
        if (GetObjectType(rec) == kKindKysg) {
          key = ConstKeySigRecordView(rec).Key();
          break;
        }
        if (GetObjectType(rec) == kKindVrte)
          break;
      }
    }
    keys.push_back(key);
    CloseStaff(score, 2);
  }
  ResetCursor(score, 2);
  return keys;
}

}  // namespace

// A recognised hymn in E flat: Edit > Unify Signatures gives every system
// the key of the first as one undo step.
// Each slur of the first page's staves as its staff and the points of its
// curve: x as stored, y from the start's (a slur may be moved up or down
// clear of other signs after recognition).
std::vector<std::pair<int, std::array<int, 8>>> SlurShapes(ScoreBuffer* score)
{
  std::vector<std::pair<int, std::array<int, 8>>> slurs;
  notetest::ForEachStaff(score, [&](int, int, int staff, const StaffRecords& r) {
    for (int off = 0; off >= 0; off = r.Next(off))
      if (r.KindAt(off) == kKindSlur) {
        std::array<int, 8> points;
        for (size_t i = 0; i < 8; ++i) points[i] = kv::LoadI16LE(r.At(off), 20 + 2 * i);
        for (size_t i = 3; i < 8; i += 2) points[i] -= points[1];
        points[1] = 0;
        slurs.emplace_back(staff, points);
      }
  });
  ResetCursor(score, 3);
  return slurs;
}

// Slurs keep the ends, side and curve traced on the page: one from a rest,
// slurs at stem ends, above and below.
TEST_F(RecognizeCommandTest, RecognisedSlursKeepTheirTracedShapes)
{
  const char* page = "pages/stem-end-slurs.300dpi.tif";
  RecognitionResult traced;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath(page)}, traced, error)) << error;
  std::vector<std::pair<int, std::array<int, 8>>> want;
  {
    ScopedCurrentScore current(traced.header.get());
    want = SlurShapes(GetCurrentScore(traced.header.get()));
  }
  ASSERT_GE(want.size(), 20u);

  OpenPages(page);
  AnswerOptions(true);
  Recognize()->trigger();
  ASSERT_EQ(ScoreViews().size(), 1u);
  CEMFDoc& document = ScoreViews()[0]->Document();
  ScopedCurrentScore current(document.Header());
  EXPECT_EQ(SlurShapes(document.Score()), want);
}

TEST_F(RecognizeCommandTest, UnifySignaturesOnARecognisedPageAlignsItsKeys)
{
  OpenPages("pages/sparse-hymn.300dpi.tif");
  AnswerOptions(true);
  Recognize()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  QApplication::processEvents();
  const std::vector<int> recognised = OpeningKeys(document);
  ASSERT_GE(recognised.size(), 2u);
  ASSERT_EQ(recognised[0], -3);
  // A system whose key the page lost, as a smudge or a missed sign leaves it.
  {
    ScopedCurrentScore current(document.Header());
    ScoreBuffer* score = document.Score();
    ASSERT_TRUE(GoToPosition(score, 0, 0, 0, 1, 0, 0, false));
    for (uint8_t* rec = FirstObject(score, 0); rec; rec = NextObject(score, 0))
      if (GetObjectType(rec) == kKindKysg) {
        ASSERT_GE(RemoveObjectAtOffset(score, kKindKysg, GetCurrentObjectOffset(score, 0)), 0);
        break;
      }
  }
  std::vector<int> before = OpeningKeys(document);
  ASSERT_EQ(before[1], 0);

  apptest::WhenModal<CUnifyScoreDlg>([](CUnifyScoreDlg* dialog) {
    // Based on the first system, parsing for changes.
    qobject_cast<QAbstractButton*>(kv::ControlById(dialog, CUnifyScoreDlg::IDC_KEY_TIME + 2))->click();
    dialog->accept();
  });
  QAction* unify = kv::FindCommandAction(frame->findChildren<QAction*>(), CEMFDoc::kUnifySignaturesCommand);
  ASSERT_NE(unify, nullptr);
  unify->trigger();
  QApplication::processEvents();
  EXPECT_EQ(OpeningKeys(document), std::vector<int>(recognised.size(), -3));
  if (QMdiSubWindow* window = frame->MdiArea()->activeSubWindow())
    window->showMaximized();
  views[0]->SetZoomIndex(5);
  QApplication::processEvents();
  views[0]->grab().save(QString("%1/unify-recognised.png").arg(KV_BUILD_DIR));

  QAction* undo = kv::FindCommandAction(frame->findChildren<QAction*>(), CEMFView::kUndoCommand);
  ASSERT_NE(undo, nullptr);
  undo->trigger();
  QApplication::processEvents();
  EXPECT_EQ(OpeningKeys(document), before);
}

namespace {

// A 24-bit BMP file of image: the headers, then the rows as the image
// keeps them (bottom-up, padded to 4 bytes).
bool WriteBmp24(const kv::Image& image, const QString& path)
{
  QFile file(path);
  if (image.BitCount() != 24 || !file.open(QIODevice::WriteOnly))
    return false;
  QByteArray head(54, '\0');
  auto put = [&](int at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) head[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  head[0] = 'B';
  head[1] = 'M';
  put(2, uint32_t(54 + image.ByteSize()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(image.Width()), 4);
  put(22, uint32_t(image.Height()), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, uint32_t(image.ByteSize()), 4);
  put(38, uint32_t(kv::DibView::DpiToPelsPerMeter(image.DpiX())), 4);
  put(42, uint32_t(kv::DibView::DpiToPelsPerMeter(image.DpiY())), 4);
  return file.write(head) == 54 &&
         file.write(reinterpret_cast<const char*>(image.Bits()), qint64(image.ByteSize())) ==
             qint64(image.ByteSize());
}

// The one-bit page as a scan gives it in grey or colour: paper lit from
// full white on the left to under half on the right, ink a little lighter
// than black, the strokes' edges grey.
std::optional<kv::Image> ScannedCopy(const kv::Image& page, int bitCount)
{
  kv::ImagingErrorList errors;
  std::optional<kv::Image> out = kv::Image::Create(page.Width(), page.Height(), bitCount, errors);
  if (!out)
    return std::nullopt;
  out->SetResolution(page.DpiX(), page.DpiY());
  const kv::DibView bits = page.Dib();
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      const int paper = 255 - 140 * x / page.Width();
      int ink = 0;
      for (int dx = -1; dx <= 1; ++dx)
        ink += (x + dx >= 0 && x + dx < page.Width() && bits.IsBlack(x + dx, y)) ? (dx == 0 ? 2 : 1) : 0;
      const int v = paper - (paper - 25) * ink / 4;
      out->SetPixel(x, y, bitCount == 24 ? uint32_t(v << 16 | v << 8 | (v * 9 / 10)) : uint32_t(v));
    }
  return out;
}

}  // namespace

// Grey and colour scans of a page, opened in the image window as they are,
// give the notes of the one-bit page; the light falling off across the
// sheet does not blacken its far side.
class GreyPagesTest : public RecognizeCommandTest, public testing::WithParamInterface<std::pair<const char*, int>> {};

TEST_P(GreyPagesTest, GreyAndColourPagesAreRecognisedAsTheirOneBitPage)
{
  const auto [name, bitCount] = GetParam();
  kv::ImagingErrorList errors;
  const std::optional<kv::Image> page =
      kv::LoadImagePage(kvtest::FixturePath("pages/piano-arpeggios.300dpi.tif"), 1, errors);
  ASSERT_TRUE(page);
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::optional<kv::Image> scan = ScannedCopy(*page, bitCount);
  ASSERT_TRUE(scan);
  const QString path = folder.filePath(name);
  if (path.endsWith(".bmp"))
    ASSERT_TRUE(WriteBmp24(*scan, path));
  else
    ASSERT_TRUE(kv::SaveTiffPage(*scan, QFile::encodeName(path).toStdString(), kv::TiffCompression::None, false,
                                 errors));
  scoreApp->OpenDocumentFile(path);
  QApplication::processEvents();
  const auto images = frame->findChildren<CImageView*>();
  ASSERT_EQ(images.size(), 1);
  // The image window shows the page as it was read.
  EXPECT_EQ(images[0]->Document().Page(0).BitCount(), bitCount);
  AnswerOptions(true);
  Recognize()->trigger();
  EXPECT_TRUE(questions.shown.empty()) << (questions.shown.empty() ? std::string() : questions.shown[0].text);
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  const notetest::NoteScore notes = notetest::ScoreNotes(
      ListScoreNotes(document.Score()), notetest::LoadNoteTruth(kvtest::FixturePath("pages/piano-arpeggios.notes.tsv")));
  EXPECT_GE(notes.F1(), 0.98) << notes.matched << " of " << notes.truth << " notes, " << notes.recognised
                              << " recognised";
}

INSTANTIATE_TEST_SUITE_P(ScanCopies, GreyPagesTest,
                         testing::Values(std::pair<const char*, int>{"grey.tif", 8},
                                         std::pair<const char*, int>{"colour.tif", 24},
                                         std::pair<const char*, int>{"colour.bmp", 24}));

// A grey page lit unevenly, as a phone or a lamp lights it: over its top two
// thirds the light falls from full at the right edge to 40 % at the left,
// the rest is white. Opened and recognised, it is read as the engraved page
// is, its last system included.
TEST_F(RecognizeCommandTest, AnUnevenlyLitGreyPageIsReadWhole)
{
  const std::string stem = "worn-print";  // five systems, the last just above the light's step
  kv::ImagingErrorList errors;
  const std::optional<kv::Image> engraved =
      kv::LoadImagePage(kvtest::FixturePath("pages/" + stem + ".300dpi.tif"), 1, errors);
  ASSERT_TRUE(engraved);
  const int w = engraved->Width(), h = engraved->Height();
  std::optional<kv::Image> grey = kv::Image::Create(w, h, 8, errors);
  ASSERT_TRUE(grey);
  grey->SetResolution(engraved->DpiX(), engraved->DpiY());
  const kv::DibView ink = engraved->Dib();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int light = y < 2 * h / 3 ? 40 + 60 * x / (w - 1) : 100;  // percent
      grey->SetPixel(x, y, uint32_t(ink.IsBlack(x, y) ? 0 : 255 * light / 100));
    }
  QTemporaryDir folder;
  const QString path = folder.filePath("uneven.tif");
  ASSERT_TRUE(kv::SaveTiffPage(*grey, QFile::encodeName(path).toStdString(), kv::TiffCompression::None, false,
                               errors));
  scoreApp->OpenDocumentFile(path);
  QApplication::processEvents();
  ASSERT_EQ(frame->findChildren<CImageView*>().size(), 1);
  AnswerOptions(true);
  Recognize()->trigger();
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
  int systems = 0;
  while (SeekSystem(score, 2, systems) == kLevelSystem) ++systems;
  ResetCursor(score, 2);
  EXPECT_EQ(systems, 5);
  const notetest::NoteScore notes = notetest::ScoreNotes(
      ListScoreNotes(score), notetest::LoadNoteTruth(kvtest::FixturePath("pages/" + stem + ".notes.tsv")));
  EXPECT_GE(notes.F1(), 0.95) << notes.matched << " of " << notes.truth << " notes, " << notes.recognised
                              << " recognised";
}

// From an image window: a landscape page stating 72 dpi is asked about
// before recognition, and the score's page takes the landscape paper.
TEST_F(RecognizeCommandTest, AnImageWindowPageOfImplausibleResolutionIsAskedAboutAndKeepsItsOrientation)
{
  kv::ImagingErrorList errors;
  std::optional<kv::Image> page =
      kv::LoadImagePage(kvtest::FixturePath("pages/piano-arpeggios.150dpi.tif"), 1, errors);
  ASSERT_TRUE(page);
  ASSERT_TRUE(kv::Crop(*page, 0, 0, page->Width(), 900, errors));
  page->SetResolution(72, 72);
  QTemporaryDir folder;
  const QString path = folder.filePath("landscape.tif");
  ASSERT_TRUE(kv::SaveTiffPage(*page, QFile::encodeName(path).toStdString(), kv::TiffCompression::Group4,
                               false, errors));
  scoreApp->OpenDocumentFile(path);
  QApplication::processEvents();
  int asked = 0;
  apptest::WhenModal<CImageResolutionDlg>([&](CImageResolutionDlg* dialog) {
    ++asked;
    static_cast<QSpinBox*>(kv::ControlById(dialog, CImageResolutionDlg::kHorizontal))->setValue(150);
    dialog->accept();
  });
  QTimer::singleShot(0, [] {
    if (auto* options = qobject_cast<CRecognitionOptionsDlg*>(QApplication::activeModalWidget()))
      options->accept();
  });
  Recognize()->trigger();
  EXPECT_EQ(asked, 1);
  const auto views = ScoreViews();
  ASSERT_EQ(views.size(), 1u);
  CEMFDoc& document = views[0]->Document();
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  ASSERT_EQ(SeekPage(score, 2, 0), kLevelPage);
  const LevelDescriptor descriptor(GetEffectiveDescriptor(score, 2));
  EXPECT_EQ(descriptor.Word(LevelDescriptor::kFormat), 2);
  EXPECT_EQ(descriptor.Word(LevelDescriptor::kPaperSize), 1);
  ResetCursor(score, 2);
}
