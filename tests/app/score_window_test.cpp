// Score windows: score files open into a document and a window that paints
// the pages one under another, scrolls and zooms; bad files open nothing.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <cstring>
#include <fstream>

#include "app/main_frame.h"
#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "editor/swap_files.h"
#include "editor/vav_writer.h"
#include "midi/midi_doc.h"
#include "platform/core/block_table.h"
#include "platform/core/memory_settings.h"
#include "platform/qt/command_routing.h"
#include "platform/qt/dialog_exchange.h"
#include "platform/qt/menu_resource.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/row_splitter.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score_midi/mirror_events.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "support/demo_scores.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"
#include "tests/app/new_score_answer.h"
#include "tests/app/score_window_fixture.h"
#include "tests/editor/undo_fixture.h"

namespace {

QString Q(const std::filesystem::path& path)
{
  return QString::fromStdString(path.string());
}

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

using ScoreWindowTest = apptest::ScoreWindowFixture;

// The y (strip pixels) of the top and bottom line of every staff of page 0
// of part 0, with the x range the staff spans.
struct StaffLines {
  int top;
  int bottom;
  int left;
  int right;
};

std::vector<StaffLines> StaffLinesOfFirstPage(CEMFView& view)
{
  std::vector<StaffLines> lines;
  ScoreBuffer* score = view.Document().Score();
  ConstPartView part(Block(ConstScoreView(score).Part(0)));
  ConstPageView page(Block(part.Page(0)));
  const QRect pageRect = view.PageRect(0);
  const int percent = view.ZoomPercent();
  const auto zoom = [percent](int v) { return v * percent / 100; };
  for (int s = 0; s < page.SystemCount(); ++s) {
    ConstSystemView system(Block(page.System(s)));
    for (int t = 0; t < system.StaffCount(); ++t) {
      const Rect16 r = ConstStaffHeadView(Block(system.Staff(t))).Rect();
      lines.push_back({pageRect.top() + zoom(r.top), pageRect.top() + zoom(r.bottom - 1),
                       pageRect.left() + zoom(r.left), pageRect.left() + zoom(r.right)});
    }
  }
  return lines;
}

/// Inked pixels in row y of the picture between x0 and x1, as a share
/// (staves other than the active one are drawn grey).
double DarkShare(const QImage& picture, int y, int x0, int x1)
{
  int dark = 0;
  int all = 0;
  for (int x = std::max(x0, 0); x < std::min(x1, picture.width()); ++x, ++all)
    if (qGray(picture.pixel(x, y)) < 224)
      ++dark;
  return all ? double(dark) / all : 0.0;
}

/// The darkest share of rows y - 1 .. y + 1 (zoom rounding).
double DarkNear(const QImage& picture, int y, int x0, int x1)
{
  double best = 0;
  for (int d = -1; d <= 1; ++d)
    if (y + d >= 0 && y + d < picture.height())
      best = std::max(best, DarkShare(picture, y + d, x0, x1));
  return best;
}

TEST_F(ScoreWindowTest, AScoreFileOpensIntoAWindowThatPaintsItsStaffLines)
{
  kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
  const auto path = scratch / "grand.vav";
  ASSERT_TRUE(WriteVavFile(path.string(), source.Score()));
  // Kept beside the pictures, to open in the program by hand.
  std::filesystem::copy_file(path, std::filesystem::path(KV_BUILD_DIR) / "grand.vav",
                             std::filesystem::copy_options::overwrite_existing);

  CEMFView* view = Open(path);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(questions.shown.empty());
  EXPECT_EQ(Area()->subWindowList().size(), 1);
  EXPECT_EQ(Area()->activeSubWindow()->windowTitle(), QString("grand.vav"));
  EXPECT_EQ(frame->CurrentMenuResource(), 129u);
  EXPECT_EQ(view->Document().PageCount(), 1);
  EXPECT_EQ(view->Document().ImageDir(), Q(scratch.Path()) + "/");
  EXPECT_FALSE(view->Document().HasPageImages());
  // The window shows the score in one row; without a page scan the split
  // is refused.
  auto* splitter = view->parentWidget() ? qobject_cast<kv::RowSplitter*>(view->parentWidget()) : nullptr;
  ASSERT_NE(splitter, nullptr);
  EXPECT_FALSE(splitter->SplitRow(64));
  EXPECT_EQ(splitter->RowCount(), 1);

  view->SetZoomIndex(8);  // 50 %
  QApplication::processEvents();
  const QImage picture = view->viewport()->grab().toImage();
  picture.save(QString("%1/score-window.png").arg(KV_BUILD_DIR));
  const QPoint origin = view->ScrollOrigin();
  const std::vector<StaffLines> staves = StaffLinesOfFirstPage(*view);
  ASSERT_EQ(staves.size(), 4u);
  int checked = 0;
  for (const StaffLines& s : staves) {
    SCOPED_TRACE(s.top);
    if (s.top - origin.y() < 1 || s.bottom - origin.y() >= picture.height() - 1)
      continue;
    ++checked;
    const int x0 = s.left - origin.x() + 20;
    const int x1 = s.right - origin.x() - 20;
    EXPECT_GT(DarkNear(picture, s.top - origin.y(), x0, x1), 0.6);
    EXPECT_GT(DarkNear(picture, s.bottom - origin.y(), x0, x1), 0.6);
    // Between two lines the staff is white but for notes and stems.
    const int gap = (s.bottom - s.top) / 8;
    EXPECT_LT(DarkShare(picture, s.top + gap - origin.y(), x0, x1), 0.3);
  }
  EXPECT_GE(checked, 2);
  // Left of the page the workspace shows, not the page.
  const QRect page = view->PageRect(0);
  if (page.left() - origin.x() > 2) {
    EXPECT_EQ(picture.pixel(1, picture.height() / 2), QColor(0x80, 0x80, 0x80).rgb());
  }

  Area()->activeSubWindow()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_TRUE(Area()->subWindowList().isEmpty());
  EXPECT_EQ(scoreApp->CountDocuments(CScoreApp::kScoreMask), 0);
}

// "Open VAV window maximized": the first score window opens maximised, a
// window opened beside another active one does not force it; without the
// option the first opens as a normal window.
// Window > New Window shows a score in a second window, never a third.
TEST_F(ScoreWindowTest, NewWindowOpensASecondViewOfTheScoreAndNoThird)
{
  CEMFView* view = OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "two.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  Run(CEMFDoc::kNewWindowCommand);
  EXPECT_EQ(Area()->subWindowList().size(), 2);
  EXPECT_EQ(doc.CountViews(), 2);
  QAction* again = Command(CEMFDoc::kNewWindowCommand);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->isEnabled());
  scoreApp->Router().Route(CEMFDoc::kNewWindowCommand);
  QApplication::processEvents();
  EXPECT_EQ(Area()->subWindowList().size(), 2);
}

