// Gestures of a score window beside the plain click: the palette's tool
// rules, the lyric line and the title block dragged in Edit Shape mode, the
// slur dragged from chord to chord, the text tool off and on the staff
// lines, and Flip Stem over Select All.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/main_frame.h"
#include "app/program_services.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/formatted_text.h"
#include "editor/score_editor.h"
#include "notation/beams.h"
#include "notation/staff_draw_context.h"
#include "platform/core/block_table.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "platform/qt/command_routing.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "support/demo_scores.h"
#include "tests/app/choose_tool.h"
#include "tests/app/score_window_fixture.h"

namespace {

constexpr int kRecognisedPart = 8;  // the part's kind byte

class EditGesturesTest : public apptest::ScoreWindowFixture {
 protected:
  ProgramServices services;

  void SetUp() override
  {
    ToolPalette() = CToolPalette();
    ScoreWindowFixture::SetUp();
  }
  void TearDown() override { ToolPalette() = CToolPalette(); }

  static void Route(int command)
  {
    kv::AppBase::Instance()->Router().Route(command);
    QApplication::processEvents();
  }

  /// The grand staff demo, as recognition leaves it when asked.
  CEMFView* OpenGrandStaff(bool recognised = false, const char* name = "gestures.vav")
  {
    kvtest::ScoreBuilder source = kvtest::BuildDemoScore(kvtest::DemoScore::GrandStaff);
    if (recognised) {
      PartView part(kv::BlockTable::Global().Data(ConstScoreView(source.Score()).Part(0)));
      part.SetFlags(0, uint8_t((part.Flags(0) & 0x80) | kRecognisedPart));
    }
    return OpenScore(std::move(source), name);
  }

  /// One record of a staff of page 0: its offset, tag, flags and page
  /// rectangle.
  struct Placed {
    int offset;
    std::string tag;
    uint8_t flags;
    QRect page;
    std::vector<uint8_t> bytes;
  };

  static std::vector<Placed> RecordsOf(CEMFView& view, int system, int staff, const char* tag = nullptr)
  {
    std::vector<Placed> out;
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, system, staff, 0, false))
      return out;
    const Rect16 frame = ConstStaffHeadView(CursorBlock(score, 3, kLevelStaff)).Rect();
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    for (int off = 0; off >= 0; off = r.Next(off)) {
      const uint8_t* record = r.At(off);
      if (!record || (tag && std::memcmp(record, tag, 4) != 0))
        continue;
      const Rect16 box = ConstRecordHeadView(record).Rect();
      out.push_back({off, std::string(reinterpret_cast<const char*>(record), 4), record[5],
                     QRect(QPoint(frame.left + box.left, frame.top + box.top),
                           QPoint(frame.left + box.right, frame.top + box.bottom)),
                     std::vector<uint8_t>(record, record + record[4])});
    }
    return out;
  }

  static Rect16 StaffFrame(CEMFView& view, int system, int staff)
  {
    ScoreBuffer* score = view.Document().Score();
    ScopedCurrentScore current(view.Document().Header());
    RowPositionGuard keep(score, 3);
    if (!GoToPosition(score, 3, 0, 0, system, staff, 0, false))
      return {};
    return ConstStaffHeadView(CursorBlock(score, 3, kLevelStaff)).Rect();
  }

  /// Chords of a staff whose stem carries heads.
  static std::vector<Placed> HeadedChords(CEMFView& view, int system, int staff)
  {
    std::vector<Placed> chords;
    const std::vector<Placed> all = RecordsOf(view, system, staff);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].tag == "vrte" && i + 1 < all.size() && all[i + 1].tag == "stem" &&
          (all[i + 1].bytes[chord::kStemFlags] >> 4) != 0)
        chords.push_back(all[i]);
    return chords;
  }

  /// A press, moves and a release of the left button, page points.
  void Drag(CEMFView& view, QPoint fromPage, QPoint toPage, Qt::KeyboardModifiers keys = {})
  {
    const QPoint from = ShowPagePoint(view, fromPage.x(), fromPage.y());
    const QPoint to = from + (toPage - fromPage);
    QTest::mousePress(view.viewport(), Qt::LeftButton, keys, from);
    for (int i = 1; i <= 4; ++i) {
      const QPoint at = from + (to - from) * i / 4;
      QMouseEvent move(QEvent::MouseMove, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)),
                       Qt::NoButton, Qt::LeftButton, keys);
      QApplication::sendEvent(view.viewport(), &move);
    }
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, keys, to);
    QApplication::processEvents();
  }

  void Click(CEMFView& view, QPoint page)
  {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, ShowPagePoint(view, page.x(), page.y()));
    QApplication::processEvents();
  }

  static int Dark(const QImage& picture, const QRect& r)
  {
    int dark = 0;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), picture.height() - 1); ++y)
      for (int x = std::max(r.left(), 0); x <= std::min(r.right(), picture.width() - 1); ++x)
        dark += qGray(picture.pixel(x, y)) < 128;
    return dark;
  }

  /// Dark pixels of a page area, the area shown first.
  int DarkAt(CEMFView& view, const QRect& page)
  {
    const QPoint topLeft = ShowPagePoint(view, page.left(), page.top());
    return Dark(view.viewport()->grab().toImage(), QRect(topLeft, page.size()));
  }
};

