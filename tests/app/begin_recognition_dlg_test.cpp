// The Begin Recognition dialog: page files added, ordered, removed, saved
// into one file and handed on as a job; and File > Recognize from the main
// frame without an image document, ending in a score window.
#include <gtest/gtest.h>

#include <QTest>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "app/begin_recognition_dlg.h"
#include "app/page_text_option.h"
#include "recognition/text/page_text_stage.h"
#include "recognition/text/text_recognizer.h"
#include "app/part_name_dlg.h"
#include "app/recognition_job.h"
#include "app/score_doc.h"
#include "app/score_image_pane.h"
#include "app/score_view.h"
#include "imaging_ui/image_info_dialogs.h"
#include "imaging_ui/image_preview.h"
#include "imaging/recog_page_list.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/row_splitter.h"
#include "platform/qt/progress_dialog.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "score/cursors.h"
#include "support/test_paths.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/private_swap_files.h"
#include "tests/app/app_test_support.h"

namespace {

// Tests the page list dialog by itself, then the whole route from the menu command to a score
// window. The first fixture shows a dialog over a page list that the test owns; tests press its
// controls by id, compare the visible lines and read the page list that Begin fills. The second
// fixture starts the application and triggers the command, which blocks while a callback queued
// beforehand works the dialog; the resulting score view is then looked up under the frame. Message
// boxes are answered from the recorder's queue, so an answer has to be pushed before the step that
// asks.
constexpr int kRecognize = 32863;

QString Fixture(const char* name)
{
  return QString::fromStdString(kvtest::FixturePath(std::string("pages/") + name).string());
}

using apptest::ChooseInFileDialog;
using apptest::WhenModal;

class BeginRecognitionTest : public apptest::AppFixture {
 protected:
  void SetUp() override
  {
    dialog = std::make_unique<CBeginRecognitionDlg>();
    // A plain pointer into the fixture. pages is declared before dialog, so it is destroyed after
    // it.
    dialog->m_pPageList = &pages;
    dialog->resize(700, 420);
    dialog->show();
    // The list belongs to this dialog; a test that builds another dialog must fetch it again.
    list = dialog->PageListBox();
  }

  // The cast is unchecked, so the id must be that of a push button.
  QPushButton* Button(int id) { return static_cast<QPushButton*>(kv::ControlById(dialog.get(), id)); }
  QStringList Lines() const
  {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text());
    return lines;
  }
  std::vector<int> Selected() const
  {
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected())
        rows.push_back(i);
    return rows;
  }
  // Replaces the selection instead of adding to it. Rows count from 0 and must exist, as item()
  // returns null past the end.
  void Select(std::initializer_list<int> rows)
  {
    list->clearSelection();
    for (int row : rows) list->item(row)->setSelected(true);
  }
  // Four lines: a file of three pages and a file of one.
  void AddFourLines()
  {
    // The file added first ends up last, because lines are placed by name: rows 0 to 2 are the
    // suite's pages 1 to 3 and row 3 is the piano page.
    ASSERT_EQ(dialog->AddFileToList(Fixture("piano-arpeggios.150dpi.tif")), 1);
    ASSERT_EQ(dialog->AddFileToList(Fixture("multipage-suite.150dpi.tif")), 3);
    // A disabled button ignores click(), so the button states are brought up to date before a test
    // presses one.
    dialog->UpdateButtons();
  }

  CRecogPageList pages;
  std::unique_ptr<CBeginRecognitionDlg> dialog;
  QListWidget* list = nullptr;
};

TEST_F(BeginRecognitionTest, AddFilesListsEveryPageInNameOrder)
{
  // Chosen against name order on purpose: the piano file is given first and must still be listed
  // after the suite.
  ChooseInFileDialog({Fixture("piano-arpeggios.150dpi.tif"), Fixture("multipage-suite.150dpi.tif")}, 0);
  Button(CBeginRecognitionDlg::kAddFiles)->click();
  EXPECT_EQ(Lines(), (QStringList{"multipage-suite.150dpi.tif p  1", "multipage-suite.150dpi.tif p  2",
                                  "multipage-suite.150dpi.tif p  3", "piano-arpeggios.150dpi.tif"}));
  // Rows count from 0 and pages from 1, so row 2 holds page 3 of the suite.
  EXPECT_EQ(dialog->EntryAt(2)->m_nPage, 3);
  EXPECT_EQ(dialog->EntryAt(3)->m_strName, Fixture("piano-arpeggios.150dpi.tif").toStdString());
  EXPECT_EQ(app::Settings().ApplicationSettings[app::ApplicationSettingsView::kPageListOption], 1);
  // no-staff was not chosen; it merely supplies the folder that the fixtures share, which the
  // dialog must have remembered.
  EXPECT_EQ(app::Settings().dirRecog, QFileInfo(Fixture("no-staff.300dpi.tif")).absolutePath().toStdString());
  // A file that is not an image adds nothing.
  EXPECT_EQ(dialog->AddFileToList(Fixture("piano-arpeggios.mid")), 0);
  EXPECT_EQ(list->count(), 4);
}