TEST_F(ScoreWindowTest, OpenScoreWindowMaximizedTakesEffectForTheFirstWindow)
{
  for (const bool option : {true, false}) {
    uint8_t* flags = app::Settings().VAVViewSettings.data();
    flags[0] = uint8_t(option ? flags[0] | app::vav_view::kOpenMaximized
                              : flags[0] & ~app::vav_view::kOpenMaximized);
    for (const char* name : {"first.vav", "second.vav"})
      ASSERT_TRUE(WriteVavFile((scratch / name).string(),
                               kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff).Score()));
    ASSERT_NE(scoreApp->OpenDocumentFile(QString::fromStdString((scratch / "first.vav").string())), nullptr);
    QApplication::processEvents();
    ASSERT_EQ(Area()->subWindowList().size(), 1);
    EXPECT_EQ(Area()->subWindowList().front()->isMaximized(), option);
    if (option) {
      // The second follows the area: normal once the first is restored.
      Area()->subWindowList().front()->showNormal();
      ASSERT_NE(scoreApp->OpenDocumentFile(QString::fromStdString((scratch / "second.vav").string())),
                nullptr);
      QApplication::processEvents();
      EXPECT_FALSE(Area()->activeSubWindow()->isMaximized());
    }
    ASSERT_TRUE(scoreApp->CloseTemplates(CScoreApp::kScoreMask));
    QApplication::processEvents();
  }
}

