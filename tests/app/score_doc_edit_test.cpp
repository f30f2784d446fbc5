// Edit transactions of the score document: a structural change on a scratch
// copy becomes one undo step, re-flowed onto the pages, with the views left
// where they were; a refused page enlargement takes it back without a redo
// step. And the document services other parts reach by score pointer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <algorithm>
#include <array>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "editor/undo_fixture.h"
#include "platform/core/block_table.h"
#include "platform/qt/program_fonts.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_view.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/undo_log.h"
#include "support/score_builder.h"
#include "support/test_paths.h"
#include "support/vav_scores.h"
#include "editor/vav_writer.h"
#include "tests/app/score_window_fixture.h"

namespace {

// Tree levels refer to each other by block id, so each step down from score to part, page, system
// and staff needs one lookup here to get the bytes the view classes wrap.
const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

// The const_cast makes the descriptor writable: SetWord on the result changes the page of
// whichever score was passed in. The refusal test passes the scratch score to spoil the height
// before a commit, and the document's score to read the height afterwards.
LevelDescriptor FirstPageDescriptor(ScoreBuffer* score)
{
  ConstPartView part(Block(ConstScoreView(score).Part(0)));
  return LevelDescriptor(PageView(const_cast<uint8_t*>(Block(part.Page(0)))).Descriptor());
}

// The tags of a staff's records from its first, in order.
std::vector<std::string> Tags(ScoreBuffer* score, int system, int staff)
{
  ConstPartView part(Block(ConstScoreView(score).Part(0)));
  ConstPageView page(Block(part.Page(0)));
  ConstSystemView sys(Block(page.System(system)));
  const ConstStaffHeadView head(Block(sys.Staff(staff)));
  std::vector<std::string> tags;
  // Records have varying lengths, so the walk goes by byte offset and stops once fewer than 8
  // bytes of the used stream remain.
  for (int at = 0; at + 8 <= head.Used();) {
    const uint8_t* record = head.Stream() + at;
    tags.emplace_back(reinterpret_cast<const char*>(record), 4);
    // Byte 4 of a record is its length. A length below 8, zero above all, would stall the walk or
    // land inside the record, so it ends here; that record's tag has already been listed.
    if (record[4] < 8)
      break;
    at += record[4];
  }
  return tags;
}

// The clef type of the third record of a staff (after "sbeg" and "barl").
int ThirdRecordClefType(ScoreBuffer* score, int staff)
{
  ConstPartView part(Block(ConstScoreView(score).Part(0)));
  ConstSystemView sys(Block(ConstPageView(Block(part.Page(0))).System(0)));
  const ConstStaffHeadView head(Block(sys.Staff(staff)));
  const uint8_t* record = head.Stream();
  // Two hops by record length, with no check against the used size. Callers must know the staff
  // holds at least three records and that the third is a clef.
  for (int i = 0; i < 2; ++i) record += record[4];
  return ConstClefRecordView(record).Type();
}

class ScoreDocEditTest : public apptest::ScoreWindowFixture {
 protected:
  // Goes through a real file, so the document under test holds its own loaded score and not the
  // builder's. Returns null if writing fails, which is why callers assert on the view before using
  // it.
  CEMFView* OpenScore(ScoreBuffer* score, const char* name)
  {
    const auto path = scratch / name;
    return WriteVavFile(path.string(), score) ? Open(path) : nullptr;
  }