TEST_F(BeginRecognitionTest, ButtonsFollowTheListAndItsSelection)
{
  const int listButtons[] = {CBeginRecognitionDlg::kRemoveFiles, CBeginRecognitionDlg::kMoveUp,
                             CBeginRecognitionDlg::kMoveDown, CBeginRecognitionDlg::kSaveAs,
                             CBeginRecognitionDlg::kBegin};
  // With an empty list there is nothing to remove, move, save or begin with; adding files stays
  // possible.
  for (int id : listButtons) EXPECT_FALSE(Button(id)->isEnabled()) << id;
  EXPECT_TRUE(Button(CBeginRecognitionDlg::kAddFiles)->isEnabled());
  EXPECT_FALSE(Button(CBeginRecognitionDlg::kGroup)->isVisible());
  AddFourLines();
  EXPECT_TRUE(Button(CBeginRecognitionDlg::kBegin)->isEnabled());
  EXPECT_TRUE(Button(CBeginRecognitionDlg::kSaveAs)->isEnabled());
  // Row 0 has no line above it and row 3 none below, so one direction is barred at each end.
  Select({0});
  EXPECT_FALSE(Button(CBeginRecognitionDlg::kMoveUp)->isEnabled());
  EXPECT_TRUE(Button(CBeginRecognitionDlg::kMoveDown)->isEnabled());
  Select({3});
  EXPECT_TRUE(Button(CBeginRecognitionDlg::kMoveUp)->isEnabled());
  EXPECT_FALSE(Button(CBeginRecognitionDlg::kMoveDown)->isEnabled());
}

TEST_F(BeginRecognitionTest, MovedLinesStaySelectedAndStopAtTheEnds)
{
  AddFourLines();
  const QStringList before = Lines();
  Select({1, 2});
  Button(CBeginRecognitionDlg::kMoveUp)->click();
  // Rows 1 and 2 each rise by one and the old row 0 drops below both: 0 1 2 3 becomes 1 2 0 3.
  EXPECT_EQ(Lines(), (QStringList{before[1], before[2], before[0], before[3]}));
  EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
  // Row 2 now shows what was row 0, so its entry must be page 1 of the suite.
  EXPECT_EQ(dialog->EntryAt(2)->m_nPage, 1);  // entries move with their lines
  Select({2, 3});
  // Row 2 must not slip past row 3 either: a selection that touches the end stays as a whole.
  Button(CBeginRecognitionDlg::kMoveDown)->click();  // the last line cannot move down
  EXPECT_EQ(Lines(), (QStringList{before[1], before[2], before[0], before[3]}));
  Select({1});
  Button(CBeginRecognitionDlg::kMoveDown)->click();
  EXPECT_EQ(Lines(), (QStringList{before[1], before[0], before[2], before[3]}));
  // The moved line went from row 1 to row 2 and took the selection with it.
  EXPECT_EQ(Selected(), (std::vector<int>{2}));
}

TEST_F(BeginRecognitionTest, RemoveSelectsTheLineThatTookTheFirstRemovedPlace)
{
  AddFourLines();
  const QStringList before = Lines();
  Select({1, 2});
  Button(CBeginRecognitionDlg::kRemoveFiles)->click();
  EXPECT_EQ(Lines(), (QStringList{before[0], before[3]}));
  // Rows 1 and 2 are gone, so the old row 3 now stands at row 1, the first removed place.
  EXPECT_EQ(Selected(), (std::vector<int>{1}));
  Select({1});
  Button(CBeginRecognitionDlg::kRemoveFiles)->click();
  EXPECT_EQ(Selected(), (std::vector<int>{0}));  // the last line then
  // No Select call here: the click works on the line that the previous removal selected by itself.
  Button(CBeginRecognitionDlg::kRemoveFiles)->click();
  EXPECT_EQ(list->count(), 0);
  EXPECT_FALSE(Button(CBeginRecognitionDlg::kBegin)->isEnabled());
}

TEST_F(BeginRecognitionTest, BeginHandsOnAPartNamedAfterTheFirstLineAndItsPages)
{
  AddFourLines();
  // Moves the piano page between the suite's pages 2 and 3, so the job shows whether list order
  // wins over file order.
  Select({3});
  Button(CBeginRecognitionDlg::kMoveUp)->click();
  Button(CBeginRecognitionDlg::kBegin)->click();
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  std::vector<std::pair<std::string, int>> job;
  // GetFirstPage restarts the walk and GetNextPage continues it until it returns null, so the two
  // must be used in this order.
  for (CRecogPage* page = pages.GetFirstPage(); page; page = pages.GetNextPage())
    job.emplace_back(QFileInfo(QString::fromStdString(page->m_strName)).fileName().toStdString(), page->m_nPage);
  // The header comes first with page 0 and the first line's file name without its extension; the
  // four pages follow as listed.
  EXPECT_EQ(job, (std::vector<std::pair<std::string, int>>{{"multipage-suite.150dpi", 0},
                                                           {"multipage-suite.150dpi.tif", 1},
                                                           {"multipage-suite.150dpi.tif", 2},
                                                           {"piano-arpeggios.150dpi.tif", 1},
                                                           {"multipage-suite.150dpi.tif", 3}}));
  EXPECT_TRUE(pages.GetFirstPage()->IsPartHeader());
}