// Edit > Guitar Chord Library opens the Guitar Chord dialog on the chord
// library; its chord-symbol scale becomes the view's, Cancel keeps it.
TEST_F(ScoreWindowTest, TheGuitarChordLibraryIsInTheEditMenuAndSetsTheChordScale)
{
  ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "chords.vav"), nullptr);
  QAction* item = Command(CEMFView::kGuitarChordLibraryCommand);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), QString("&Guitar Chord Library..."));
  auto& view = app::Settings().VAVViewSettings;
  ASSERT_EQ(view[app::vav_view::kChordScale], 90);
  for (const bool ok : {false, true}) {
    bool opened = false;
    apptest::WhenModal<QDialog>([&](QDialog* dialog) {
      opened = dialog->windowTitle() == "Guitar Chord";
      auto* scale = qobject_cast<QSpinBox*>(kv::ControlById(dialog, 1154));
      ASSERT_NE(scale, nullptr);
      scale->setValue(-6);  // 60 %
      ok ? dialog->accept() : dialog->reject();
    });
    Run(CEMFView::kGuitarChordLibraryCommand);
    EXPECT_TRUE(opened);
    EXPECT_EQ(view[app::vav_view::kChordScale], ok ? 60 : 90);
  }
}

TEST_F(ScoreWindowTest, PagesStackAndScrollWithZoomKeepingTheirPlace)
{
  auto source = kvtest::BuildVavSampleScore(287, {.pages = 3});
  const auto path = scratch / "three.vav";
  ASSERT_TRUE(WriteVavFile(path.string(), source->Score()));
  CEMFView* view = Open(path);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Document().PageCount(), 3);
  view->SetLayout(CEMFView::kVerticalLayout);

  // Pages lie one under another with a gap, each inside its own cell.
  for (int i = 1; i < 3; ++i) EXPECT_GT(view->PageRect(i).top(), view->PageRect(i - 1).bottom());
  EXPECT_EQ(view->PageAtPoint({0, 0}), 0);
  view->ScrollToPage(2);
  EXPECT_EQ(view->PageAtPoint({10, 0}), 2);
  EXPECT_EQ(view->verticalScrollBar()->value(), view->ScrollOrigin().y());
  // The gap above a page belongs to that page's cell.
  EXPECT_EQ(view->PageAtPoint({10, view->PageRect(2).top() - view->ScrollOrigin().y() - 1}), 2);
  EXPECT_EQ(view->PageAtPoint({10, view->DocumentExtent().height() - view->ScrollOrigin().y() + 5}), -1);

  // Scrolling past the end stops at the last pixel.
  view->ScrollByPixels(0, 1 << 30);
  EXPECT_EQ(view->ScrollOrigin().y(), view->DocumentExtent().height() - view->viewport()->height());
  view->ScrollByPixels(0, -(1 << 30));
  EXPECT_EQ(view->ScrollOrigin().y(), 0);
  // The scroll bar moves the strip.
  view->verticalScrollBar()->setValue(100);
  EXPECT_EQ(view->ScrollOrigin().y(), 100);

  // Zoom in and out through the menu; the zoom is the last zoom of all views.
  const int before = view->ZoomIndex();
  const QSize extent = view->DocumentExtent();
  QAction* zoomIn = Command(CEMFView::kZoomInCommand);
  ASSERT_NE(zoomIn, nullptr);
  ASSERT_TRUE(zoomIn->isEnabled());
  zoomIn->trigger();
  EXPECT_EQ(view->ZoomIndex(), before + 1);
  EXPECT_GT(view->DocumentExtent().height(), extent.height());
  EXPECT_EQ(app::Settings().ImageViewSettings[1], before + 1);
  Command(CEMFView::kZoomOutCommand)->trigger();
  EXPECT_EQ(view->ZoomIndex(), before);
  EXPECT_EQ(view->DocumentExtent(), extent);
  Command(CEMFView::kFirstZoomCommand)->trigger();
  EXPECT_EQ(view->ZoomIndex(), 0);
  EXPECT_FALSE(Command(CEMFView::kZoomOutCommand)->isEnabled());
  Command(CEMFView::kFirstZoomCommand + CEMFView::kZoomCount - 1)->trigger();
  EXPECT_FALSE(Command(CEMFView::kZoomInCommand)->isEnabled());
  QApplication::processEvents();
  view->viewport()->grab().save(QString("%1/score-window-400.png").arg(KV_BUILD_DIR));
}

