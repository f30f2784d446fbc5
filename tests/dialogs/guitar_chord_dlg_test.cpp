// The Guitar Chord dialog over the user's library in the data folder.
#include "dialogs/guitar_chord_dlg.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "dialogs/guch_edit_sheet.h"
#include "dialogs/guch_label_controls.h"
#include "dialogs/guch_preview.h"
#include "notation/guitar_chords.h"
#include "platform/core/bytes.h"
#include "platform/qt/dialog_exchange.h"
#include "score/guitar_chord_record.h"
#include "score/object_kinds.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

using namespace guitar_chord;

namespace {

class GuitarChordDialog : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_DATA_HOME", scratch.Path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  // Acts on the next modal window once it is open.
  static void WhenModal(std::function<void(QWidget*)> act, QWidget* notThis, int tries = 500)
  {
    QTimer::singleShot(10, [act = std::move(act), notThis, tries] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal && modal != notThis)
        act(modal);
      else if (tries > 0)
        WhenModal(act, notThis, tries - 1);
      else
        ADD_FAILURE() << "no modal window opened";
    });
  }

  // The user's library file, written with the bytes given.
  std::filesystem::path WriteLibrary(const std::vector<uint8_t>& bytes)
  {
    const std::filesystem::path path = *GetChordLibraryPath();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  static std::vector<uint8_t> FileBytes(const std::filesystem::path& path)
  {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A library file of the chords given, as WriteFile writes it.
  static std::vector<uint8_t> LibraryBytes(std::initializer_list<uint8_t> roots)
  {
    CGuitarChordLib library;
    for (uint8_t root : roots) library.Add(Guch(root, "7").data());
    return library.Serialize();
  }
  // A chord with a diagram, of the root and extension given.
  static std::array<uint8_t, 72> Guch(uint8_t root, const char* extension)
  {
    std::array<uint8_t, 72> guch{};
    std::memcpy(guch.data(), "guch", 4);
    guch[4] = 72;
    SetLabel(guch.data() + 16, root, 0, {}, extension, {});
    SetDefaultDiagram(guch.data() + 16);
    return guch;
  }

  kvtest::ScratchDir scratch;
  kvtest::QuestionsRecorder questions;
};

}  // namespace

// A library file the dialog could not read whole (cut inside a record, or
// no library at all) is never written over, even after the dialog added
// the chord it opened on; closing says the change was not saved.
TEST_F(GuitarChordDialog, ALibraryFileItCouldNotReadWholeIsLeftByteForByte)
{
  std::vector<uint8_t> cut = LibraryBytes({1, 2, 3});
  cut.resize(cut.size() - 20);  // the third record cut
  std::vector<uint8_t> foreign = LibraryBytes({1, 2});
  kv::StoreU32LE(foreign.data(), 4, 4);  // an unknown version
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int count;  // after the chord was added
  };
  for (const Case& c : {Case{"cut", cut, 3}, Case{"unknown version", foreign, 259}}) {
    SCOPED_TRACE(c.name);
    questions.shown.clear();
    const std::filesystem::path path = WriteLibrary(c.bytes);
    CGuitarChordDlg dialog;
    const std::array<uint8_t, 72> missing = Guch(5, "q");  // a chord no library has
    dialog.SetChord(missing.data(), 3, 90);
    dialog.show();
    EXPECT_EQ(dialog.Library().Count(), c.count);
    EXPECT_EQ(dialog.CurrentIndex(), c.count - 1);
    dialog.reject();
    EXPECT_EQ(FileBytes(path), c.bytes);
    ASSERT_FALSE(questions.shown.empty());
    EXPECT_NE(questions.shown.back().text.find("not saved"), std::string::npos) << questions.shown.back().text;
  }
}