TEST_F(BeginRecognitionTest, ARefusedPartNameKeepsTheDialogOpen)
{
  // With this flag set, Begin asks for the part name before it fills the page list.
  app::AppSettings().SetFlag(app::app_flags::kShowPartNameDialog, true);
  AddFourLines();
  QString offered;
  // Capturing offered by reference works because the click below does not return until the name
  // dialog has closed.
  WhenModal<CPartNameDlg>([&](CPartNameDlg* names) {
    offered = static_cast<QLineEdit*>(kv::ControlById(names, CPartNameDlg::kName))->text();
    names->reject();
  });
  Button(CBeginRecognitionDlg::kBegin)->click();
  EXPECT_EQ(offered, "multipage-suite.150dpi");
  EXPECT_TRUE(dialog->isVisible());
  // After a refusal nothing may have reached the page list, otherwise the second Begin would add
  // to a half-built job.
  EXPECT_TRUE(pages.IsEmpty());
  EXPECT_EQ(list->count(), 4);
  WhenModal<CPartNameDlg>([](CPartNameDlg* names) {
    static_cast<QLineEdit*>(kv::ControlById(names, CPartNameDlg::kName))->setText("Piano");
    names->accept();
  });
  Button(CBeginRecognitionDlg::kBegin)->click();
  // One part header and four pages.
  ASSERT_EQ(pages.GetCount(), 5);
  EXPECT_EQ(pages.GetFirstPage()->m_strName, "Piano");
}

TEST_F(BeginRecognitionTest, ANameLongerThanTheLimitIsRefusedAtOk)
{
  CPartNameDlg names;
  // One character over the limit. It is set before show(), which puts it into the edit box.
  names.m_strName = QString(65, 'x');
  names.show();
  // Refused: the dialog stays open and one message is recorded.
  names.accept();
  EXPECT_TRUE(names.isVisible());
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text, "Please enter no more than 64 characters.");
  auto* edit = static_cast<QLineEdit*>(kv::ControlById(&names, CPartNameDlg::kName));
  edit->setText(QString(64, 'x'));
  names.accept();
  // Exactly 64 characters pass, and accept copies the edited text back into m_strName.
  EXPECT_EQ(names.m_strName.size(), 64);
}

// Typing stops at 64 characters; a longer prefilled name only shrinks.
TEST_F(BeginRecognitionTest, ThePartNameBoxTakesNoMoreThanTheLimitFromTheKeyboard)
{
  CPartNameDlg names;
  names.m_strName = QString(63, 'x');
  names.show();
  auto* edit = static_cast<QLineEdit*>(kv::ControlById(&names, CPartNameDlg::kName));
  edit->setFocus();
  // Puts the cursor at the end without selecting, so the typed letters are appended and do not
  // replace the name.
  edit->end(false);
  QTest::keyClicks(edit, "abc");
  // 63 characters leave room for one more: a is taken, b and c are dropped.
  EXPECT_EQ(edit->text(), QString(63, 'x') + 'a');
  CPartNameDlg longer;
  longer.m_strName = QString(70, 'y');
  longer.show();
  auto* longEdit = static_cast<QLineEdit*>(kv::ControlById(&longer, CPartNameDlg::kName));
  EXPECT_EQ(longEdit->text().size(), 70);
  longEdit->end(false);
  // Deleting takes 70 characters to 69. That is still above 64, so neither z is accepted.
  QTest::keyClick(longEdit, Qt::Key_Backspace);
  QTest::keyClicks(longEdit, "zz");
  EXPECT_EQ(longEdit->text(), QString(69, 'y'));
}

TEST_F(BeginRecognitionTest, CancelStoresTheOptionsAndDropsTheLines)
{
  uint8_t& bits = app::Settings().VAVDocumentSettings[42];
  // Set before the new dialog is built so that it starts from these bits. bits refers to the
  // stored byte itself, so it shows what reject() writes.
  bits = 0x10 | 0x80 | 0x04;
  dialog = std::make_unique<CBeginRecognitionDlg>();
  dialog->m_pPageList = &pages;
  // The dialog made in SetUp was destroyed by the assignment above, and the old list pointer with
  // it.
  list = dialog->PageListBox();
  AddFourLines();
  static_cast<QCheckBox*>(kv::ControlById(dialog.get(), CRecognitionOptionsDlg::kTriplets))->setChecked(false);
  static_cast<QCheckBox*>(kv::ControlById(dialog.get(), CRecognitionOptionsDlg::kEndings))->setChecked(true);
  static_cast<QCheckBox*>(kv::ControlById(dialog.get(), CBeginRecognitionDlg::kAutoPreview))->setChecked(true);
  static_cast<QComboBox*>(kv::ControlById(dialog.get(), CRecognitionOptionsDlg::kVoiceLimit))->setCurrentIndex(1);
  dialog->reject();
  // The byte goes from 0x94 to 0x17: 0x80 is cleared, 0x02 and 0x01 are added, 0x10 and 0x04 stay.
  EXPECT_EQ(bits, 0x10 | 0x04 | 0x02 | 0x01);  // text recognition kept as loaded, auto preview kept
  // The stored value is not the combo box index: index 1 is saved as 2.
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kVoiceLimit], 2);
  // The settings are kept on cancelling, the lines are not, and nothing reaches the page list.
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(pages.IsEmpty());
}