TEST_F(ScoreWindowTest, BadScoreFilesGiveTheReadersMessageAndOpenNothing)
{
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"cut.vav", "VAV2"}, {"text.vav", "this is not a score file at all"}};
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.name);
    questions.shown.clear();
    std::ofstream(scratch / bad.name, std::ios::binary) << bad.bytes;
    EXPECT_EQ(Open(scratch / bad.name), nullptr);
    EXPECT_EQ(questions.shown.size(), 1u);
    EXPECT_TRUE(Area()->subWindowList().isEmpty());
    EXPECT_EQ(scoreApp->CountDocuments(CScoreApp::kScoreMask), 0);
  }
}

TEST_F(ScoreWindowTest, NewMakesABlankScoreWindowAndJobsStayDisabled)
{
  apptest::AnswerNewPianoScore();
  QAction* newScore = Command(57600);
  ASSERT_NE(newScore, nullptr);
  ASSERT_TRUE(newScore->isEnabled());
  newScore->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Document().PageCount(), 1);
  EXPECT_EQ(StaffLinesOfFirstPage(*view).size(), 4u);
  EXPECT_TRUE(Command(32863)->isEnabled());  // recognition of chosen files
  view->grab().save(QString("%1/score-window-new.png").arg(KV_BUILD_DIR));

  // The blank grand staff opens with treble and bass clefs, common time on
  // the first system and a barline at both ends of every system.
  const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(view->Document().Score()).Part(0));
  const uint8_t* page = kv::BlockTable::Global().Data(ConstPartView(part).Page(0));
  for (int system = 0; system < ConstPageView(page).SystemCount(); ++system) {
    const uint8_t* systemBytes = kv::BlockTable::Global().Data(ConstPageView(page).System(system));
    for (int staff = 0; staff < 2; ++staff) {
      SCOPED_TRACE(system * 10 + staff);
      const uint8_t* block = kv::BlockTable::Global().Data(ConstSystemView(systemBytes).Staff(staff));
      const ConstStaffHeadView head(block);
      std::string tags;
      int clef = 0;
      for (int at = 0; at + 8 <= head.Used() && head.Stream()[at + 4] >= 8; at += head.Stream()[at + 4]) {
        tags.append(reinterpret_cast<const char*>(head.Stream() + at), 4).append(" ");
        if (std::memcmp(head.Stream() + at, "clef", 4) == 0)
          clef = head.Stream()[at + 16];
      }
      EXPECT_EQ(clef, staff == 0 ? 1 : 2);
      EXPECT_EQ(tags, system == 0 ? "sbeg barl clef tmsg barl send " : "sbeg barl clef barl send ");
    }
  }
}