// Import of a file that is no library says so, keeps the library and the
// management dialog open, and closing the Guitar Chord dialog leaves the
// user's file as it was.
TEST_F(GuitarChordDialog, AFailedImportLeavesTheLibraryAndItsFile)
{
  const std::vector<uint8_t> mine = LibraryBytes({1, 2, 3});
  const std::filesystem::path path = WriteLibrary(mine);
  const std::filesystem::path bad = scratch / "bad.GCL";
  {
    std::vector<uint8_t> header = LibraryBytes({});
    header[0] = 'G';  // the magic in other case
    std::ofstream(bad, std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
  }
  CGuitarChordDlg dialog;
  dialog.show();
  ASSERT_EQ(dialog.Library().Count(), 3);
  bool stayedOpen = false;
  WhenModal(
      [&](QWidget* modal) {
        auto* manage = qobject_cast<CGuchLibraryDlg*>(modal);
        ASSERT_NE(manage, nullptr);
        WhenModal(
            [&](QWidget* chooser) {
              auto* files = qobject_cast<QFileDialog*>(chooser);
              ASSERT_NE(files, nullptr);
              files->selectFile(QString::fromStdString(bad.string()));
              QMetaObject::invokeMethod(files, "accept");
              // Not run when the dialog closed and is gone.
              QTimer::singleShot(50, manage, [&, manage] {
                stayedOpen = manage->isVisible();
                manage->reject();
              });
            },
            manage);
        qobject_cast<QPushButton*>(kv::ControlById(manage, CGuchLibraryDlg::IDC_IMPORT))->click();
      },
      &dialog);
  qobject_cast<QPushButton*>(kv::ControlById(&dialog, CGuitarChordDlg::IDC_FILE))->click();
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_NE(questions.shown[0].text.find("bad.GCL"), std::string::npos) << questions.shown[0].text;
  EXPECT_EQ(dialog.Library().Serialize(), mine);
  dialog.accept();
  EXPECT_EQ(FileBytes(path), mine);
}

// Chords added in the Add sheet are saved also when the sheet ends on a
// chord the library does not hold.
TEST_F(GuitarChordDialog, ChordsAddedInTheSheetAreSavedWhateverItEndsOn)
{
  CGuitarChordDlg dialog;
  dialog.show();
  ASSERT_EQ(dialog.Library().Count(), 258);
  const std::array<uint8_t, 72> added = Guch(5, "q");
  WhenModal(
      [&](QWidget* modal) {
        auto* sheet = qobject_cast<CGuchEditSheet*>(modal);
        ASSERT_NE(sheet, nullptr);
        sheet->Chord() = added;
        sheet->LoadChord();
        WhenModal([](QWidget* notice) { notice->close(); }, sheet);
        sheet->accept();  // Add
        // Then another diagram, not added: a dot on the lowest string.
        CGuchPreview* preview = sheet->FretsPreview();
        sheet->Tabs()->setCurrentIndex(1);
        kv::Rect grid = preview->DiagramRect();
        int w = 0, h = 0;
        ASSERT_TRUE(GetChordGridGeometry(sheet->Chord().data() + 16, grid, w, h));
        QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(grid.left, grid.top + 2 * h - h / 2));
        ASSERT_LT(dialog.Library().FindChord(sheet->Chord().data()), 0);
        sheet->reject();  // Done
      },
      &dialog);
  qobject_cast<QPushButton*>(kv::ControlById(&dialog, CGuitarChordDlg::IDC_ADD))->click();
  dialog.accept();
  CGuitarChordLib saved;
  ASSERT_EQ(saved.ReadFile(*GetChordLibraryPath()), 259);
  EXPECT_EQ(saved.FindChord(added.data()), 258);
}