TEST_F(BeginRecognitionTest, AutoPreviewShowsTheSelectedPageAndDoubleClickAnyPage)
{
  AddFourLines();
  Select({3});
  EXPECT_FALSE(dialog->Preview()->Image().IsValid());  // auto preview is off
  // Emits the list's own signal instead of imitating mouse events. A double click shows the page
  // even with auto preview off.
  emit list->itemDoubleClicked(list->item(3));
  EXPECT_TRUE(dialog->Preview()->Image().IsValid());
  static_cast<QCheckBox*>(kv::ControlById(dialog.get(), CBeginRecognitionDlg::kAutoPreview))->setChecked(true);
  // ClearAndSelect leaves row 1 as the single selected line, which auto preview needs to have one
  // page to show.
  list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  ASSERT_TRUE(dialog->Preview()->Image().IsValid());
  EXPECT_EQ(dialog->Preview()->Image().GetImage()->Width(), 1275);
  dialog->grab().save(QString("%1/begin-recognition.png").arg(KV_BUILD_DIR));
  // Two selected lines name no single page, so the preview is emptied instead of keeping the last
  // picture.
  Select({1, 2});
  EXPECT_FALSE(dialog->Preview()->Image().IsValid());
}

TEST_F(BeginRecognitionTest, DroppedFilesAreAdded)
{
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(Fixture("piano-arpeggios.150dpi.tif")),
                 QUrl::fromLocalFile(Fixture("satb-chorale.150dpi.tif"))});
  // A list widget receives its drag and drop events on the viewport, not on the widget itself.
  QWidget* target = list->viewport();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // In real use a drop follows only an accepted drag, so a refused enter event would make dropping
  // impossible.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_EQ(Lines(), (QStringList{"piano-arpeggios.150dpi.tif", "satb-chorale.150dpi.tif"}));
  // The test does not call UpdateButtons here: the drop itself has to enable Begin.
  EXPECT_TRUE(Button(CBeginRecognitionDlg::kBegin)->isEnabled());
  // The events merely point at the mime data and do not own it, so the test frees it after both
  // are sent.
  delete data;
}

// Saving onto a listed file: its pages are read before it is replaced.
TEST_F(BeginRecognitionTest, SaveAsOntoAListedFileKeepsEveryPageInListOrder)
{
  kvtest::ScratchDir scratch;
  const QString target = QString::fromStdString((scratch / "suite.TIF").string());
  // Works on a copy, as the save replaces the file.
  std::filesystem::copy_file(kvtest::FixturePath("pages/multipage-suite.150dpi.tif"), scratch / "suite.TIF");
  ASSERT_EQ(dialog->AddFileToList(target), 3);
  ASSERT_EQ(dialog->AddFileToList(Fixture("piano-arpeggios.150dpi.tif")), 1);
  Select({3});
  dialog->OnMoveUp();
  dialog->OnMoveUp();  // suite p1, suite p2, piano, suite p3
  WhenModal<QFileDialog>([&](QFileDialog* files) {
    files->setOption(QFileDialog::DontConfirmOverwrite);  // the dialog's own question, not the program's
    files->setDirectory(scratch.Path().c_str());
    files->selectFile(QStringLiteral("suite.TIF"));
    static_cast<QDialog*>(files)->accept();
  });
  Button(CBeginRecognitionDlg::kSaveAs)->click();
  // After saving, the lines refer to the new file: three suite pages and the piano page are now
  // its pages 1 to 4.
  EXPECT_EQ(Lines(), (QStringList{"suite.TIF p  1", "suite.TIF p  2", "suite.TIF p  3", "suite.TIF p  4"}));
  int count = 0;
  // The Gear functions return 0 for success, so the count is trusted only after this check.
  ASSERT_EQ(GearGetPageCount(target.toStdString().c_str(), &count), 0);
  EXPECT_EQ(count, 4);
  CGearImage third;
  ASSERT_EQ(third.LoadFile(target.toStdString().c_str(), 3), 0);
  EXPECT_EQ(third.GetImage()->Width(), 1275);
  // The folder holds one entry, the target, so the file written on the way has been moved or
  // removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 1);  // no temporary left
}