// A new score is painted as the settings ask (their defaults: part names and
// abbreviations, a measure number at every barline) through the services the
// program installs: the labels get the room they need left of the staves,
// and the status bar shows the window's page and zoom.
TEST_F(ScoreWindowTest, ANewScorePaintsItsLabelsAndMeasureNumbersAsTheSettingsAsk)
{
  ProgramServices services;  // as main installs them
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  view->SetZoomIndex(9);  // 100 %
  view->ScrollToDocPoint(0, 250);  // the first system below the top margin

  // The grand staff is braced and its first system indented for the labels.
  const uint8_t* part = Block(ConstScoreView(view->Document().Score()).Part(0));
  const uint8_t* page = Block(ConstPartView(part).Page(0));
  for (int s = 0; s < ConstPageView(page).SystemCount(); ++s) {
    StaffList list(const_cast<uint8_t*>(ConstSystemView(Block(ConstPageView(page).System(s))).StaffList()));
    if (!list.IsSet())
      list = StaffList(const_cast<uint8_t*>(ConstPartView(part).DefaultStaffList()));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Entry(0).Joins() & 0x0700, 0x0300) << "system " << s;
    EXPECT_EQ(list.Entry(1).Joins() & 0x0700, 0x0500) << "system " << s;
    // The first system's full names need room; the short ones fit the margin.
    if (s == 0) {
      EXPECT_GT(list.LeftIndent(), 0);
    }
  }

  const auto grab = [&] {
    view->viewport()->update();
    QApplication::processEvents();
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const QImage shown = grab();
  shown.save(QString("%1/score-window-labels.png").arg(KV_BUILD_DIR));
  EXPECT_EQ(frame->PaneText(CMainFrame::kPagePane), "Page 1 / 1");
  EXPECT_EQ(frame->PaneText(CMainFrame::kZoomPane), "100%");

  auto& viewSettings = app::Settings().VAVViewSettings;
  const auto savedFlags = viewSettings[app::vav_view::kDisplayFlags];
  viewSettings[app::vav_view::kDisplayFlags] = uint8_t(savedFlags & ~0x0C);  // no part labels
  viewSettings[app::vav_view::kMeasureNumbers] = 0;
  const QImage plain = grab();
  viewSettings[app::vav_view::kDisplayFlags] = savedFlags;
  viewSettings[app::vav_view::kMeasureNumbers] = 2;
  plain.save(QString("%1/score-window-plain.png").arg(KV_BUILD_DIR));
  ASSERT_EQ(shown.size(), plain.size());

  // What the settings add: labels left of the first system's staves and
  // numbers above its upper staff.
  const std::vector<StaffLines> staves = StaffLinesOfFirstPage(*view);
  ASSERT_EQ(staves.size(), 4u);
  const QPoint origin = view->ScrollOrigin();
  const auto changed = [&](QRect area) {
    area = area.translated(-origin).intersected(shown.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += shown.pixel(x, y) != plain.pixel(x, y);
    return n;
  };
  const StaffLines& upper = staves[0];
  const StaffLines& lower = staves[1];
  const int pageLeft = view->PageRect(0).left();
  EXPECT_GT(changed(QRect(QPoint(pageLeft, upper.top), QPoint(upper.left - 1, lower.bottom))), 20) << "labels";
  EXPECT_GT(changed(QRect(QPoint(upper.left, upper.top - 60), QPoint(upper.right, upper.top - 1))), 5)
      << "measure numbers";
  EXPECT_EQ(changed(QRect(QPoint(upper.left, upper.top), QPoint(upper.right, lower.bottom))), 0)
      << "the staves themselves";
}

// The indent a new piano score's first system is given leaves its full
// part names room left of the staves' brace: they show, whole, ending left
// of it.
TEST_F(ScoreWindowTest, ANewPianoScoresFirstSystemShowsItsFullNamesLeftOfTheBrace)
{
  ProgramServices services;  // as main installs them
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
  ASSERT_NE(view, nullptr);
  const ConstPartView part(Block(ConstScoreView(view->Document().Score()).Part(0)));
  const ConstSystemView system(Block(ConstPageView(Block(part.Page(0))).System(0)));
  const Rect16 upper = ConstStaffHeadView(Block(system.Staff(0))).Rect();
  const Rect16 lower = ConstStaffHeadView(Block(system.Staff(system.StaffCount() - 1))).Rect();
  const QImage shown = ShowPageArea(*view, QRect(0, upper.top, upper.left, lower.bottom - upper.top));
  shown.save(QString("%1/new-piano-first-system.png").arg(KV_BUILD_DIR));
  const std::vector<int> text = InkColumns(shown, false), brace = InkColumns(shown, true);
  ASSERT_FALSE(text.empty());
  ASSERT_FALSE(brace.empty());
  EXPECT_LT(text.back(), brace.front());
}

// A new score of voices over a piano: the piano's grand staff is the
// bracketing the menu shows; None then takes every mark off and Brace joins
// every staff in one brace, with no grand-staff mark left under it.
TEST_F(ScoreWindowTest, BracketingOfANewScoreWithAPianoStartsFromThePianosGrandStaff)
{
  // The bracket words of the part's list and of every system's own list.
  const auto joins = [](CEMFDoc& doc) {
    std::vector<std::vector<uint16_t>> lists;
    const uint8_t* part = Block(ConstScoreView(doc.Score()).Part(0));
    const auto words = [](StaffList list) {
      std::vector<uint16_t> w;
      for (int i = 0; i < list.Count(); ++i) w.push_back(list.Entry(i).Joins() & 0x0777);
      return w;
    };
    lists.push_back(words(StaffList(const_cast<uint8_t*>(ConstPartView(part).StaffTable()))));
    for (int g = 0; g < ConstPartView(part).PageCount(); ++g) {
      const ConstPageView page(Block(ConstPartView(part).Page(g)));
      for (int s = 0; s < page.SystemCount(); ++s)
        if (StaffList own(const_cast<uint8_t*>(ConstSystemView(Block(page.System(s))).StaffList())); own.IsSet())
          lists.push_back(words(own));
    }
    return lists;
  };
  const struct {
    int type;  // in the New Score list
    const char* name;
  } types[] = {{2, "Vocal, Piano"}, {3, "Solo, Piano"}, {5, "SA, TB, Piano"}, {7, "S, A, T, B, Piano"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.name);
    apptest::AnswerNewScore(t.type);
    Command(57600)->trigger();  // File > New
    QApplication::processEvents();
    auto* view = dynamic_cast<CEMFView*>(scoreApp->GetActiveView());
    ASSERT_NE(view, nullptr);
    CEMFDoc& doc = view->Document();
    const std::vector<std::vector<uint16_t>> made = joins(doc);
    const std::vector<uint16_t>& part = made.front();
    ASSERT_GE(part.size(), 3u);
    EXPECT_EQ(part.back() & 0x0700, 0x0500) << "the piano closes a grand staff";
    EXPECT_EQ(doc.BracketingCmd(), CEMFDoc::kBracketGrandStaff);
    EXPECT_TRUE(Command(CEMFDoc::kBracketGrandStaff)->isChecked());
    EXPECT_FALSE(Command(CEMFDoc::kBracketNone)->isChecked());

    Run(CEMFDoc::kBracketNone);
    for (const std::vector<uint16_t>& list : joins(doc))
      for (uint16_t word : list) EXPECT_EQ(word, 0);
    EXPECT_TRUE(Command(CEMFDoc::kBracketNone)->isChecked());

    Run(CEMFDoc::kBracketBrace);
    for (const std::vector<uint16_t>& list : joins(doc)) {
      ASSERT_EQ(list.size(), part.size());
      for (size_t i = 0; i < list.size(); ++i) {
        const int brace = i == 0 ? 3 : i + 1 == list.size() ? 5 : 1;
        EXPECT_EQ(list[i], brace << 4) << i;
      }
    }
    Area()->activeSubWindow()->close();
    QApplication::processEvents();
  }
}

// Export MIDI starts beside the score's file with the score's name; a new
// score, which has no file, starts in the remembered MIDI folder.
TEST_F(ScoreWindowTest, ExportMidiStartsBesideTheScoreWithItsName)
{
  struct Shown {
    QString folder, file;
  };
  const auto exportShows = [&]() {
    Shown shown;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog)
        return;
      shown = {dialog->directory().absolutePath(), QFileInfo(dialog->selectedFiles().value(0)).fileName()};
      dialog->reject();
    });
    Command(CEMFDoc::kExportMidiCommand)->trigger();
    return shown;
  };
  ASSERT_NE(OpenScore(kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff), "grand.vav"), nullptr);
  Shown shown = exportShows();
  EXPECT_EQ(shown.folder, QDir(Q(scratch.Path())).absolutePath());
  EXPECT_EQ(shown.file, "grand.mid");

  const auto midiFolder = scratch / "midi";
  std::filesystem::create_directory(midiFolder);
  app::Settings().dirSaveMidi = midiFolder.string();
  apptest::AnswerNewPianoScore();
  Command(57600)->trigger();
  QApplication::processEvents();
  shown = exportShows();
  EXPECT_EQ(shown.folder, Q(midiFolder));
  EXPECT_TRUE(shown.file.endsWith(".mid")) << shown.file.toStdString();
}

}  // namespace