// The beams and the grace note wait for a note value that takes them; a dot
// goes with the value it is added to; a tool of a hidden palette shows the
// palette; C goes back to the last note value after a tie.
TEST_F(EditGesturesTest, PaletteToolsFollowTheNoteValueTheDotAndTheirPalettes)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  QToolBar* notes = frame->Bar(CMainFrame::kNotesPalette);
  ASSERT_NE(notes, nullptr);
  const auto enabled = [&](int tool) {
    scoreApp->RunUpdatePass();
    QAction* button = kv::FindCommandAction(notes->actions(), tool);
    return button && button->isEnabled();
  };
  CToolPalette& palette = ToolPalette();
  const auto selected = [&](int tool) { return (palette.Flags(tool) & CToolPalette::kSelected) != 0; };

  EXPECT_FALSE(enabled(16410));  // Right Beam
  EXPECT_FALSE(enabled(16413));  // Grace Note
  EXPECT_TRUE(enabled(16421));   // Parenthesis
  Route(16404);                  // Note 1/8
  EXPECT_TRUE(enabled(16410));
  EXPECT_TRUE(enabled(16412));
  EXPECT_TRUE(enabled(16413));
  Route(16410);
  Route(16403);  // Note 1/4 replaces Note 1/8; the beam stays, unavailable
  EXPECT_FALSE(selected(16404));
  EXPECT_TRUE(selected(16410));
  EXPECT_FALSE(enabled(16410));
  EXPECT_FALSE(enabled(16413));
  Route(16406);  // Note 1/32 with the beam: the grace note with it
  EXPECT_TRUE(enabled(16413));
  Route(16410);  // beam off: the grace note stays for 1/8 to 1/32
  EXPECT_TRUE(enabled(16413));
  Route(16407);  // 1/64: no grace note without a beam
  EXPECT_FALSE(enabled(16413));
  EXPECT_TRUE(enabled(16410));

  // The dot: beside the value it is added to, off with another value, a
  // clef or the 2/1 note.
  palette.ClearToolSelection();
  Route(16403);
  Route(16432);
  EXPECT_TRUE(selected(16403) && selected(16432));
  Route(16403);  // the value clicked again goes, the dot stays
  EXPECT_FALSE(selected(16403));
  EXPECT_TRUE(selected(16432));
  Route(16405);  // another value takes the dot off
  EXPECT_TRUE(selected(16405));
  EXPECT_FALSE(selected(16432));
  Route(16432);
  Route(16447);  // Treble Clef
  EXPECT_FALSE(selected(16432));
  EXPECT_FALSE(selected(16405));
  Route(16432);
  EXPECT_FALSE(selected(16447));

  // A tool whose palette is hidden shows it; the dot shows none.
  QToolBar* clefs = frame->Bar(CMainFrame::kClefsPalette);
  QToolBar* rests = frame->Bar(CMainFrame::kRestsPalette);
  clefs->hide();
  notes->hide();
  Route(16432);
  EXPECT_FALSE(notes->isVisible());
  Route(16448);  // Bass Clef
  EXPECT_TRUE(clefs->isVisible());
  rests->hide();
  Route(16425);  // Rest 1/4
  EXPECT_TRUE(rests->isVisible());

  // C: from the tie back to the last value chosen on the palette.
  Route(16405);
  Route(16414);  // Tie
  EXPECT_EQ(palette.GetCurrentTool(), 16414);
  view->setFocus();
  QTest::keyClick(view, Qt::Key_C);
  QApplication::processEvents();
  EXPECT_EQ(palette.GetCurrentTool(), 16405);
}

// In Edit Shape mode the lyric line of a staff is dragged down to a new
// distance, which stops at the next staff; the title block follows the
// mouse without a limit and the document is changed.
TEST_F(EditGesturesTest, LyricLineAndTitleBlockAreDraggedInEditShapeMode)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const Rect16 upper = StaffFrame(*view, 0, 0);
  const Rect16 lower = StaffFrame(*view, 0, 1);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 3u);
  // Lyrics under the upper staff's first chords.
  Route(16530);
  const int h = upper.bottom - upper.top;
  const int offset = h + ((lower.top - upper.top - 2 * h) >> 1);
  Click(*view, QPoint(chords[0].page.center().x(), upper.top + offset + 5));
  QTest::keyClicks(view, "la la la");
  QTest::keyClick(view, Qt::Key_Escape);
  QApplication::processEvents();
  ToolPalette().ClearToolSelection();
  const auto lyricLine = [&] {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    RowPositionGuard keep(score, 3);
    GoToPosition(score, 3, 0, 0, 0, 0, 0, false);
    return int(kv::LoadI16LE(CursorBlock(score, 3, kLevelStaff), ConstStaffHeadView::kLyricLine));
  };
  ASSERT_EQ(lyricLine(), 0);
  const QRect band(chords[0].page.left() - 20, upper.top + offset, 300, h);
  const int inkBefore = DarkAt(*view, band);
  ASSERT_GT(inkBefore, 20);

  Route(CEMFView::kEditShapeCommand);
  const QPoint grab(chords[0].page.center().x(), upper.top + offset + h / 2);
  Drag(*view, grab, grab + QPoint(0, 30));
  EXPECT_EQ(lyricLine(), offset + 30);
  EXPECT_LT(DarkAt(*view, band.adjusted(0, 0, 0, -30)), inkBefore / 2);
  // Far down: it stops at the top of the staff below.
  Drag(*view, grab + QPoint(0, 30), grab + QPoint(0, 600));
  EXPECT_EQ(lyricLine(), lower.top - upper.top);
  // Undo takes the drag back.
  Route(57643);
  EXPECT_EQ(lyricLine(), offset + 30);

  // The title, 120 below the page top, goes 100 down.
  const auto titleWord = [&] {
    ScoreBuffer* score = view->Document().Score();
    const uint8_t* part = kv::BlockTable::Global().Data(ConstScoreView(score).Part(0));
    return int(kv::LoadI16LE(part, ConstPartView::kTitleWord));
  };
  ASSERT_EQ(titleWord(), 120);
  const QRect title(900, 110, 700, 60);
  const int titleInk = DarkAt(*view, title);
  ASSERT_GT(titleInk, 50);
  view->Document().SetModifiedFlag(false);
  Drag(*view, QPoint(1250, 140), QPoint(1250, 240));
  EXPECT_EQ(titleWord(), 220);
  EXPECT_TRUE(view->Document().IsModified());
  EXPECT_LT(DarkAt(*view, title), titleInk / 4);
  EXPECT_GT(DarkAt(*view, title.translated(0, 100)), titleInk / 2);
}