// Tiff CCITT G4 (the filter offered first) holds one bit per pixel: a grey
// page is kept in the job reduced to black and white once the user agrees;
// refused, nothing is written and the list stays. The file is the one named,
// letters as typed.
TEST_F(BeginRecognitionTest, SaveAsGroup4ReducesAGreyPageAndKeepsItInTheJob)
{
  kvtest::ScratchDir scratch;
  CGearImage bars;
  ASSERT_EQ(bars.LoadFile(kvtest::FixturePath("pages/piano-arpeggios.150dpi.tif").c_str(), 1), 0);
  kv::ImagingErrorList errors;
  std::optional<kv::Image> grey = kv::Image::Create(bars.GetImage()->Width(), bars.GetImage()->Height(), 8, errors);
  ASSERT_TRUE(grey);
  grey->SetResolution(150, 150);
  // Builds a grey copy of a black and white page: ink becomes 40 and paper 220, far enough apart
  // for the reduction to tell them from each other.
  for (int y = 0; y < grey->Height(); ++y)
    for (int x = 0; x < grey->Width(); ++x) grey->SetPixel(x, y, bars.GetDIB().IsBlack(x, y) ? 40 : 220);
  const std::filesystem::path greyPath = scratch / "grey.tif";
  ASSERT_TRUE(kv::SaveTiffPage(*grey, greyPath, kv::TiffCompression::None, false, errors));
  ASSERT_EQ(dialog->AddFileToList(QString::fromStdString(greyPath.string())), 1);
  ASSERT_EQ(dialog->AddFileToList(Fixture("piano-arpeggios.150dpi.tif")), 1);
  dialog->UpdateButtons();
  const QString job = QString::fromStdString((scratch / "job.tif").string());

  // Queued before the save: the first round refuses the reduction, the second, further down,
  // agrees to it.
  questions.answers.push_back(kv::MessageAnswer::Cancel);
  WhenModal<QFileDialog>([&](QFileDialog* files) {
    EXPECT_EQ(files->selectedNameFilter(), QStringLiteral("Tiff CCITT G4 (*.tif)"));
    files->setDirectory(scratch.Path().c_str());
    files->selectFile(QStringLiteral("job.tif"));
    static_cast<QDialog*>(files)->accept();
  });
  Button(CBeginRecognitionDlg::kSaveAs)->click();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("one bit per pixel"), std::string::npos);
  EXPECT_EQ(Lines(), (QStringList{"grey.tif", "piano-arpeggios.150dpi.tif"}));
  // Cancel must leave neither the target nor a partly written file beside the source.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.Path()), {}), 1);  // grey.tif alone

  questions.answers.push_back(kv::MessageAnswer::Ok);
  // No filter is given, so the G4 filter offered first stays in force.
  ChooseInFileDialog({job});
  Button(CBeginRecognitionDlg::kSaveAs)->click();
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(Lines(), (QStringList{"job.tif p  1", "job.tif p  2"}));
  // Tells the two spellings apart on a file system that distinguishes letter case.
  EXPECT_FALSE(std::filesystem::exists(scratch / "job.TIF"));
  int count = 0;
  ASSERT_EQ(GearGetPageCount(job.toStdString().c_str(), &count), 0);
  ASSERT_EQ(count, 2);
  CGearImage first;
  ASSERT_EQ(first.LoadFile(job.toStdString().c_str(), 1), 0);
  // Page 1 is the grey page, which was saved with 8 bits per pixel; one bit shows that it was
  // reduced.
  EXPECT_EQ(first.GetImage()->BitCount(), 1);
  int differ = 0;
  for (int y = 0; y < grey->Height(); ++y)
    for (int x = 0; x < grey->Width(); ++x) differ += first.GetDIB().IsBlack(x, y) != bars.GetDIB().IsBlack(x, y);
  // Fewer than one pixel in a thousand may differ from the original; on a page of 1000 x 1000
  // pixels that is fewer than 1000.
  EXPECT_LT(differ, grey->Width() * grey->Height() / 1000);  // the grey page's ink, in black
}