// Scroll bars hold at most 32767 positions; larger strips scroll in units
// and still reach both ends to the pixel.
TEST(ScrollAxis, PositionsStayWithinTheScrollBarRangeAndReachBothEnds)
{
  const struct {
    int64_t extent;
    int64_t client;
    int64_t unit;
  } cases[] = {
      {1000, 400, 1},          {32767 + 400, 400, 1}, {32768 + 400, 400, 2},
      {660000 * 4, 700, 81},   {0, 700, 1},           {300, 700, 1},
      {int64_t(1) << 40, 10, (((int64_t(1) << 40) - 10) + 32766) / 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extent);
    ScrollAxis axis;
    axis.SetSize(c.extent, c.client);
    EXPECT_EQ(axis.unit, c.unit);
    EXPECT_LE(axis.MaxPosition(), ScrollAxis::kMaxPositions);
    EXPECT_GE(axis.MaxPosition(), 0);
    axis.SetPosition(axis.MaxPosition());
    EXPECT_EQ(axis.origin, axis.Range());
    EXPECT_EQ(axis.Position(), axis.MaxPosition());
    axis.ScrollBy(-1);
    EXPECT_EQ(axis.origin, std::max<int64_t>(axis.Range() - 1, 0));
    axis.SetPosition(-5);
    EXPECT_EQ(axis.origin, 0);
    EXPECT_EQ(axis.ScrollBy(-1), 0);
  }
  // A strip that shrinks keeps the origin inside it.
  ScrollAxis axis;
  axis.SetSize(5000, 500);
  axis.ScrollBy(4500);
  axis.SetSize(1000, 500);
  EXPECT_EQ(axis.origin, 500);
}