// Once the lyric line is dragged, the Lyric tool finds each verse where it
// is drawn: a click on a second-verse syllable edits that verse, not the
// verse that lay there before the drag.
TEST_F(EditGesturesTest, TheLyricToolPicksTheVerseWhereADraggedLineDrawsIt)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  const Rect16 upper = StaffFrame(*view, 0, 0);
  const Rect16 lower = StaffFrame(*view, 0, 1);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 3u);
  const int h = upper.bottom - upper.top;
  const int offset = h + ((lower.top - upper.top - 2 * h) >> 1);
  // Two verses typed under the first chords.
  Route(16530);
  Click(*view, QPoint(chords[0].page.center().x(), upper.top + offset + 5));
  QTest::keyClicks(view, "la la la");
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClicks(view, "lo lo lo");
  QTest::keyClick(view, Qt::Key_Escape);
  QApplication::processEvents();
  ToolPalette().ClearToolSelection();
  Route(CEMFView::kEditShapeCommand);
  const QPoint grab(chords[1].page.center().x(), upper.top + offset + h / 2);
  Drag(*view, grab, grab + QPoint(0, -30));
  Route(CEMFView::kEditShapeCommand);
  const int line = [&] {
    ScopedCurrentScore current(doc.Header());
    RowPositionGuard keep(doc.Score(), 3);
    GoToPosition(doc.Score(), 3, 0, 0, 0, 0, 0, false);
    return int(kv::LoadI16LE(CursorBlock(doc.Score(), 3, kLevelStaff), ConstStaffHeadView::kLyricLine));
  }();
  ASSERT_LT(line, offset);

  // The rows of ink under the second chord: the first run starts verse 1,
  // the second verse 2.
  const QRect column(chords[1].page.left() - 10, upper.top + line, chords[1].page.width() + 20,
                     lower.top - upper.top - line);
  const QPoint shown = ShowPagePoint(*view, column.left(), column.top());
  const QImage picture = view->viewport()->grab().toImage();
  std::vector<int> runStarts;
  bool inInk = false;
  for (int y = 0; y < column.height(); ++y) {
    const bool ink = Dark(picture, QRect(shown.x(), shown.y() + y, column.width(), 1)) > 0;
    if (ink && !inInk)
      runStarts.push_back(y);
    inInk = ink;
  }
  ASSERT_GE(runStarts.size(), 2u);
  // The top of the second verse, where the first lay before the drag.
  const int verse2 = column.top() + runStarts[1] + 3;

  Route(32834);  // Insert
  Route(16530);  // Lyric
  Click(*view, QPoint(chords[1].page.center().x(), verse2));
  const CScoreTextEdit& edit = doc.Editor()->m_TextEdit;
  ASSERT_TRUE(edit.IsActive());
  EXPECT_EQ(edit.m_nRecordOffset, chords[1].offset);
  EXPECT_EQ(edit.m_nLine, 1);
}

// A slur dragged from a chord to the next joins those two; one dragged from
// the last chord of a measure to the first of the next spans the barline.
TEST_F(EditGesturesTest, ASlurDraggedFromChordToChordJoinsThem)
{
  CEMFView* view = OpenGrandStaff(true);
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 1);  // the bass staff
  ASSERT_GE(chords.size(), 8u);
  Route(16436);  // Legato
  struct Case {
    size_t from, to;
  };
  // The first two chords; then over the barline, from the sixth chord of the
  // first measure to the first of the second.
  // The first chord after the first barline that has chords before it.
  size_t barStart = 0;
  for (const Placed& bar : RecordsOf(*view, 0, 1, "barl"))
    for (size_t i = 1; i < chords.size() && !barStart; ++i)
      if (chords[i - 1].page.left() < bar.page.left() && chords[i].page.left() > bar.page.left())
        barStart = i;
  ASSERT_GT(barStart, 1u);
  for (const Case& c : {Case{0, 1}, Case{barStart - 1, barStart}}) {
    SCOPED_TRACE(c.from);
    const size_t before = RecordsOf(*view, 0, 1, "slur").size();
    Drag(*view, chords[c.from].page.center(), chords[c.to].page.center());
    const std::vector<Placed> slurs = RecordsOf(*view, 0, 1, "slur");
    ASSERT_EQ(slurs.size(), before + 1);
    // The new one is the slur whose ends lie at the two chords.
    bool found = false;
    for (const Placed& slur : slurs) {
      const int start = kv::LoadI16LE(slur.bytes.data(), 20), end = kv::LoadI16LE(slur.bytes.data(), 32);
      const Rect16 staff = StaffFrame(*view, 0, 1);
      found = found || (std::abs(staff.left + start - chords[c.from].page.left()) < 4 &&
                        std::abs(staff.left + end - chords[c.to].page.right()) < 4);
    }
    EXPECT_TRUE(found);
  }
}

// Edit Shape: a slur's end dragged higher; at the release its end record
// carries the same curve.
TEST_F(EditGesturesTest, AReshapedSlurGivesItsEndRecordTheNewCurve)
{
  CEMFView* view = OpenGrandStaff(true);
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 1);
  ASSERT_GE(chords.size(), 3u);
  Route(16436);
  Drag(*view, chords[0].page.center(), chords[2].page.center());
  std::vector<Placed> slurs = RecordsOf(*view, 0, 1, "slur");
  ASSERT_EQ(slurs.size(), 1u);
  const Rect16 staff = StaffFrame(*view, 0, 1);
  const QPoint end(staff.left + kv::LoadI16LE(slurs[0].bytes.data(), 32),
                   staff.top + kv::LoadI16LE(slurs[0].bytes.data(), 34));
  ToolPalette().ClearToolSelection();
  Route(CEMFView::kEditShapeCommand);
  Drag(*view, end, end + QPoint(10, -40));
  slurs = RecordsOf(*view, 0, 1, "slur");
  const std::vector<Placed> ends = RecordsOf(*view, 0, 1, "slu-");
  ASSERT_EQ(slurs.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NEAR(staff.top + kv::LoadI16LE(slurs[0].bytes.data(), 34), end.y() - 40, 2);
  // Points and rectangle alike.
  EXPECT_TRUE(std::equal(slurs[0].bytes.begin() + 8, slurs[0].bytes.begin() + 16, ends[0].bytes.begin() + 8));
  EXPECT_TRUE(
      std::equal(slurs[0].bytes.begin() + 20, slurs[0].bytes.begin() + 36, ends[0].bytes.begin() + 20));
}