// A target that cannot be replaced keeps the pages under the temporary name
// they were written to, and says so; a save that writes nothing keeps the
// list.
TEST_F(BeginRecognitionTest, SaveAsThatCannotReplaceTheTargetKeepsThePages)
{
  kvtest::ScratchDir scratch;
  // A folder holding the target's name stops the finished file from taking its place.
  std::filesystem::create_directory(scratch / "suite.TIF");
  ASSERT_EQ(dialog->AddFileToList(Fixture("piano-arpeggios.150dpi.tif")), 1);
  dialog->UpdateButtons();
  // Any extension chosen becomes .TIF: the target is the folder.
  ChooseInFileDialog({QString::fromStdString((scratch / "suite.png").string())}, 1);
  Button(CBeginRecognitionDlg::kSaveAs)->click();
  // The line now names the temporary file, so the pages can still be reached from the list
  // although the save failed at its last step.
  EXPECT_EQ(Lines(), (QStringList{"KVT00001.TIF"}));
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("could not be replaced"), std::string::npos);
  int count = 0;
  EXPECT_EQ(GearGetPageCount((scratch / "KVT00001.TIF").c_str(), &count), 0);
  EXPECT_EQ(count, 1);

  // The listed file is gone: no page is written and the line stays.
  const std::filesystem::path gone = scratch / "gone.tif";
  std::filesystem::copy_file(kvtest::FixturePath("pages/piano-arpeggios.150dpi.tif"), gone);
  // Empties the list, so the second half starts with the missing file alone.
  Select({0});
  dialog->OnRemoveFiles();
  ASSERT_EQ(dialog->AddFileToList(QString::fromStdString(gone.string())), 1);
  dialog->UpdateButtons();
  // Removed after it was listed: adding has already read its page count, and the failure comes
  // when the save loads the page.
  std::filesystem::remove(gone);
  ChooseInFileDialog({QString::fromStdString((scratch / "other.tif").string())}, 1);
  Button(CBeginRecognitionDlg::kSaveAs)->click();
  EXPECT_EQ(Lines(), (QStringList{"gone.tif"}));
  EXPECT_FALSE(std::filesystem::exists(scratch / "other.TIF"));
}

// A page of an implausible resolution is asked for; the answer travels with
// the job, which names the part and gets the paper of the largest page.
TEST_F(BeginRecognitionTest, AnImplausibleResolutionIsCorrectedForTheJob)
{
  kvtest::ScratchDir scratch;
  CGearImage page;
  ASSERT_EQ(page.LoadFile(Fixture("piano-arpeggios.150dpi.tif").toStdString().c_str(), 1), 0);
  // Changes the stated resolution and leaves the pixels alone, so the file claims a much larger
  // sheet than its staves fit.
  page.SetResolution(72, 72);
  const std::string low = (scratch / "low.tif").string();
  ASSERT_EQ(page.Save(low.c_str(), kGearSaveTiff), 0);
  CRecogPageList job;
  // A part header is an entry with page 0 and a page list of its own; the entries after it are the
  // part's pages.
  job.AddTail(std::make_unique<CRecogPage>("Etude", 0, std::make_unique<CRecogPageList>()));
  job.AddTail(std::make_unique<CRecogPage>(low, 1, nullptr));
  job.AddTail(std::make_unique<CRecogPage>(Fixture("satb-chorale.150dpi.tif").toStdString(), 1, nullptr));
  int asked = 0;
  // Answers a single dialog. The chorale states a plausible resolution and must not open another.
  WhenModal<CImageResolutionDlg>([&](CImageResolutionDlg* d) {
    ++asked;
    // The page's staves suggest the resolution it was made at.
    auto* horizontal = static_cast<QSpinBox*>(kv::ControlById(d, CImageResolutionDlg::kHorizontal));
    EXPECT_EQ(horizontal->value(), 150);
    EXPECT_EQ(d->m_strAdvice, "The file states 72 x 72 dpi. Its staves suggest 150 dpi.");
    horizontal->setValue(150);
    d->accept();
  });
  const RecognitionJob built = JobFromPageList(job, nullptr);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(built.partName, "Etude");
  // Two pages from three entries: the header supplies the part name and is no page itself.
  ASSERT_EQ(built.pages.size(), 2u);
  ASSERT_NE(built.pages[0].image, nullptr);
  // The corrected page travels as a loaded image, as its file still says 72 dpi. Only the
  // horizontal box was set above, yet the vertical value must be 150 too.
  EXPECT_EQ(built.pages[0].image->DpiY(), 150);
  EXPECT_EQ(built.pages[1].image, nullptr);  // loaded by the run
  // In inches: 1275 pixels at 150 dpi make 8.5, while at 72 dpi they would make 17.7, so the size
  // must be measured after the correction.
  EXPECT_NEAR(job.m_dMaxWidth, 8.5, 0.01);
  EXPECT_EQ(built.paperSize, 1);
  EXPECT_EQ(built.orientation, 1);
}

// Starts the real application with its frame shown, so that the command, the dialog, the
// recognition run and the score window work together.
class RecognizeFromFilesTest : public apptest::AppFixture {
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
  // Searches the frame's actions by command id on each call and keeps no pointer.
  QAction* Recognize() { return kv::FindCommandAction(frame->findChildren<QAction*>(), kRecognize); }

  kv::ProgressDialog progress;
  // Declared after progress, which it refers to, so it is gone before that dialog is destroyed.
  kv::ScopedProgressDisplay progressScope{progress};
};

