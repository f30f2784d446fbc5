/*
 * Checks that committing a structural edit lays a part's systems out over its pages again, and
 * that the spacing adjustments for an inserted or removed system do what they report. A test
 * builds a score in memory, takes the initial snapshot and only then creates the editor, which is
 * handed the score current at that moment. Several tests then commit an edit that changes nothing,
 * so whatever moves is the work of the commit. Results are read through views of the current
 * score, fetched again after a commit. The fixture's `questions` supplies the answers to message
 * boxes and records what was shown.
 */
#include <gtest/gtest.h>

#include "editor/page_fit.h"
#include "editor/score_editor.h"
#include "editor/structural_edit.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/structure_tables.h"
#include "score/undo_log.h"
#include "support/score_builder.h"
#include "undo_fixture.h"

namespace {

using kv::BlockTable;
using kv::MessageAnswer;
using kvtest::TreeDump;

class PageFitTest : public kvtest::UndoTest {
 protected:
  // One page holding `systems` systems of the part's default staff list.
  void Build(int systems)
  {
    // The editor holds the old builder's header and score, so it must go first; the header is then
    // closed while its builder still exists. This lets a test call Build twice, once to measure
    // and once for the real score.
    editor.reset();
    if (builder)
      CloseScoreHeader(builder->Header());
    builder = std::make_unique<kvtest::ScoreBuilder>();
    kvtest::ScoreBuilder& b = *builder;
    b.Part("P").Page();
    for (int s = 0; s < systems; ++s) {
      b.System();
      // The staff count comes from the system's own staff list, so the staves built match the
      // entries the layout will walk.
      StaffList list(SystemView(BlockBytes(LastSystem())).StaffList());
      for (int i = 0; i < list.Count(); ++i) b.Staff();
    }
    ASSERT_EQ(MakeInitialSnapshot(b.Header()), 1);
    editor = std::make_unique<CScoreEditor>(b.Header(), GetCurrentScore(b.Header()));
  }
  kv::BlockId LastSystem()
  {
    ConstScoreView score(builder->Score());
    ConstPartView part(BlockBytes(score.Part(score.PartCount() - 1)));
    ConstPageView page(BlockBytes(part.Page(part.PageCount() - 1)));
    return page.System(page.SystemCount() - 1);
  }
  // Height one system takes on a page, spacing below it included.
  int SystemStep()
  {
    // Needs a built score with at least one system. It leaves row 0 on system 0 of page 0, so a
    // caller that relies on the row's position must seek again.
    ScoreBuffer* score = GetCurrentScore(Header());
    ClosePart(score, 0);
    SeekPart(score, 0, 0);
    SeekPage(score, 0, 0);
    SeekSystem(score, 0, 0);
    RECT laid;
    return editor->LayoutSystemRect(&laid, 0, StaffList(GetEffectiveStaffList(score, 0)),
                                    GetEffectiveDescriptor(score, 0));
  }
  // The result is a view of the page's bytes, not a copy: SetWord on it changes the score itself,
  // which the oversize test uses to shrink a page.
  LevelDescriptor PageDescriptor(ScoreBuffer* score, int page)
  {
    ConstPartView part(BlockBytes(ConstScoreView(score).Part(0)));
    return LevelDescriptor(PageView(BlockBytes(part.Page(page))).Descriptor());
  }
  // Runs an edit with nothing between begin and commit, and no fit request. The answer is -1 if
  // the edit could not begin; otherwise it is the commit's, which the tests expect to be 1 when
  // done and 0 when the user cancels.
  int Refit()
  {
    if (!BeginStructuralEdit(*editor))
      return -1;
    return CommitStructuralEdit(*editor, nullptr);
  }

  ScoreHeaderBuffer* Header() { return builder->Header(); }
  // Names a page image for page g of the built score's first part.
  void SetImageName(int g, const char* name)
  {
    // The name goes into the builder's score, so the tests set it before their first Refit. They
    // later read just the first byte of the field: zero means the page has no image.
    ConstPartView part(BlockBytes(ConstScoreView(builder->Score()).Part(0)));
    WriteFixedText(BlockBytes(part.Page(g)) + PageView::kImageFile, 256, name);
  }