// A click without a tool lays the chord under it out again: a stem knocked
// out of shape gets its length back, as one undo step. A press that comes
// in after its button went up lays nothing out.
TEST_F(EditGesturesTest, AClickWithoutAToolLaysTheChordOutAgainButAPressAlreadyReleasedDoesNot)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_FALSE(chords.empty());
  const auto stemRect = [&] {
    for (const Placed& r : RecordsOf(*view, 0, 0, "stem"))
      if (r.offset > chords[0].offset)
        return Rect16::Load(r.bytes.data() + 8);
    return Rect16{};
  };
  const Rect16 laid = stemRect();
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    RowPositionGuard keep(score, 3);
    ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
    const StaffRecords r = StaffRecords::OfRow(score, 3);
    int stem = r.Next(chords[0].offset);
    ASSERT_EQ(r.KindAt(stem), kKindStem);
    Rect16 squashed = laid;
    squashed.bottom = int16_t(squashed.top + 2);
    squashed.Store(r.At(stem) + 8);
  }
  ASSERT_NE(stemRect().bottom, laid.bottom);
  Route(32834);  // Insert, no tool
  ToolPalette().ClearToolSelection();
  ASSERT_EQ(ToolPalette().GetCurrentTool(), 0);
  const QPoint at = ShowPagePoint(*view, chords[0].page.center().x(), chords[0].page.center().y());
  QMouseEvent late(QEvent::MouseButtonPress, at, view->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &late);
  QApplication::processEvents();
  EXPECT_NE(stemRect().bottom, laid.bottom);
  Click(*view, chords[0].page.center());
  EXPECT_EQ(stemRect().top, laid.top);
  EXPECT_EQ(stemRect().bottom, laid.bottom);
}

// The text tool: a click above the staff, where an expression goes, starts
// a text block there; a click on the staff lines is refused with a word in
// the status bar.
TEST_F(EditGesturesTest, TheTextToolWritesAboveTheStaffAndNotOnItsLines)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const Rect16 upper = StaffFrame(*view, 0, 0);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_FALSE(chords.empty());
  Route(16529);
  Route(32834);  // Insert
  const int x = chords[0].page.left();
  Click(*view, QPoint(x, upper.top - 80));
  QTest::keyClicks(view, "dolce");
  QTest::keyClick(view, Qt::Key_Escape);
  QApplication::processEvents();
  std::vector<Placed> texts = RecordsOf(*view, 0, 0, "text");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_LT(texts[0].page.bottom(), upper.top);
  EXPECT_NEAR(texts[0].page.left(), x, 4);

  Route(32834);
  frame->statusBar()->clearMessage();
  Click(*view, QPoint(x + 200, (upper.top + upper.bottom) / 2));
  EXPECT_EQ(RecordsOf(*view, 0, 0, "text").size(), 1u);
  EXPECT_FALSE(frame->statusBar()->currentMessage().isEmpty());
}

// Select All, then Flip Stem: every stem of both staves is flipped and
// still drawn.
TEST_F(EditGesturesTest, FlipStemOverSelectAllKeepsEveryStem)
{
  CEMFView* view = OpenGrandStaff(true);
  ASSERT_NE(view, nullptr);
  std::vector<std::vector<Placed>> before;
  for (int staff = 0; staff < 2; ++staff) before.push_back(RecordsOf(*view, 0, staff, "stem"));
  {
    const Rect16 bass = StaffFrame(*view, 0, 1);
    ShowPagePoint(*view, 900, bass.top + 30);
    view->viewport()->grab().save(QString("%1/edit-gestures-unflipped.png").arg(KV_BUILD_DIR));
  }
  Route(57642);  // Edit > Select All
  Route(32837);  // Edit > Special > Flip Stem
  for (int staff = 0; staff < 2; ++staff) {
    SCOPED_TRACE(staff);
    const std::vector<Placed> after = RecordsOf(*view, 0, staff, "stem");
    ASSERT_EQ(after.size(), before[size_t(staff)].size());
    for (size_t i = 0; i < after.size(); ++i) {
      if ((after[i].bytes[chord::kStemFlags] >> 4) == 0)
        continue;  // a rest
      SCOPED_TRACE(i);
      EXPECT_NE(after[i].bytes[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown),
                before[size_t(staff)][i].bytes[chord::kStemFlags] & (chord::kStemUp | chord::kStemDown));
      EXPECT_GT(after[i].page.height(), 20);
    }
  }
  const Rect16 bass = StaffFrame(*view, 0, 1);
  ShowPagePoint(*view, 900, bass.top + 30);
  view->viewport()->grab().save(QString("%1/edit-gestures-flip.png").arg(KV_BUILD_DIR));
}