// Add, Reorder and Delete change the library on disk: a dialog opened
// afterwards finds the same library.
TEST_F(GuitarChordDialog, TheLibrarySurvivesAddReorderAndDeleteAcrossARestart)
{
  std::vector<uint8_t> kept;
  std::array<uint8_t, 72> added{};
  {
    CGuitarChordDlg dialog;
    dialog.show();
    ASSERT_EQ(dialog.Library().Count(), 258);
    EXPECT_EQ(dialog.CurrentIndex(), 0);  // a chord without a root shows entry 0

    // Add: in the sheet, a dot on the lowest string's third fret space,
    // then Add (the label is in the library: confirmed) and Done.
    questions.answers.push_back(kv::MessageAnswer::Yes);
    WhenModal(
        [&](QWidget* modal) {
          auto* sheet = qobject_cast<CGuchEditSheet*>(modal);
          ASSERT_NE(sheet, nullptr);
          CGuchPreview* preview = sheet->FretsPreview();
          sheet->Tabs()->setCurrentIndex(1);
          kv::Rect grid = preview->DiagramRect();
          int w = 0, h = 0;
          ASSERT_TRUE(GetChordGridGeometry(sheet->Chord().data() + 16, grid, w, h));
          sheet->Chord()[16 + kStrings] = 0;  // string 0 emptied first
          QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(grid.left, grid.top + 3 * h - h / 2));
          EXPECT_EQ(ConstChordView(sheet->Chord().data() + 16).StringEntry(0), 0x13);
          added = sheet->Chord();
          WhenModal([](QWidget* notice) { notice->close(); }, sheet);
          sheet->accept();  // Add
          sheet->reject();  // Done
        },
        &dialog);
    dialog.OnAdd();
    ASSERT_EQ(dialog.Library().Count(), 259);
    EXPECT_EQ(dialog.Library().FindChord(added.data()), 258);
    EXPECT_EQ(dialog.CurrentIndex(), 258);

    dialog.OnReorder();
    EXPECT_EQ(dialog.Library().FindChord(added.data()), dialog.CurrentIndex());
    EXPECT_LT(dialog.CurrentIndex(), 258);  // sorted in among the chords of its label

    // Delete the last entry of the sorted library, chosen by its index.
    const int addedAt = dialog.Library().FindChord(added.data());
    ASSERT_LT(addedAt, 258);
    std::array<uint8_t, 72> last{};
    dialog.Library().GetChord(258, last.data());
    qobject_cast<QSpinBox*>(kv::ControlById(&dialog, CGuitarChordDlg::IDC_INDEX))->setValue(259);
    ASSERT_EQ(dialog.CurrentIndex(), 258);
    dialog.OnDelete();
    EXPECT_EQ(dialog.Library().Count(), 258);
    EXPECT_EQ(dialog.Library().FindChord(added.data()), addedAt);
    EXPECT_LT(dialog.Library().FindChord(last.data()), 0);
    kept = dialog.Library().Serialize();
    dialog.reject();  // Cancel keeps the library changes
  }
  CGuitarChordDlg again;
  again.show();
  EXPECT_EQ(again.Library().Serialize(), kept);
  EXPECT_GE(again.Library().FindChord(added.data()), 0);
}

// The index and scale edits take any number typed: one out of range is
// replaced by the nearest valid one as it is typed.
TEST_F(GuitarChordDialog, AnIndexOrScaleOutOfRangeBecomesTheNearestValidOne)
{
  CGuitarChordDlg dialog;
  dialog.show();
  ASSERT_EQ(dialog.Library().Count(), 258);
  const auto scale = [&dialog] {
    std::array<uint8_t, 72> record{};
    int flags = 0, percent = 0;
    dialog.GetChord(record.data(), flags, percent);
    return percent;
  };
  struct Case {
    int control;
    const char* typed;
    const char* shown;
    int expected;  // the current index, or the scale in percent
  };
  const Case cases[] = {
      {CGuitarChordDlg::IDC_INDEX, "99999", "258", 257}, {CGuitarChordDlg::IDC_INDEX, "12", "12", 11},
      {CGuitarChordDlg::IDC_INDEX, "0", "1", 0},         {CGuitarChordDlg::IDC_SCALE, "7", "2", 100},
      {CGuitarChordDlg::IDC_SCALE, "-9", "-6", 60},      {CGuitarChordDlg::IDC_SCALE, "-3", "-3", 75}};
  for (const Case& c : cases) {
    auto* spin = qobject_cast<QSpinBox*>(kv::ControlById(&dialog, c.control));
    ASSERT_NE(spin, nullptr);
    spin->setFocus();
    spin->selectAll();
    QTest::keyClicks(spin, c.typed);
    EXPECT_EQ(spin->text(), c.shown) << c.typed;
    EXPECT_EQ(c.control == CGuitarChordDlg::IDC_INDEX ? dialog.CurrentIndex() : scale(), c.expected)
        << c.typed;
  }
  dialog.reject();
}