  std::unique_ptr<kvtest::ScoreBuilder> builder;
  // Declared after the builder so that it is destroyed before it, as the editor points into the
  // builder's score.
  std::unique_ptr<CScoreEditor> editor;
};

// Measures one system first, then builds one more than two pages can hold, so that a third page is
// needed whatever the staff list's height. With a step of 700, perPage is 3090 / 700 = 4 and 9
// systems are built.
TEST_F(PageFitTest, SystemsThatDoNotFitFlowOntoNewPagesInOrder)
{
  Build(1);
  int step = SystemStep();
  ASSERT_GT(step, 0);
  int perPage = (3300 - 210) / step;
  int systems = std::min(2 * perPage + 1, 30);
  Build(systems);
  ASSERT_EQ(Refit(), 1);
  ScoreBuffer* score = GetCurrentScore(Header());
  ConstPartView part(BlockBytes(ConstScoreView(score).Part(0)));
  ASSERT_GE(part.PageCount(), 3);
  int total = 0;
  for (int g = 0; g < part.PageCount(); ++g) {
    ConstPageView page(BlockBytes(part.Page(g)));
    ASSERT_GT(page.SystemCount(), 0);
    // Starts again on each page because frames are measured from the top of their own page.
    int previousBottom = 0;
    for (int s = 0; s < page.SystemCount(); ++s) {
      Rect16 frame = ConstSystemView(BlockBytes(page.System(s))).Frame();
      EXPECT_LE(frame.bottom, 3300) << g << " " << s;
      EXPECT_GE(frame.top, previousBottom) << g << " " << s;
      previousBottom = frame.bottom;
    }
    total += page.SystemCount();
  }
  // Together with the check that no page is empty, this shows that no system was lost or doubled
  // on the way.
  EXPECT_EQ(total, systems);
  EXPECT_TRUE(questions.shown.empty());
}

// An edit that moves nothing keeps every system where it stands, and a
// recognised page keeps its own systems over its image; a system pushed
// into the one above is laid out again below it.
TEST_F(PageFitTest, SystemsThatStillFitKeepTheirPlaceAndTheirPage)
{
  editor.reset();
  builder = std::make_unique<kvtest::ScoreBuilder>();
  kvtest::ScoreBuilder& b = *builder;
  b.Part("P");
  // Places staff i at 50 + 150 * i below the system's top, 64 high. With top 500 the frame runs
  // from 500 to 900 and the first staff from 550 to 614.
  auto addSystem = [&](int top) {
    b.System(Rect16{150, int16_t(top), 2400, int16_t(top + 400)});
    StaffList list(SystemView(BlockBytes(LastSystem())).StaffList());
    for (int i = 0; i < list.Count(); ++i)
      b.Staff(Rect16{350, int16_t(top + 50 + 150 * i), 2400, int16_t(top + 50 + 150 * i + 64)});
  };
  b.Page();
  SetImageName(0, "page1.tif");
  addSystem(500);
  // The frame 700 to 1100 cuts into the first one, which ends at 900.
  addSystem(700);  // overlaps the first: laid out again below it
  b.Page();
  SetImageName(1, "page2.tif");
  addSystem(600);
  ASSERT_EQ(MakeInitialSnapshot(b.Header()), 1);
  editor = std::make_unique<CScoreEditor>(b.Header(), GetCurrentScore(b.Header()));

  ASSERT_EQ(Refit(), 1);
  ScoreBuffer* score = GetCurrentScore(Header());
  ConstPartView part(BlockBytes(ConstScoreView(score).Part(0)));
  ASSERT_EQ(part.PageCount(), 2);
  auto system = [&](int page, int index) {
    return ConstSystemView(BlockBytes(ConstPageView(BlockBytes(part.Page(page))).System(index)));
  };
  // The second page's system must not be drawn up onto the first page, even if there is room for
  // it.
  ASSERT_EQ(ConstPageView(BlockBytes(part.Page(0))).SystemCount(), 2);
  ASSERT_EQ(ConstPageView(BlockBytes(part.Page(1))).SystemCount(), 1);
  EXPECT_EQ(system(0, 0).Frame().top, 500);
  EXPECT_EQ(ConstStaffHeadView(BlockBytes(system(0, 0).Staff(0))).Rect().top, 550);
  // The bound is the bottom of the first system's first staff, so the exact distance between the
  // systems is left open.
  EXPECT_GE(system(0, 1).Frame().top, ConstStaffHeadView(BlockBytes(system(0, 0).Staff(0))).Rect().bottom);
  EXPECT_EQ(system(1, 0).Frame().top, 600);
  EXPECT_EQ(ConstStaffHeadView(BlockBytes(system(1, 0).Staff(0))).Rect().top, 650);

  // Done again, nothing moves.
  auto places = [&](ScoreBuffer* of) {
    std::vector<int> out;
    ConstPartView p(BlockBytes(ConstScoreView(of).Part(0)));
    for (int g = 0; g < p.PageCount(); ++g) {
      ConstPageView page(BlockBytes(p.Page(g)));
      // A -1 opens each page, so a system that changed page would show up even if its own
      // coordinates stayed the same.
      out.push_back(-1);
      for (int i = 0; i < page.SystemCount(); ++i) {
        ConstSystemView sys(BlockBytes(page.System(i)));
        out.push_back(sys.Frame().top);
        for (int k = 0; k < sys.StaffCount(); ++k) out.push_back(ConstStaffHeadView(BlockBytes(sys.Staff(k))).Rect().top);
      }
    }
    return out;
  };
  const std::vector<int> first = places(score);
  ASSERT_EQ(Refit(), 1);
  EXPECT_EQ(places(GetCurrentScore(Header())), first);
}

// A staff laid out again at another height than it had takes its objects
// along: a clef as tall as the old staff is as tall as the new one.
TEST_F(PageFitTest, ObjectsScaleWithTheirStaffsNewHeight)
{
  editor.reset();
  builder = std::make_unique<kvtest::ScoreBuilder>();
  kvtest::ScoreBuilder& b = *builder;
  b.Part("P").Page();
  b.System(Rect16{150, 500, 2400, 600});
  // One staff is added per system below, which is right only while the default list has one entry.
  ASSERT_EQ(StaffList(SystemView(BlockBytes(LastSystem())).StaffList()).Count(), 1);
  b.Staff(Rect16{350, 520, 2400, 584});
  // Overlapping the first: laid out again below it, at its staff type's
  // height.
  b.System(Rect16{150, 560, 2400, 700});
  // This staff is 80 high, the old height that the checks below compare against.
  b.Staff(Rect16{350, 580, 2400, 660});
  b.Record("clef", 18, 20, {1});
  ASSERT_EQ(MakeInitialSnapshot(b.Header()), 1);
  editor = std::make_unique<CScoreEditor>(b.Header(), GetCurrentScore(b.Header()));

  ASSERT_EQ(Refit(), 1);
  ScoreBuffer* score = GetCurrentScore(Header());
  ConstPartView part(BlockBytes(ConstScoreView(score).Part(0)));
  const ConstSystemView system(BlockBytes(ConstPageView(BlockBytes(part.Page(0))).System(1)));
  uint8_t* staff = BlockBytes(system.Staff(0));
  const Rect16 rect = ConstStaffHeadView(staff).Rect();
  const int height = rect.bottom - rect.top;
  // If the new height were within 4 of 80, the clef check could pass with hardly any scaling, so
  // the test insists on a clear difference.
  ASSERT_GT(std::abs(height - 80), 4);
  const StaffRecords r = StaffRecordsOfBlock(staff);
  int clef = -1;
  for (int off = 0; r && off >= 0; off = r.Next(off))
    if (r.KindAt(off) == kKindClef)
      clef = off;
  ASSERT_GE(clef, 0);
  // Record boxes are measured from their staff's top, so a clef that fills the staff ends at the
  // staff's height. The tolerance of 1 leaves room for rounding.
  EXPECT_NEAR(ConstRecordHeadView(r.At(clef)).Rect().bottom, height, 1);
}

TEST_F(PageFitTest, AnOversizeSystemAsksAndCancelLeavesTheScoreUnchanged)
{
  Build(2);
  ScoreBuffer* before = GetCurrentScore(Header());
  PageDescriptor(before, 0).SetWord(LevelDescriptor::kHeight, 100);
  // Taken after the height is set to 100, so the comparison after Cancel covers the edit alone.
  std::string picture = TreeDump(before);

  questions.answers = {MessageAnswer::Cancel};
  EXPECT_EQ(Refit(), 0);
  ASSERT_EQ(questions.shown.size(), 1u);
  // rfind with start 0 matches at the very beginning or not at all, so this tests a prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(questions.shown[0].text.rfind("Page number 1:\n\nSystem height is greater then page height.", 0), 0u);
  EXPECT_EQ(questions.shown[0].buttons, kv::MessageButtons::OkCancel);
  // Cancel must bring back the same score buffer, not an equal copy: the header and the editor
  // both still point to it, and nothing is left to redo.
  EXPECT_EQ(GetCurrentScore(Header()), before);
  EXPECT_EQ(editor->m_pScore, before);
  EXPECT_EQ(TreeDump(before), picture);
  EXPECT_EQ(CanRedo(Header()), 0);

  questions.answers = {MessageAnswer::Ok, MessageAnswer::Ok};
  EXPECT_EQ(Refit(), 1);
  ScoreBuffer* after = GetCurrentScore(Header());
  ConstSystemView first(BlockBytes(ConstPageView(BlockBytes(ConstPartView(BlockBytes(ConstScoreView(after).Part(0))).Page(0))).System(0)));
  // Accepting makes the page grow to the bottom of its first system's frame.
  EXPECT_EQ(PageDescriptor(after, 0).Word(LevelDescriptor::kHeight), first.Frame().bottom);
}

TEST_F(PageFitTest, SystemInsertChecksChangeNothingOnPagesWithoutImages)
{
  Build(3);
  ScoreBuffer* score = GetCurrentScore(Header());
  ClosePart(score, 0);
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  // Row 0 stands on the second system, which has one above it to take its space. The answer 1
  // below therefore comes from the page having no image.
  SeekSystem(score, 0, 1);
  std::string picture = TreeDump(score);
  SystemFitRequest request;
  request.Init(1);
  EXPECT_EQ(editor->PrepareSystemInsert(0, 1, &request), 1);
  EXPECT_EQ(editor->AbsorbRemovedSystemSpace(0), 1);
  EXPECT_EQ(TreeDump(score), picture);
  // Still unset: no system was asked to start a page of its own.
  EXPECT_EQ(request.partIndex, -1);
}

}  // namespace