// A crescendo line dragged over notes spans the notes the band took, above
// the staff when dragged downwards; a click on a note gives it a line below
// the staff; in Edit Shape mode the line's end record follows its head.
TEST_F(EditGesturesTest, ALineMarkSpansTheNotesOfItsBandAndMovesWhole)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 4u);
  const Rect16 staff = StaffFrame(*view, 0, 0);
  const int s = (staff.bottom - staff.top) / 4;
  Route(16506);  // Crescendo line
  Route(32834);  // Insert
  // From left of the second chord to right of the third, downwards.
  Drag(*view, QPoint(chords[1].page.left() - 4, staff.top - 2 * s),
       QPoint(chords[2].page.right() + 4, staff.bottom + 2 * s));
  std::vector<Placed> heads = RecordsOf(*view, 0, 0, "cres");
  ASSERT_EQ(heads.size(), 1u);
  const QRect& line = heads[0].page;
  EXPECT_LT(line.left(), chords[1].page.center().x());
  EXPECT_GT(line.right(), chords[2].page.center().x());
  EXPECT_LT(line.right(), chords[3].page.center().x());
  EXPECT_EQ(line.top() - staff.top, -5 * s);
  EXPECT_EQ(line.bottom() - staff.top, -3 * s);
  ASSERT_EQ(RecordsOf(*view, 0, 0, "cre^").size(), 1u);

  // A click on the first note: a line over it alone, below the staff.
  Click(*view, chords[0].page.center());
  heads = RecordsOf(*view, 0, 0, "cres");
  ASSERT_EQ(heads.size(), 2u);
  const Placed& clicked = heads[0].page.left() < heads[1].page.left() ? heads[0] : heads[1];
  EXPECT_LT(clicked.page.left(), chords[0].page.center().x());
  EXPECT_LT(clicked.page.right(), chords[1].page.left());
  EXPECT_EQ(clicked.page.top() - staff.top, 7 * s);
  EXPECT_EQ(clicked.page.bottom() - staff.top, 9 * s);

  // Edit Shape: the line above the staff taken by its text and moved right
  // (between the staves a press takes the lyric line); its end record
  // ("cre^") keeps the line's length from the head's new place.
  ToolPalette().ClearToolSelection();
  Route(CEMFView::kEditShapeCommand);
  const Placed above = heads[0].page.top() < heads[1].page.top() ? heads[0] : heads[1];
  const QPoint grip(above.page.left() + 3, above.page.top() + 3);
  Drag(*view, grip, grip + QPoint(40, 0));
  heads = RecordsOf(*view, 0, 0, "cres");
  const std::vector<Placed> ends = RecordsOf(*view, 0, 0, "cre^");
  ASSERT_EQ(heads.size(), 2u);
  ASSERT_EQ(ends.size(), 2u);
  const auto moved = std::find_if(heads.begin(), heads.end(), [&](const Placed& h) {
    return h.page.left() == above.page.left() + 40 && h.page.top() == above.page.top();
  });
  ASSERT_NE(moved, heads.end());
  const uint16_t id = kv::LoadU16LE(moved->bytes.data(), 16);
  const auto end = std::find_if(ends.begin(), ends.end(),
                                [&](const Placed& e) { return kv::LoadU16LE(e.bytes.data(), 10) == id; });
  ASSERT_NE(end, ends.end());
  EXPECT_GT(end->offset, moved->offset);
  EXPECT_EQ(kv::LoadI16LE(end->bytes.data(), 8), moved->page.right() - moved->page.left());
}

// A rhythmic group band may start well above the system: the staff nearest
// the press takes the group.
TEST_F(EditGesturesTest, ATupletBandStartedAboveTheSystemGroupsTheNotesOfTheNearestStaff)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 3u);
  RECT system{};
  {
    ScopedCurrentScore current(view->Document().Header());
    ASSERT_TRUE(GoToPosition(view->Document().Score(), 3, 0, 0, 0, 0, 0, false));
    ASSERT_TRUE(view->Document().Editor()->GetSystemRect(3, &system));
  }
  const Rect16 staff = StaffFrame(*view, 0, 0);
  Route(16499);  // Triplet
  Route(32834);
  Drag(*view, QPoint(chords[0].page.left() - 4, system.top - 30), QPoint(chords[2].page.right() + 4, staff.bottom - 10));
  EXPECT_EQ(RecordsOf(*view, 0, 0, "tupl").size(), 1u);
}

// A rhythmic group band begun below the first system, or in the gap between
// the systems, over the second system's upper staff makes its group there,
// with the bracket just above those notes; a band over no notes says why
// nothing was made.
TEST_F(EditGesturesTest, ATupletBandBegunBetweenTheSystemsGroupsTheNotesItCovers)
{
  for (const int pressBelowBass : {30, 110}) {
    SCOPED_TRACE(pressBelowBass);
    CEMFView* view = OpenGrandStaff(false, pressBelowBass == 30 ? "band-below.vav" : "band-between.vav");
    ASSERT_NE(view, nullptr);
    const std::vector<Placed> chords = HeadedChords(*view, 1, 0);
    ASSERT_GE(chords.size(), 3u);
    const Rect16 bass = StaffFrame(*view, 0, 1), treble = StaffFrame(*view, 1, 0);
    ASSERT_LT(bass.bottom + pressBelowBass, treble.top);
    Route(32834);
    apptest::ChooseTool(16499);  // Triplet
    Drag(*view, QPoint(chords[0].page.left() - 4, bass.bottom + pressBelowBass),
         QPoint(chords[2].page.right() + 4, treble.bottom - 10));
    EXPECT_TRUE(RecordsOf(*view, 0, 1, "tupl").empty());
    const std::vector<Placed> tuplets = RecordsOf(*view, 1, 0, "tupl");
    ASSERT_EQ(tuplets.size(), 1u);
    EXPECT_LT(tuplets[0].page.bottom(), treble.top);
    EXPECT_GT(tuplets[0].page.top(), treble.top - 3 * (treble.bottom - treble.top));
  }
  CEMFView* view = OpenGrandStaff(false, "band-empty.vav");
  ASSERT_NE(view, nullptr);
  const Rect16 bass = StaffFrame(*view, 0, 1), treble = StaffFrame(*view, 1, 0);
  const std::vector<Placed> chords = HeadedChords(*view, 1, 0);
  ASSERT_FALSE(chords.empty());
  // After the upper staff's last chord, over the lower staff's empty measure.
  const int x = chords.back().page.right() + 20;
  Route(32834);
  apptest::ChooseTool(16499);
  frame->statusBar()->clearMessage();
  Drag(*view, QPoint(x, bass.bottom + 110), QPoint(x + 60, treble.top - 60));
  EXPECT_TRUE(RecordsOf(*view, 1, 0, "tupl").empty());
  EXPECT_TRUE(RecordsOf(*view, 0, 1, "tupl").empty());
  EXPECT_FALSE(frame->statusBar()->currentMessage().isEmpty());
}