// From the main frame with no document open: two page files chosen, the
// second moved first, recognised into one score of two pages.
TEST_F(RecognizeFromFilesTest, ChosenFilesInTheirOrderBecomeOneScore)
{
  // Lets pending events run first, so the command's enabled state is settled when it is checked.
  QApplication::processEvents();
  ASSERT_TRUE(Recognize()->isEnabled());
  WhenModal<CBeginRecognitionDlg>([](CBeginRecognitionDlg* dialog) {
    // Nested waiting: this callback runs inside the recognition dialog and queues another for the
    // file dialog that the next click opens on top of it.
    ChooseInFileDialog({Fixture("piano-arpeggios.150dpi.tif"), Fixture("satb-chorale.150dpi.tif")});
    static_cast<QPushButton*>(kv::ControlById(dialog, CBeginRecognitionDlg::kAddFiles))->click();
    // Row 1 is the chorale; moved up, it becomes the first page and gives the score its name.
    dialog->PageListBox()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    dialog->OnMoveUp();
    dialog->grab().save(QString("%1/begin-recognition-files.png").arg(KV_BUILD_DIR));
    static_cast<QPushButton*>(kv::ControlById(dialog, CBeginRecognitionDlg::kBegin))->click();
  });
  // Returns after the dialog has closed and the run has finished, so the results can be checked
  // straight away.
  Recognize()->trigger();
  EXPECT_TRUE(questions.shown.empty());
  const auto views = frame->findChildren<CEMFView*>();
  ASSERT_EQ(views.size(), 1);
  CEMFDoc& document = views[0]->Document();
  EXPECT_EQ(document.Title(), QStringLiteral("satb-chorale.150dpi.vav"));
  QApplication::processEvents();
  views[0]->viewport()->grab().save(QString("%1/recognized-from-files.png").arg(KV_BUILD_DIR));
  // Makes this document's score the current one for the seeks below, until the test ends.
  ScopedCurrentScore current(document.Header());
  ScoreBuffer* score = document.Score();
  ASSERT_EQ(document.PageCount(), 2);
  std::vector<std::vector<int>> staves;
  ASSERT_EQ(SeekPart(score, 2, 0), kLevelPart);
  // Each seek returns its own level while the item exists and something else past the last one,
  // which ends the loop. Systems are sought within the page found last.
  for (int p = 0; SeekPage(score, 2, p) == kLevelPage; ++p) {
    staves.emplace_back();
    for (int s = 0; SeekSystem(score, 2, s) == kLevelSystem; ++s) staves.back().push_back(GetStaffCount(score, 2));
  }
  // Chorale first, with two systems of four staves, then the piano page with three systems of two.
  EXPECT_EQ(staves, (std::vector<std::vector<int>>{{4, 4}, {2, 2, 2}}));
}

// The first chosen page holds no staves: the box says so, the run goes on,
// and the score takes the name of the page that was recognised.
TEST_F(RecognizeFromFilesTest, AScoreWhoseFirstPageFailedIsNamedAfterThePageRecognised)
{
  WhenModal<CBeginRecognitionDlg>([](CBeginRecognitionDlg* dialog) {
    // The page without staves sorts before the piano file and so comes first in the job.
    dialog->AddFileToList(Fixture("no-staff.300dpi.tif"));
    dialog->AddFileToList(Fixture("piano-arpeggios.150dpi.tif"));
    dialog->UpdateButtons();
    static_cast<QPushButton*>(kv::ControlById(dialog, CBeginRecognitionDlg::kBegin))->click();
  });
  // Answers the message about the page without staves, which appears in the middle of the run.
  questions.answers.push_back(kv::MessageAnswer::Ok);
  Recognize()->trigger();
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("No staves were found on no-staff.300dpi.tif"), std::string::npos);
  const auto views = frame->findChildren<CEMFView*>();
  ASSERT_EQ(views.size(), 1);
  EXPECT_EQ(views[0]->Document().Title(), QStringLiteral("piano-arpeggios.150dpi.vav"));
  // The failed page leaves no blank page behind.
  EXPECT_EQ(views[0]->Document().PageCount(), 1);
}