namespace {

// A page with an image keeps its layout when a system goes: the space the
// system took goes to the one above it, or to the page's top margin.
TEST_F(PageFitTest, RemovingASystemOfARecognisedPageGivesItsSpaceToTheOneAboveOrTheTopMargin)
{
  Build(3);
  SetImageName(0, "scan.tif");
  ScoreBuffer* score = GetCurrentScore(Header());
  // Reading the distance moves row 0 to the given system, so the row has to be put back before
  // AbsorbRemovedSystemSpace, which works on the row's system.
  auto lastDistance = [&](int system) {
    SeekSystem(score, 0, system);
    StaffList list(GetEffectiveStaffList(score, 0));
    return int(list.Entry(list.Count() - 1).Distance());
  };
  auto topMargin = [&] { return LevelDescriptor(GetEffectiveDescriptor(score, 0)).Word(LevelDescriptor::kTopMargin); };
  ClosePart(score, 0);
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 1);
  StaffTypeTable types(ScoreView(score).StaffTypes());
  const int a = StaffList(GetEffectiveStaffList(score, 0)).TotalHeight(&types, false);
  ASSERT_GT(a, 0);
  const int above = lastDistance(0);
  const int margin = topMargin();

  SeekSystem(score, 0, 1);
  EXPECT_EQ(editor->AbsorbRemovedSystemSpace(0), 0);
  EXPECT_EQ(lastDistance(0), above + a);
  SeekSystem(score, 0, 0);
  // Measured only now, because the call above has just changed this system's last distance.
  const int first = StaffList(GetEffectiveStaffList(score, 0)).TotalHeight(&types, false);
  EXPECT_EQ(editor->AbsorbRemovedSystemSpace(0), 0);
  EXPECT_EQ(topMargin(), margin + first);
  // The part's last system leaves nothing behind.
  SeekSystem(score, 0, 2);
  EXPECT_EQ(editor->AbsorbRemovedSystemSpace(0), 1);
}