// The rhythmic group tools read the drag's direction: dragged downwards the
// bracket stands above the notes, dragged upwards below them.
TEST_F(EditGesturesTest, ATupletDraggedUpwardsPutsItsBracketBelowTheNotes)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 3u);
  const Rect16 staff = StaffFrame(*view, 0, 0);
  Route(16499);  // Triplet
  Route(32834);
  const QPoint high(chords[0].page.left() - 4, staff.top - 60),
      low(chords[2].page.right() + 4, staff.bottom + 60);
  Drag(*view, QPoint(high.x(), low.y()), QPoint(low.x(), high.y()));  // upwards
  std::vector<Placed> tuplets = RecordsOf(*view, 0, 0, "tupl");
  ASSERT_EQ(tuplets.size(), 1u);
  EXPECT_EQ(tuplets[0].bytes[29] & 0x80, 0x80);
  EXPECT_GT(tuplets[0].page.top(), staff.bottom);

  const std::vector<Placed> lower = HeadedChords(*view, 0, 1);
  ASSERT_GE(lower.size(), 3u);
  const Rect16 bass = StaffFrame(*view, 0, 1);
  Drag(*view, QPoint(lower[0].page.left() - 4, bass.top - 40),
       QPoint(lower[2].page.right() + 4, bass.bottom + 20));
  tuplets = RecordsOf(*view, 0, 1, "tupl");
  ASSERT_EQ(tuplets.size(), 1u);
  EXPECT_EQ(tuplets[0].bytes[29] & 0x80, 0);
  EXPECT_LT(tuplets[0].page.bottom(), bass.top);
  // In Edit Shape mode sloped brackets and beams show the handles their
  // ends are taken by.
  uint8_t& style = app::Settings().VAVDocumentSettings[38];
  const uint8_t savedStyle = style;
  style = uint8_t((style & ~7) | 4);
  ToolPalette().ClearToolSelection();
  Route(CEMFView::kEditShapeCommand);
  view->Document().UpdateAllViews(nullptr);
  ShowPagePoint(*view, chords[0].page.left(), staff.bottom + 100);
  view->viewport()->grab().save(QString("%1/edit-gestures-tuplet-handles.png").arg(KV_BUILD_DIR));
  style = savedStyle;
}

// A chord laid out again under a tuplet stacks the staff's tuplets anew: a
// bracket left on an outer level with no tuplet under it comes back down to
// its notes.
TEST_F(EditGesturesTest, AChordEditUnderATupletRestacksTheStaffsTuplets)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 3u);
  const Rect16 staff = StaffFrame(*view, 0, 0);
  Route(16499);  // Triplet
  Route(32834);
  const QPoint high(chords[0].page.left() - 4, staff.top - 60),
      low(chords[2].page.right() + 4, staff.bottom + 60);
  Drag(*view, QPoint(high.x(), low.y()), QPoint(low.x(), high.y()));
  std::vector<Placed> tuplets = RecordsOf(*view, 0, 0, "tupl");
  ASSERT_EQ(tuplets.size(), 1u);
  const QRect resting = tuplets[0].page;
  {
    // Left on the second level, as if another tuplet had been under it.
    ScopedCurrentScore current(view->Document().Header());
    ScoreBuffer* score = view->Document().Score();
    RowPositionGuard keep(score, 3);
    ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
    uint8_t* tuplet = StaffRecords::OfRow(score, 3).At(tuplets[0].offset);
    tuplet[29] = uint8_t((tuplet[29] & 0x80) | 2);
  }
  // A head added to the middle chord with the cluster tool.
  Route(16409);
  const std::vector<Placed> stems = RecordsOf(*view, 0, 0, "stem");
  const auto stem =
      std::find_if(stems.begin(), stems.end(), [&](const Placed& p) { return p.offset > chords[1].offset; });
  ASSERT_NE(stem, stems.end());
  const size_t heads = RecordsOf(*view, 0, 0, "not~").size();
  const int s = (staff.bottom - staff.top) / 4;
  for (int step = 0; step < 4 && RecordsOf(*view, 0, 0, "not~").size() == heads; ++step)
    Click(*view, QPoint(stem->page.center().x(), staff.top + s / 2 + step * s));
  ASSERT_GT(RecordsOf(*view, 0, 0, "not~").size(), heads);
  tuplets = RecordsOf(*view, 0, 0, "tupl");
  ASSERT_EQ(tuplets.size(), 1u);
  EXPECT_EQ(tuplets[0].bytes[29] & 0x7F, 0);
  EXPECT_LE(std::abs(tuplets[0].page.bottom() - resting.bottom()), (staff.bottom - staff.top) / 2);
}

// Flip Stem with no notes selected turns the stem-flip toggle of new notes
// on and off; the menu item shows it.
TEST_F(EditGesturesTest, FlipStemWithoutSelectedNotesTogglesTheStemFlip)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> before = RecordsOf(*view, 0, 0, "stem");
  const auto checked = [&] {
    return kv::AppBase::Instance()->Router().Update(CEMFDoc::kFlipStemCommand).checked.value_or(false);
  };
  EXPECT_FALSE(checked());
  Route(CEMFDoc::kFlipStemCommand);
  EXPECT_EQ(ToolPalette().ModeWord() & 3u, 3u);
  EXPECT_TRUE(checked());
  const std::vector<Placed> after = RecordsOf(*view, 0, 0, "stem");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].bytes, before[i].bytes);
  Route(CEMFDoc::kFlipStemCommand);
  EXPECT_EQ(ToolPalette().ModeWord() & 3u, 0u);
  EXPECT_FALSE(checked());
}