// After a transposition changed its root, a chord symbol takes the first
// library diagram of its new label; one whose own diagram is there keeps it.
TEST_F(GuitarChordDialog, ATransposedChordTakesTheLibraryDiagramOfItsNewLabel)
{
  CGuitarChordLib library;
  ASSERT_EQ(library.LoadBuiltIn(), 258);
  CGuchObj chord(3, 90);
  ASSERT_TRUE(chord.CreateDetached(kGuchTag, CGuchObj::kSize));
  uint8_t* record = chord.Chord() - 16;
  const int g7 = library.FindLabel([&] {
    chord.SetLabel(5, 0, "", "7", "");
    return record;
  }(), 0);
  ASSERT_GE(g7, 0);
  library.GetChord(g7, record);
  EXPECT_EQ(RematchChordDiagram(chord, library), g7);  // its own diagram: unchanged

  chord.SetLabel(6, 0, "", "7", "");  // up a tone: A7, the G7 diagram kept
  const int a7 = library.FindLabel(record, 0);
  ASSERT_GE(a7, 0);
  EXPECT_NE(CompareChordDiagrams(chord.Chord(), library.Entry(a7)), 0);
  EXPECT_EQ(RematchChordDiagram(chord, library), a7);
  EXPECT_EQ(CompareChords(chord.Chord(), library.Entry(a7)), 0);
  EXPECT_EQ(chord.ComposeLabel(), "A7");

  chord.SetLabel(6, 0, "", "13", "(add9)");  // no such label: nothing changes
  const std::vector<uint8_t> before(chord.Chord(), chord.Chord() + kSize);
  EXPECT_EQ(RematchChordDiagram(chord, library), -1);
  EXPECT_EQ(std::vector<uint8_t>(chord.Chord(), chord.Chord() + kSize), before);
}

// A mute-tool click inside the grid of the Label page's diagram sets a dot
// and leaves both pages with the string tool, its button pressed.
TEST_F(GuitarChordDialog, AMuteClickInTheGridTurnsBothPagesToTheStringTool)
{
  CGuitarChordLib library;
  CGuchEditSheet sheet(102, nullptr, &library);
  uint8_t* chord = sheet.Chord().data() + 16;
  SetLabel(chord, 1, 0, {}, {}, {});  // C, six strings, five fret lines
  SetDefaultDiagram(chord);
  sheet.LoadChord();
  sheet.show();
  CGuchPreview* preview = sheet.LabelPreview();
  ASSERT_NE(preview, nullptr);
  auto* mute = qobject_cast<QPushButton*>(kv::ControlById(&sheet, CGuchEditSheet::IDC_MUTE_TOOL));
  auto* string = qobject_cast<QPushButton*>(kv::ControlById(&sheet, CGuchEditSheet::IDC_STRING_TOOL));
  mute->click();
  ASSERT_EQ(preview->Tool(), CGuchPreview::kMuteTool);
  kv::Rect grid = preview->DiagramRect();
  int w = 0, h = 0;
  ASSERT_TRUE(GetChordGridGeometry(sheet.Chord().data() + 16, grid, w, h));
  QTest::mouseClick(preview, Qt::LeftButton, {}, QPoint(grid.left + 2 * w, grid.top + 2 * h - h / 2));
  EXPECT_EQ(ConstChordView(sheet.Chord().data() + 16).StringEntry(2), 0x12);
  EXPECT_EQ(preview->Tool(), CGuchPreview::kStringTool);
  EXPECT_EQ(sheet.FretsPreview()->Tool(), CGuchPreview::kStringTool);
  EXPECT_TRUE(string->isChecked());
  EXPECT_FALSE(mute->isChecked());
}