// What the document reads from an opened score: the bracketing in force from
// the first staff's bracket word, and whether any page names a scan.
TEST(ScoreDocument, OpeningReadsTheBracketingAndWhetherPagesHaveScans)
{
  kv::MemorySettings store;
  kv::ScopedSettings scope(store);
  kvtest::ScratchDir scratch;
  const struct {
    uint16_t joins;
    const char* image;  // on page 1, or none
    int bracketing;
    bool images;
  } cases[] = {
      {0x0070, nullptr, CEMFDoc::kBracketBrace, false},
      {0x0170, "scan.tif", CEMFDoc::kBracketGrandStaff, true},
      {0x0007, nullptr, CEMFDoc::kBracketNone, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.joins);
    auto source = kvtest::BuildVavSampleScore(287);
    uint8_t* part = BlockBytes(ConstScoreView(source->Score()).Part(0));
    StaffList(PartView(part).StaffTable()).Entry(0).SetJoins(c.joins);
    if (c.image)
      std::strcpy(reinterpret_cast<char*>(BlockBytes(ConstPartView(part).Page(1)) + ConstPageView::kImageFile),
                  c.image);
    const auto path = scratch / "score.vav";
    ASSERT_TRUE(WriteVavFile(path.string(), source->Score()));
    CEMFDoc document;
    ASSERT_TRUE(document.OnOpenDocument(Q(path)));
    EXPECT_EQ(document.BracketingCmd(), c.bracketing);
    EXPECT_EQ(document.HasPageImages(), c.images);
    EXPECT_EQ(document.PageCount(), 2);
    EXPECT_EQ(app::Settings().dirSaveEmf, scratch.Path().string() + "/");
  }
  // A file that cannot be read leaves the document without a score.
  std::ofstream(scratch / "bad.vav", std::ios::binary) << "VAV2";
  kvtest::QuestionsRecorder questions;
  CEMFDoc document;
  EXPECT_FALSE(document.OnOpenDocument(Q(scratch / "bad.vav")));
  EXPECT_EQ(document.Score(), nullptr);
  EXPECT_EQ(document.Header(), nullptr);
  EXPECT_EQ(questions.shown.size(), 1u);
}