// The slur over chords goes with them: Flip Stem shapes it again over the
// flipped chords, and a chord dragged in Edit Shape mode takes the slur's
// end along.
TEST_F(EditGesturesTest, SlursFollowFlippedAndDraggedChords)
{
  CEMFView* view = OpenGrandStaff(true);
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 1);
  ASSERT_GE(chords.size(), 3u);
  Route(16436);
  Drag(*view, chords[0].page.center(), chords[2].page.center());
  ASSERT_EQ(RecordsOf(*view, 0, 1, "slur").size(), 1u);
  const Rect16 staff = StaffFrame(*view, 0, 1);
  const int s = (staff.bottom - staff.top) / 4;
  // The slur's start lies one space off its first chord, on the slur's side.
  const auto startFits = [&](const Placed& slur, const Placed& chord) {
    const int ends = kv::LoadI16LE(slur.bytes.data(), 22) + kv::LoadI16LE(slur.bytes.data(), 34);
    const int middle = kv::LoadI16LE(slur.bytes.data(), 26) + kv::LoadI16LE(slur.bytes.data(), 30);
    const bool below = middle > ends;
    // The left end point, whichever of the two it is.
    const bool fromStart = kv::LoadI16LE(slur.bytes.data(), 20) <= kv::LoadI16LE(slur.bytes.data(), 32);
    const int x0 = kv::LoadI16LE(slur.bytes.data(), fromStart ? 20 : 32);
    const int y0 = below ? chord.page.bottom() + s : chord.page.top() - s;
    const int y = kv::LoadI16LE(slur.bytes.data(), fromStart ? 22 : 34) + staff.top;
    return std::abs(staff.left + x0 - chord.page.left()) <= 1 && std::abs(y - y0) <= 1;
  };

  ToolPalette().ClearToolSelection();
  Route(57642);  // Edit > Select All
  Route(32837);  // Flip Stem
  // The slur's first chord: the first one after the slur record.
  const auto firstUnder = [&](const Placed& slur) {
    for (const Placed& chord : HeadedChords(*view, 0, 1))
      if (chord.offset > slur.offset)
        return chord;
    return Placed{};
  };
  std::vector<Placed> slurs = RecordsOf(*view, 0, 1, "slur");
  ASSERT_EQ(slurs.size(), 1u);
  const Placed first = firstUnder(slurs[0]);
  ASSERT_FALSE(first.tag.empty());
  EXPECT_TRUE(startFits(slurs[0], first));

  // That chord dragged right by its stem.
  Route(CEMFView::kEditShapeCommand);
  const std::vector<Placed> stems = RecordsOf(*view, 0, 1, "stem");
  const auto stem =
      std::find_if(stems.begin(), stems.end(), [&](const Placed& p) { return p.offset > first.offset; });
  ASSERT_NE(stem, stems.end());
  const QPoint grip = stem->page.center();
  Drag(*view, grip, grip + QPoint(12, 0));
  slurs = RecordsOf(*view, 0, 1, "slur");
  ASSERT_EQ(slurs.size(), 1u);
  const Placed moved = firstUnder(slurs[0]);
  ASSERT_EQ(moved.page.left(), first.page.left() + 12);
  EXPECT_TRUE(startFits(slurs[0], moved));
}

// Edit Shape: a beam's left end dragged high takes the tuplet on its stems along:
// the tuplet drops any heights of its own and follows the beam again.
TEST_F(EditGesturesTest, ATupletOnABeamFollowsTheBeamsNewSlope)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  const std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 6u);
  const Rect16 staff = StaffFrame(*view, 0, 0);
  // The beamed sixteenths of the first measure get a duplet above them.
  Route(16498);
  Route(32834);
  Drag(*view, QPoint(chords[4].page.left() - 2, staff.top - 30),
       QPoint(chords[5].page.right() + 2, staff.bottom + 20));
  std::vector<Placed> tuplets = RecordsOf(*view, 0, 0, "tupl");
  ASSERT_EQ(tuplets.size(), 1u);
  const QRect before = tuplets[0].page;
  const auto beamOf = [&] {
    for (const Placed& beam : RecordsOf(*view, 0, 0, "beam"))
      if (beam.offset > chords[4].offset)
        return beam;
    return Placed{};
  };
  const Placed beam = beamOf();
  ASSERT_FALSE(beam.tag.empty());

  // The beam line's left end, where the drag takes hold of it.
  std::optional<BeamLine> line;
  {
    ScoreBuffer* score = view->Document().Score();
    ScopedCurrentScore current(view->Document().Header());
    RowPositionGuard keep(score, 3);
    ASSERT_TRUE(GoToPosition(score, 3, 0, 0, 0, 0, 0, false));
    CStaffDrawContext ctx;
    ctx.Init(*view->Document().Editor(), 3, nullptr);
    line = ReadBeamLine(StaffRecords::OfRow(score, 3).Bytes(), beam.offset, ctx, false);
  }
  ASSERT_TRUE(line);
  ToolPalette().ClearToolSelection();
  Route(CEMFView::kEditShapeCommand);
  const QPoint grip(staff.left + line->x0, staff.top + line->y0);
  Drag(*view, grip, grip - QPoint(0, 80));
  const Placed tilted = beamOf();
  ASSERT_NE(tilted.page, beam.page);
  // The beam now falls to the right where it rose; the tuplet takes its slope.
  ASSERT_NE(tilted.bytes[19] & 0xF0, beam.bytes[19] & 0xF0);
  tuplets = RecordsOf(*view, 0, 0, "tupl");
  ASSERT_EQ(tuplets.size(), 1u);
  EXPECT_EQ(kv::LoadI16LE(tuplets[0].bytes.data(), 20), 0);
  EXPECT_EQ(kv::LoadI16LE(tuplets[0].bytes.data(), 22), 0);
  EXPECT_EQ(tuplets[0].bytes[19] & 0xF0, tilted.bytes[19] & 0xF0);
  EXPECT_NE(tuplets[0].page, before);
}