// The recognised score's window opens split: the top pane shows the scan of
// each page in the cell of its page below and follows the score's scrolling.
TEST_F(RecognizeFromFilesTest, TheScansShowAboveTheRecognisedPages)
{
  WhenModal<CBeginRecognitionDlg>([](CBeginRecognitionDlg* dialog) {
    dialog->AddFileToList(Fixture("multipage-suite.150dpi.tif"));
    dialog->UpdateButtons();
    static_cast<QPushButton*>(kv::ControlById(dialog, CBeginRecognitionDlg::kBegin))->click();
  });
  Recognize()->trigger();
  const auto views = frame->findChildren<CEMFView*>();
  ASSERT_EQ(views.size(), 1);
  QApplication::processEvents();
  // The view sits directly in the splitter, with the scans in pane 0 above it and the view itself
  // in pane 1.
  auto* splitter = qobject_cast<kv::RowSplitter*>(views[0]->parentWidget());
  ASSERT_NE(splitter, nullptr);
  ASSERT_EQ(splitter->RowCount(), 2);
  auto* pane = qobject_cast<ScoreImagePane*>(splitter->Pane(0));
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(splitter->Pane(1), views[0]);
  std::string path;
  int pageInFile = 0;
  // Score pages count from 0 and pages in the file from 1, so score page 2 is page 3 of the file.
  // A result of 1 means found, 0 that the score has no such page.
  ASSERT_EQ(views[0]->Document().FindImageFile(2, &path, &pageInFile), 1);
  EXPECT_EQ(path, Fixture("multipage-suite.150dpi.tif").toStdString());
  EXPECT_EQ(pageInFile, 3);
  EXPECT_EQ(views[0]->Document().FindImageFile(3, &path, &pageInFile), 0);

  const QImage shown = pane->grab().toImage();
  shown.save(QString("%1/score-image-pane.png").arg(KV_BUILD_DIR));
  // PageRect is in document coordinates. Taking off the scroll origin gives window coordinates,
  // and clipping to the picture keeps the pixel loop inside the image.
  const QRect cell = views[0]->PageRect(0).translated(-views[0]->ScrollOrigin()).intersected(shown.rect());
  ASSERT_FALSE(cell.isEmpty());
  int dark = 0;
  for (int y = cell.top(); y < cell.bottom(); ++y)
    for (int x = cell.left(); x < cell.right(); ++x) dark += qGray(shown.pixel(x, y)) < 128;
  // Over 100 dark pixels show that a scan was drawn, not an empty cell.
  EXPECT_GT(dark, 100);
  EXPECT_EQ(pane->CachedPages()[0], 0);
  // The score scrolled to the last page: the pane draws that page's scan.
  views[0]->ScrollToPage(2);
  // grab() paints the pane at once, and painting is what brings in the scan of the page now in
  // view.
  pane->grab();
  const auto cached = pane->CachedPages();
  // Looks for page 2 anywhere in the cache, as scans of other pages may be held as well.
  EXPECT_NE(std::find(cached.begin(), cached.end(), 2), cached.end());
  EXPECT_EQ(pane->Scan(2).width(), 1275);
}

// A blank score has no scans: its window stays in one pane and refuses a
// split.
TEST_F(RecognizeFromFilesTest, AScoreWithoutScansIsNotSplit)
{
  // Queued before the command, which blocks on the dialog that this answers.
  apptest::AnswerNewPianoScore();
  kv::FindCommandAction(frame->findChildren<QAction*>(), 57600)->trigger();
  QApplication::processEvents();
  const auto views = frame->findChildren<CEMFView*>();
  ASSERT_EQ(views.size(), 1);
  auto* splitter = qobject_cast<kv::RowSplitter*>(views[0]->parentWidget());
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->RowCount(), 1);
  // The request itself must be refused; the row count afterwards shows that no empty pane was
  // left.
  EXPECT_FALSE(splitter->SplitRow(200));
  EXPECT_EQ(splitter->RowCount(), 1);
}

TEST_F(RecognizeFromFilesTest, CancellingTheDialogLeavesNoScore)
{
  WhenModal<CBeginRecognitionDlg>([](CBeginRecognitionDlg* dialog) {
    // A line is added first, so that cancelling has something to discard.
    dialog->AddFileToList(Fixture("piano-arpeggios.150dpi.tif"));
    dialog->reject();
  });
  Recognize()->trigger();
  EXPECT_TRUE(frame->findChildren<CEMFView*>().empty());
  EXPECT_TRUE(questions.shown.empty());
}

}  // namespace

TEST_F(BeginRecognitionTest, TextRecognitionIsOfferedWithItsLanguageAndStored)
{
  auto* text = static_cast<QCheckBox*>(kv::ControlById(dialog.get(), CRecognitionOptionsDlg::kTextRecognition));
  auto* language = static_cast<QComboBox*>(kv::ControlById(dialog.get(), CRecognitionOptionsDlg::kLanguage));
  // Checked before use, as both pointers are followed below.
  ASSERT_TRUE(text && language);
  dialog->show();
  EXPECT_TRUE(text->isVisible());
  EXPECT_FALSE(text->isChecked());  // off by default
  // The language can be chosen only while text recognition is ticked.
  EXPECT_FALSE(language->isEnabled());
  text->setChecked(true);
  EXPECT_TRUE(language->isEnabled());
  language->setCurrentIndex(2);
  dialog->reject();
  // Masked, because the byte holds other options too. Cancelling the dialog stores the choice as
  // well.
  EXPECT_EQ(app::Settings().VAVDocumentSettings[42] & 0x10, 0x10);
  EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kLanguageIndex], 2);
  EXPECT_TRUE(PageTextStageFromSettings());
  // Clears this one bit and leaves the other options in the byte: the mask is 0xEF.
  app::Settings().VAVDocumentSettings[42] &= uint8_t(~0x10);
  EXPECT_FALSE(PageTextStageFromSettings());
  // Resets the shared recogniser, so nothing set up by the calls above carries over into a later
  // test.
  TextRecognition().Reset();
}