// The label controls as the user works them: a root's sharp and flat
// exclude each other, and the minor form switches what the tonality list,
// its edit and the label preview show, the stored tonality staying "m".
TEST_F(GuitarChordDialog, SharpAndFlatExcludeEachOtherAndTheMinorFormSwitchesTheText)
{
  CGuitarChordDlg dialog;
  dialog.show();
  const auto control = [&dialog](int id) { return kv::ControlById(&dialog, id); };
  auto* root = qobject_cast<QComboBox*>(control(CGuchLabelControls::IDC_ROOT));
  auto* sharp = qobject_cast<QCheckBox*>(control(CGuchLabelControls::IDC_ROOT_SHARP));
  auto* flat = qobject_cast<QCheckBox*>(control(CGuchLabelControls::IDC_ROOT_FLAT));
  auto* tonality = qobject_cast<QComboBox*>(control(CGuchLabelControls::IDC_TONALITY));
  auto* longMinor = qobject_cast<QCheckBox*>(control(CGuchLabelControls::IDC_LONG_MINOR));
  auto* preview = qobject_cast<QLineEdit*>(control(CGuchLabelControls::IDC_LABEL_PREVIEW));
  ASSERT_TRUE(root && sharp && flat && tonality && longMinor && preview);
  const auto chord = [&dialog] { return ConstChordView(dialog.Chord().data() + 16); };

  // The letters stand in one column, as the root and bass lists show them.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(root->itemText(i), QString(QChar("CDEFGAB"[i])));
  root->showPopup();
  root->view()->window()->grab().save(QString("%1/guitar-chord-root-list.png").arg(KV_BUILD_DIR));
  root->hidePopup();

  root->setCurrentIndex(1);  // D
  QTest::mouseClick(sharp, Qt::LeftButton, {}, QPoint(4, sharp->height() / 2));
  EXPECT_EQ(chord().Root(), 0x42);
  QTest::mouseClick(flat, Qt::LeftButton, {}, QPoint(4, flat->height() / 2));
  EXPECT_FALSE(sharp->isChecked());
  EXPECT_EQ(chord().Root(), 0x82);

  ASSERT_TRUE(longMinor->isChecked());
  tonality->lineEdit()->selectAll();
  QTest::keyClicks(tonality->lineEdit(), "min");
  EXPECT_EQ(chord().Tonality(), "m");
  EXPECT_EQ(preview->text(), "Dbmin");
  QTest::mouseClick(longMinor, Qt::LeftButton, {}, QPoint(4, longMinor->height() / 2));
  EXPECT_EQ(tonality->itemText(2), "m");
  EXPECT_EQ(tonality->currentText(), "m");
  EXPECT_EQ(chord().Tonality(), "m");
  EXPECT_EQ(preview->text(), "Dbm");

  // The Add sheet opens with its tonality list in the short form too.
  QStringList sheetItems;
  WhenModal(
      [&sheetItems](QWidget* sheet) {
        if (auto* list = qobject_cast<QComboBox*>(kv::ControlById(sheet, CGuchLabelControls::IDC_TONALITY)))
          for (int i = 0; i < list->count(); ++i) sheetItems << list->itemText(i);
        qobject_cast<QDialog*>(sheet)->reject();
      },
      &dialog);
  qobject_cast<QPushButton*>(control(CGuitarChordDlg::IDC_ADD))->click();
  ASSERT_GT(sheetItems.size(), 2);
  EXPECT_EQ(sheetItems[2], "m");
  EXPECT_FALSE(sheetItems.contains("min"));
  dialog.reject();
}