// A note placed with the note tool between a syllable and its extender takes
// the extender's line, as every chord the extender spans holds it. With no
// syllable of the verse before it, the extender spans the staff from its
// first chord.
TEST_F(EditGesturesTest, ANoteInsertedUnderALyricExtenderTakesItsLine)
{
  for (const bool syllable : {true, false}) {
    SCOPED_TRACE(syllable ? "after a syllable" : "no syllable before");
    CEMFView* view = OpenGrandStaff(false, syllable ? "extender-after.vav" : "extender-alone.vav");
    ASSERT_NE(view, nullptr);
    CEMFDoc& doc = view->Document();
    const std::vector<Placed> chords = RecordsOf(*view, 0, 1, "vrte");
    ASSERT_GE(chords.size(), 3u);
    // The widest gap between two chords of the lower staff, after its first.
    size_t gap = 1;
    for (size_t i = 1; i + 1 < chords.size(); ++i)
      if (chords[i + 1].page.left() - chords[i].page.right() >
          chords[gap + 1].page.left() - chords[gap].page.right())
        gap = i;
    const int left = chords[gap].page.right(), right = chords[gap + 1].page.left();
    ASSERT_GT(right - left, 60);

    const auto text = [&](int offset) {
      ScopedCurrentScore current(doc.Header());
      RowPositionGuard keep(doc.Score(), 3);
      GoToPosition(doc.Score(), 3, 0, 0, 0, 1, 0, false);
      CFormattedText lines;
      lines.SetText(CVrteObj(doc.Editor(), 3, offset).GetString());
      return lines;
    };
    const auto isExtender = [](const CFormattedText& lines) {
      return lines.GetLineCount() == 1 &&
             (lines.GetLineFormat(0) & formatted_text::kKindMask) == formatted_text::kKindExtender &&
             lines.GetLine(0).empty();
    };
    {
      ScopedCurrentScore current(doc.Header());
      RowPositionGuard keep(doc.Score(), 3);
      GoToPosition(doc.Score(), 3, 0, 0, 0, 1, 0, false);
      CFormattedText la, extender;
      la.StoreLine(0, "la", formatted_text::kKindPlain);
      extender.StoreLine(0, "", formatted_text::kKindExtender);
      if (syllable)
        CVrteObj(doc.Editor(), 3, chords[gap].offset).SetString(la.Text());
      CVrteObj(doc.Editor(), 3, chords[gap + 1].offset).SetString(extender.Text());
    }

    Route(32834);  // Insert
    apptest::ChooseTool(16403);  // Note 1/4
    const Rect16 staff = StaffFrame(*view, 0, 1);
    Click(*view, QPoint((left + right) / 2, (staff.top + staff.bottom) / 2));
    const std::vector<Placed> after = RecordsOf(*view, 0, 1, "vrte");
    ASSERT_EQ(after.size(), chords.size() + 1);
    for (const Placed& chord : after) {
      if (chord.page.left() >= chords[gap + 1].page.left())
        break;
      const bool made = chord.page.center().x() > left && chord.page.center().x() < right;
      if (syllable && chord.offset == chords[gap].offset)
        EXPECT_EQ(text(chord.offset).GetLine(0), "la");  // the syllable keeps its text
      else if (syllable && !made)
        EXPECT_EQ(text(chord.offset).GetLineCount(), 0) << chord.page.left();  // before the syllable
      else
        EXPECT_TRUE(isExtender(text(chord.offset))) << chord.page.left();
    }
  }
}

// A band over notes of a tuplet takes the tuplet's records only with the
// note that carries its head: a member copied without its head would name
// a group that is not there. Over the whole tuplet, all of it comes along.
TEST_F(EditGesturesTest, ABandTakesATupletsRecordsOnlyWithTheNoteThatCarriesItsHead)
{
  CEMFView* view = OpenGrandStaff();
  ASSERT_NE(view, nullptr);
  std::vector<Placed> chords = HeadedChords(*view, 0, 0);
  ASSERT_GE(chords.size(), 3u);
  const Rect16 staff = StaffFrame(*view, 0, 0), bass = StaffFrame(*view, 0, 1);
  Route(16499);  // Triplet
  Route(32834);
  Drag(*view, QPoint(chords[0].page.left() - 4, staff.top - 60), QPoint(chords[2].page.right() + 4, staff.bottom + 60));
  ASSERT_EQ(RecordsOf(*view, 0, 0, "tupl").size(), 1u);
  ASSERT_EQ(RecordsOf(*view, 0, 0, "tup~").size(), 2u);
  ToolPalette().ClearToolSelection();
  Route(CEMFView::kSelectModeCommand);
  chords = HeadedChords(*view, 0, 0);
  const auto band = [&](int first, int last) {
    Drag(*view, QPoint(chords[size_t(first)].page.left() - 2, staff.top - 10),
         QPoint(chords[size_t(last)].page.right() + 2, staff.bottom + 10));
  };
  const auto selected = [&](const char* tag) {
    int n = 0;
    for (const Placed& p : RecordsOf(*view, 0, 0, tag)) n += p.flags & 1;
    return n;
  };
  struct Case {
    int first, last;
    int heads, members;
  };
  for (const Case& c : {Case{1, 2, 0, 0}, Case{0, 2, 1, 2}, Case{0, 1, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    band(c.first, c.last);
    EXPECT_EQ(selected("stem"), c.last - c.first + 1);
    EXPECT_EQ(selected("tupl"), c.heads);
    EXPECT_EQ(selected("tup~"), c.members);
  }

  // The second and third notes copied onto the bass staff come as plain
  // notes.
  band(1, 2);
  Route(CEMFView::kCopyCommand);
  Route(CEMFView::kPasteCommand);
  Click(*view, QPoint(chords[0].page.left(), bass.top + 10));
  EXPECT_GE(RecordsOf(*view, 0, 1, "stem").size(), HeadedChords(*view, 0, 1).size() + 2);
  EXPECT_TRUE(RecordsOf(*view, 0, 1, "tup~").empty());
}

}  // namespace