  kvtest::PrivateRuntimeDir runtime;
  SwapFileServices swaps;
  // Holds a reference to swaps, so it must be declared after it: members are destroyed in reverse
  // order, and the scope ends while its target still exists.
  ScopedScoreDocumentServices swapScope{swaps};
};

TEST_F(ScoreDocEditTest, ACommittedEditIsOneUndoStepAndTheViewStaysWhereItWas)
{
  auto source = kvtest::BuildVavSampleScore(287);
  CEMFView* view = OpenScore(source->Score(), "two.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  view->SetZoomIndex(10);  // 200 %
  // Scrolls well into the page, because a view left at the top could not show whether the commit
  // reset its position. The check on origin.y() below confirms that the scroll took effect.
  view->ScrollToDocPoint(30, view->PageRect(0).top() + 400);
  const QPoint origin = view->ScrollOrigin();
  ASSERT_GT(origin.y(), 0);
  ScoreBuffer* before = doc.Score();
  // Undo depth is compared with this starting value, so the test does not depend on what opening
  // the file left in the log.
  const int undoable = CanUndo(doc.Header());

  CScoreSession context(doc.Header(), nullptr);
  ASSERT_EQ(doc.BeginEdit(&context), 1);
  EXPECT_EQ(context.m_pScore, GetScratchScore(doc.Header()));
  EXPECT_EQ(doc.Score(), before);  // the views still show the score
  EXPECT_EQ(doc.CommitEdit(&context, 1, nullptr), 1);
  EXPECT_EQ(doc.m_bEditReverted, 0);
  // A commit replaces the score object. Pointers fetched earlier, such as before, no longer name
  // the shown score and must be fetched again from the document.
  EXPECT_NE(doc.Score(), before);
  EXPECT_EQ(doc.Score(), GetCurrentScore(doc.Header()));
  EXPECT_EQ(context.m_pScore, doc.Score());
  EXPECT_EQ(GetScratchScore(doc.Header()), nullptr);
  EXPECT_EQ(CanUndo(doc.Header()), undoable + 1);
  EXPECT_EQ(view->ScrollOrigin(), origin);
  EXPECT_TRUE(questions.shown.empty());
}

TEST_F(ScoreDocEditTest, ARefusedPageEnlargementLeavesTheScoreAsBeforeWithNothingToRedo)
{
  auto source = kvtest::BuildVavSampleScore(287);
  CEMFView* view = OpenScore(source->Score(), "one.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  ScoreBuffer* before = doc.Score();
  // The pointer check alone would miss a change made in place, so the whole tree is also compared
  // as text.
  const std::string picture = kvtest::TreeDump(before);
  const int undoable = CanUndo(doc.Header());

  // The edit makes the page lower than its systems.
  CScoreSession context(doc.Header(), nullptr);
  ASSERT_EQ(doc.BeginEdit(&context), 1);
  FirstPageDescriptor(context.m_pScore).SetWord(LevelDescriptor::kHeight, 100);
  // The answer has to be queued before CommitEdit, since the question comes up during that call.
  questions.answers = {kv::MessageAnswer::Cancel};
  // A refusal still returns 1; only m_bEditReverted tells a caller that the edit was taken back.
  EXPECT_EQ(doc.CommitEdit(&context, 1, nullptr), 1);
  ASSERT_EQ(questions.shown.size(), 1u);
  // rfind with position 0 is a prefix test: it yields 0 only if the message begins with this text,
  // whatever follows. The wording must match to the letter, "then" included.
  EXPECT_EQ(questions.shown[0].text.rfind("Page number 1:\n\nSystem height is greater then page height.", 0), 0u);
  EXPECT_EQ(doc.m_bEditReverted, 1);
  EXPECT_EQ(doc.Score(), before);
  EXPECT_EQ(kvtest::TreeDump(doc.Score()), picture);
  EXPECT_EQ(CanUndo(doc.Header()), undoable);
  EXPECT_EQ(CanRedo(doc.Header()), 0);

  // Accepted, the page grows and the edit is one undo step.
  questions.shown.clear();
  // Up to three questions can be accepted; how many are really asked is not checked.
  questions.answers = {kv::MessageAnswer::Ok, kv::MessageAnswer::Ok, kv::MessageAnswer::Ok};
  // The same session object serves again after the reverted edit, as BeginEdit gives it a new
  // scratch score.
  ASSERT_EQ(doc.BeginEdit(&context), 1);
  FirstPageDescriptor(context.m_pScore).SetWord(LevelDescriptor::kHeight, 100);
  EXPECT_EQ(doc.CommitEdit(&context, 0, nullptr), 1);
  EXPECT_EQ(doc.m_bEditReverted, 0);
  EXPECT_GT(FirstPageDescriptor(doc.Score()).Word(LevelDescriptor::kHeight), 100);
  EXPECT_EQ(CanUndo(doc.Header()), undoable + 1);
}

TEST_F(ScoreDocEditTest, ScoresLeadToTheirDocumentsAndViewsAreCountedInTwoSlots)
{
  auto source = kvtest::BuildVavSampleScore(287);
  CEMFView* view = OpenScore(source->Score(), "one.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  EXPECT_EQ(CEMFDoc::FindDocForScore(doc.Score()), &doc);
  // The builder's score was only written to disk, so no document owns it and the lookup gives
  // null.
  EXPECT_EQ(CEMFDoc::FindDocForScore(source->Score()), nullptr);

  ScoreBuffer* shown = doc.Score();
  const int undoable = CanUndo(doc.Header());
  // Refitting acts like a committed edit: one more undo step and a new score object.
  EXPECT_EQ(doc.RefitScore(), 1);
  EXPECT_EQ(CanUndo(doc.Header()), undoable + 1);
  EXPECT_NE(doc.Score(), shown);

  EXPECT_EQ(doc.CountViews(), 1);
  EXPECT_EQ(doc.GetViewIndex(view), 1);
  CEMFView second(doc);
  // Both slots are taken by now, the opened view having 1 and second having 2. The third view gets
  // none, so the count stays at 2 and its index is 0, the value for a view without a slot.
  CEMFView third(doc);
  EXPECT_EQ(doc.CountViews(), 2);
  EXPECT_EQ(doc.m_nViewCount, 2);
  EXPECT_EQ(doc.GetViewIndex(&second), 2);
  EXPECT_EQ(doc.GetViewIndex(&third), 0);
}

// A staff of barline, clef 2, key of two flats, time signature, and a
// second staff of a barline alone.
std::unique_ptr<kvtest::ScoreBuilder> SignatureScore()
{
  auto b = std::make_unique<kvtest::ScoreBuilder>();
  b->Part("P").Page().System();
  b->Staff(Rect16{150, 100, 2400, 180});
  b->Record("barl", 32, 150);
  // The second argument is the record length in bytes. The three signature lengths, 18, 24 and 24,
  // add up to the 66 passed to CopyStaffSignatures below.
  b->Record("clef", 18, 170, {2});
  b->Record("kysg", 24, 220, {0, 0, 0, 0, 1, 2});
  b->Record("tmsg", 24, 280, {3, 4});
  b->Staff(Rect16{150, 300, 2400, 380});
  b->Record("barl", 32, 150);
  return b;
}

TEST_F(ScoreDocEditTest, LeadingSignaturesAreCopiedAfterTheTargetsBarlineInOrder)
{
  auto source = SignatureScore();
  CEMFView* view = OpenScore(source->Score(), "signatures.vav");
  ASSERT_NE(view, nullptr);
  CEMFDoc& doc = view->Document();
  ScoreBuffer* score = doc.Score();
  const std::vector<std::string> sourceTags = Tags(score, 0, 0);
  // Five because the loaded staff has "sbeg" ahead of the four records built: sbeg, barl, clef,
  // kysg, tmsg.
  ASSERT_GE(sourceTags.size(), 5u);
  const std::vector<std::string> targetTags = Tags(score, 0, 1);

  // Both passes work on the same target staff, so the second inserts its three records ahead of
  // those from the first. That is why the tag count is read anew in each pass.
  for (int keepClef : {0, 1}) {
    SCOPED_TRACE(keepClef);
    ScopedCurrentScore current(doc.Header());
    // Row 3 on the source staff's clef, row 0 on the target staff.
    ClosePart(score, 3);
    // Cursors are placed from the outside in: part, page, system, staff, then object. Row 3 and
    // row 0 are positioned independently, which lets one call read from one staff and insert into
    // another.
    SeekPart(score, 3, 0);
    SeekPage(score, 3, 0);
    SeekSystem(score, 3, 0);
    SeekStaff(score, 3, 0);
    FirstObject(score, 3);  // "sbeg"
    NextObject(score, 3);   // "barl"
    NextObject(score, 3);
    ASSERT_EQ(GetObjectType(GetCurrentObject(score, 3)), kKindClef);
    ClosePart(score, 0);
    SeekPart(score, 0, 0);
    SeekPage(score, 0, 0);
    SeekSystem(score, 0, 0);
    SeekStaff(score, 0, 1);
    const int before = int(Tags(score, 0, 1).size());
    // Takes the byte length of the run to copy, 18 + 24 + 24 = 66, and returns the number of
    // records inserted.
    EXPECT_EQ(doc.CopyStaffSignatures(18 + 24 + 24, keepClef), 3);
    const std::vector<std::string> tags = Tags(score, 0, 1);
    ASSERT_EQ(int(tags.size()), before + 3);
    const size_t at = tags[0] == "sbeg" ? 2 : 1;
    EXPECT_EQ(tags[at], "clef");
    EXPECT_EQ(tags[at + 1], "kysg");
    EXPECT_EQ(tags[at + 2], "tmsg");
    FirstObject(score, 0);
    NextObject(score, 0);
    NextObject(score, 0);
    // The source clef is type 2. It survives only with keepClef set; otherwise the copy becomes
    // type 1.
    EXPECT_EQ(ConstClefRecordView(GetCurrentObject(score, 0)).Type(), keepClef ? 2 : 1);
  }
  EXPECT_EQ(Tags(score, 0, 0), sourceTags);
}

// One system of three staves numbered 0 to 2 in their part; the staves
// given open with barline, clef 2, a key of two flats and 3/4 time, the
// others with a barline alone.
std::unique_ptr<kvtest::ScoreBuilder> ThreeStaves(std::initializer_list<int> withSignatures)
{
  auto b = std::make_unique<kvtest::ScoreBuilder>();
  b->Part("P").Page().System(Rect16{0, 0, 2000, 800});
  for (int i = 0; i < 3; ++i) {
    // Staves lie 200 apart: tops at 100, 300 and 500, bottoms at 180, 380 and 580.
    b->Staff(Rect16{150, int16_t(100 + 200 * i), 2400, int16_t(180 + 200 * i)});
    b->Record("barl", 32, 0);
    if (std::find(withSignatures.begin(), withSignatures.end(), i) != withSignatures.end()) {
      b->Record("clef", 18, 8, {2});
      b->Record("kysg", 24, 40, {0, 0, 0, 0, 1, 2});
      b->Record("tmsg", 24, 70, {3, 4});
    }
  }
  ConstPartView part(Block(ConstScoreView(b->Score()).Part(0)));
  ConstPageView page(Block(part.Page(0)));
  // The list is edited in place in the built score's system block, before the score is saved.
  // Giving each entry its own part number keeps the three staves distinct.
  StaffList list(SystemView(const_cast<uint8_t*>(Block(page.System(0)))).StaffList());
  list.SetSetWord(1);
  list.SetCount(3);
  for (int i = 0; i < 3; ++i) {
    StaffListEntry e = list.Entry(i);
    e.SetStaffType(0);
    e.SetPartNumber(uint8_t(i));
    e.SetStaffNumber(0);
  }
  return b;
}

TEST_F(ScoreDocEditTest, StavesMadeVisibleTakeTheSignaturesOfTheirNeighbours)
{
  struct Case {
    const char* what;
    std::initializer_list<int> withSignatures;
    // Flags by staff index: a 1 in sources marks a staff to copy from, a 1 in targets one to be
    // filled. Filled staves become sources in turn, so with source 0 and targets 1 and 2 the
    // signatures travel down both. In the third case staff 1 is neither, staff 2 is not reached,
    // and nothing changes.
    std::array<int, 3> sources;
    std::array<int, 3> targets;
    int changed;
    // Per staff: the records after the barline, "" for none.
    std::array<const char*, 3> opening;
  };
  const Case cases[] = {
      {"down from the top staff", {0}, {1, 0, 0}, {0, 1, 1}, 2, {"clef", "clef", "clef"}},
      {"up from the bottom staff", {2}, {0, 0, 1}, {1, 1, 0}, 2, {"clef", "clef", "clef"}},
      {"a staff not asked for stays bare", {0}, {1, 0, 0}, {0, 0, 1}, 0, {"clef", "send", "send"}},
      {"a bare source gives the default clef", {0}, {0, 1, 0}, {0, 0, 1}, 1, {"clef", "send", "clef"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto source = ThreeStaves(c.withSignatures);
    // The counter gives each case its own file name and is already incremented when tested below,
    // so n is 1 during the first case.
    CEMFView* view = OpenScore(source->Score(), ("staves" + std::to_string(n++) + ".vav").c_str());
    ASSERT_NE(view, nullptr);
    CEMFDoc& doc = view->Document();
    ScoreBuffer* score = doc.Score();
    std::array<int, 32> targets{};
    std::array<int, 32> sources{};
    for (int i = 0; i < 3; ++i) {
      targets[size_t(i)] = c.targets[size_t(i)];
      sources[size_t(i)] = c.sources[size_t(i)];
    }
    {
      ScopedCurrentScore current(doc.Header());
      ClosePart(score, 0);
      SeekPart(score, 0, 0);
      SeekPage(score, 0, 0);
      SeekSystem(score, 0, 0);
    }
    EXPECT_EQ(doc.PropagateSignatures(targets.data(), sources.data()), c.changed);
    for (int i = 0; i < 3; ++i) {
      const std::vector<std::string> tags = Tags(score, 0, i);
      // Even a bare staff has three records, sbeg, barl and send, so index 2 is either the first
      // signature or the end.
      ASSERT_GE(tags.size(), 3u) << i;
      EXPECT_EQ(tags[2], c.opening[size_t(i)]) << i;
      if (c.targets[size_t(i)] && c.changed && std::string(c.opening[size_t(i)]) == "clef") {
        // The caller's sources array is written to: a staff that was filled is now marked as a
        // source.
        EXPECT_EQ(sources[size_t(i)], 1) << i;
        // Type 1 even where the neighbour's clef is type 2, so the clef is not carried over as it
        // stands.
        EXPECT_EQ(ThirdRecordClefType(score, i), 1) << i;
      }
    }
    // Staff 1 is the target next to the source in both of these cases. The last case is left out,
    // as its source has no key or time to copy.
    if (n == 1 || n == 2) {
      // Copied whole: clef 1, key, time.
      const std::vector<std::string> tags = Tags(score, 0, 1);
      ASSERT_GE(tags.size(), 5u);
      EXPECT_EQ(tags[3], "kysg");
      EXPECT_EQ(tags[4], "tmsg");
    }
    // Each case opens its own document, so the windows are closed and pending events handled
    // before the next one.
    frame->MdiArea()->closeAllSubWindows();
    QApplication::processEvents();
  }
}

}  // namespace