// An opened score gets its MIDI mirror, named after it; the mirror is
// written as a Standard MIDI File and goes away with the document. The
// Playback options keep their bit of the document settings.
TEST(ScoreDocument, AnOpenedScoreKeepsAMirrorThatExportsAsAMidiFile)
{
  kv::MemorySettings store;
  kv::ScopedSettings scope(store);
  kvtest::ScratchDir scratch;
  ScoreMidiLinkFacade link;
  ScopedScoreMidiFacade installed(link);
  ResetScoreMidiLinks();
  CurrentMidiConvOptions() = MidiConvOptions{};
  auto source = kvtest::BuildVavSampleScore(287);
  const auto path = scratch / "Sample.VAV";
  ASSERT_TRUE(WriteVavFile(path.string(), source->Score()));
  {
    CEMFDoc document;
    ASSERT_TRUE(document.OnOpenDocument(Q(path)));
    CMidDoc* mirror = FindScoreMidDoc(document.Header(), nullptr);
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(ScoreMidiLinkCount(), 1);
    EXPECT_EQ(mirror->GetPathName(), scratch / "Sample.mid");
    CMidiTrack* links = GetSlotTrack(*mirror, 0);
    ASSERT_NE(links, nullptr);
    EXPECT_GT(MirrorMarkerCount(*links), 0);

    kv::CommandUpdate exportMidi;
    exportMidi.id = CEMFDoc::kExportMidiCommand;
    ASSERT_TRUE(document.RouteUpdate(exportMidi));
    EXPECT_TRUE(exportMidi.enabled);
    const auto exported = scratch / "out.mid";
    ASSERT_TRUE(document.ExportMidi(Q(exported)));
    std::ifstream file(exported, std::ios::binary);
    char head[4] = {};
    file.read(head, 4);
    EXPECT_EQ(std::string(head, 4), "MThd");

    const uint8_t before = app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions];
    ASSERT_TRUE(document.RouteCommand(32794));  // Swing
    EXPECT_EQ(GetMidiConvOption3(), 1);
    EXPECT_EQ(app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions], before | 0x40);
    ASSERT_TRUE(document.RouteCommand(32792));  // Trills > Down
    EXPECT_EQ(GetMidiConvOption4(), 0);
  }
  EXPECT_EQ(ScoreMidiLinkCount(), 0);
  CurrentMidiConvOptions() = MidiConvOptions{};
}