// A system that had no room on its recognised page starts a page of its
// own: that page is not the scan's (no image, the top margin of a plain
// page) and the page after it takes the saved top margin.
TEST_F(PageFitTest, ARequestedSystemStartsAPlainPageOfItsOwn)
{
  Build(1);
  const int step = SystemStep();
  ASSERT_GT(step, 0);
  const int perPage = (3300 - 210) / step;
  // Two more than a page holds gives a second page without filling it: with a step of 700, 4 + 2 =
  // 6 systems.
  Build(std::min(perPage + 2, 30));
  SetImageName(0, "scan.tif");
  ASSERT_EQ(Refit(), 1);
  ScoreBuffer* score = GetCurrentScore(Header());
  ConstPartView part(BlockBytes(ConstScoreView(score).Part(0)));
  ASSERT_EQ(part.PageCount(), 2);
  const int first = ConstPageView(BlockBytes(part.Page(0))).SystemCount();
  // The overflow page carries an image name at first, so the empty name checked later proves that
  // the request cleared it.
  ASSERT_NE(BlockBytes(part.Page(1))[PageView::kImageFile], 0);

  SystemFitRequest request;
  request.Init(1);
  request.partIndex = 0;
  // Systems count from 0, so the number of systems on page 0 is also the index of the first one on
  // page 1.
  request.systemNumber = first;
  ASSERT_TRUE(BeginStructuralEdit(*editor));
  ASSERT_EQ(CommitStructuralEdit(*editor, &request), 1);
  score = GetCurrentScore(Header());
  ConstPartView after(BlockBytes(ConstScoreView(score).Part(0)));
  ASSERT_EQ(after.PageCount(), 2);
  EXPECT_EQ(BlockBytes(after.Page(0))[PageView::kImageFile], 's');
  EXPECT_EQ(BlockBytes(after.Page(1))[PageView::kImageFile], 0);
  // Four times the height of staff type 0; a height of 64 would give a margin of 256.
  EXPECT_EQ(PageDescriptor(score, 1).Word(LevelDescriptor::kTopMargin), 4 * StaffTypeTable(ScoreView(score).StaffTypes()).Height(0));
}

}  // namespace
