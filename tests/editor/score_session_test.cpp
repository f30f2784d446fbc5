/*
 * Runs CScoreSession and CScoreEditor on small scores assembled by a builder, with fake editor
 * services in place of the real ones. A test sets the fake's fields, which act as the settings and
 * results the session sees, then makes a call and compares its return value with the score blocks
 * or with the fake's logs. Construction of a session can already write to those logs, so several
 * tests clear them first. Calls that work on a part find it through a cursor row, which has to be
 * sought beforehand.
 */
#include <gtest/gtest.h>

#include "editor/score_editor.h"
#include "editor_fakes.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_view.h"
#include "score/store_alloc.h"
#include "score/system_view.h"
#include "support/score_builder.h"

namespace {

using kvtest::CallLog;

// Each test gets a new fixture, so no log or setting carries over. The services are declared first
// and therefore exist before the builder and outlive it, as well as the sessions local to a test
// body.
class ScoreSessionTest : public ::testing::Test {
 protected:
  kvtest::FakeEditorServices services;
  kvtest::ScoreBuilder b;
};

// The mark is the top bit of a block's first byte. The same bit is read for part, page and system
// blocks alike.
bool Marked(kv::BlockId id)
{
  return (kv::BlockTable::Global().Data(id)[0] & 0x80) != 0;
}

TEST_F(ScoreSessionTest, MarkPartMarksThePartWithEveryPageAndSystemAndClearsThemAgain)
{
  b.Part("A").Page().System().Staff().System().Staff().Page().System().Staff();
  b.Part("Empty");
  CScoreSession session(b.Header(), b.Score());
  ScoreBuffer* score = b.Score();
  ConstScoreView view(score);
  ConstPartView partA(BlockBytes(view.Part(0)));
  // Gathers the ids of the part, its pages and their systems by walking the records. Staves are
  // left out of the list.
  std::vector<kv::BlockId> blocks{view.Part(0)};
  for (int g = 0; g < partA.PageCount(); ++g) {
    ConstPageView page(BlockBytes(partA.Page(g)));
    blocks.push_back(partA.Page(g));
    for (int s = 0; s < page.SystemCount(); ++s) blocks.push_back(page.System(s));
  }
  // One part, two pages and three systems (two on the first page, one on the second) make six.
  ASSERT_EQ(blocks.size(), 6u);

  ASSERT_TRUE(SeekPart(score, 0, 0));
  EXPECT_EQ(session.MarkPart(0, 1), 1);
  for (kv::BlockId id : blocks) EXPECT_TRUE(Marked(id));
  EXPECT_NE(session.IsPartMarked(0), 0);
  EXPECT_EQ(GetCursorLevel(score, 0), kLevelPart);  // row 0 did not move

  EXPECT_EQ(session.MarkPart(0, 0), 1);
  for (kv::BlockId id : blocks) EXPECT_FALSE(Marked(id));

  // A part without pages: the part record alone.
  ASSERT_TRUE(SeekPart(score, 0, 1));
  // The first argument is the cursor row, not a part index: row 0 now stands on part 1, so part 1
  // gets the mark and part 0 stays clear.
  EXPECT_EQ(session.MarkPart(0, 1), 1);
  EXPECT_TRUE(Marked(view.Part(1)));
  EXPECT_FALSE(Marked(view.Part(0)));
}

TEST_F(ScoreSessionTest, IsPartMarkedWithoutAnOpenPartIsZeroAndMarkPartFails)
{
  // The score has a part, but row 0 has not been sought to it, and that is what makes both calls
  // return 0.
  b.Part("A").Page();
  CScoreSession session(b.Header(), b.Score());
  EXPECT_EQ(session.IsPartMarked(0), 0);
  EXPECT_EQ(session.MarkPart(0, 1), 0);
}

TEST_F(ScoreSessionTest, SmoothTempoStoresOnlyAChangeOfAFilledBuffer)
{
  // Each row gives the fake's state and the exact calls expected in order. With no entries the
  // work ends after attaching, and "store" follows only when smoothing reports a change.
  struct Case {
    const char* name;
    int entries;  // -1: no tempo buffer
    int smoothResult;
    int result;
    CallLog calls;
  };
  const Case cases[] = {
      {"no buffer", -1, 1, 0, {}},
      {"no entries", 0, 1, 0, {"attach"}},
      {"changed", 3, 1, 1, {"attach", "smooth", "store"}},
      {"unchanged", 3, 0, 0, {"attach", "smooth"}},
  };
  b.Part().Page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services.tempoEntries = c.entries;
    services.smoothResult = c.smoothResult;
    CScoreEditor editor(b.Header(), b.Score());
    // Drops anything logged while the editor was constructed, so that only the calls of
    // SmoothTempo are compared.
    services.tempoLog.clear();
    EXPECT_EQ(editor.SmoothTempo(0.4), c.result);
    EXPECT_EQ(services.tempoLog, c.calls);
  }
}

TEST_F(ScoreSessionTest, ClearTempoDataEmptiesTheBufferAndFreesTheScoresTempoList)
{
  services.tempoEntries = 2;
  b.Part();
  // The score holds this block by id. Clearing has to free the block and also reset the id, or the
  // score would go on naming a freed block.
  kv::BlockId list = kv::BlockTable::Global().Alloc(20);
  ScoreView(b.Score()).SetTempoList(list, 20);
  CScoreSession session(b.Header(), b.Score());
  services.tempoLog.clear();
  EXPECT_EQ(session.ClearTempoData(), 1);
  EXPECT_EQ(services.tempoLog, CallLog{"clear"});
  EXPECT_FALSE(kv::BlockTable::Global().IsLive(list));
  EXPECT_EQ(ConstScoreView(b.Score()).TempoList(), kv::kNoBlock);
}

TEST_F(ScoreSessionTest, AContextWithoutAScoreServesCallsThatNeedOnlyTheEngine)
{
  // The header is declared before the session that is given its raw pointer, so it is destroyed
  // after it.
  auto engine = AllocScoreHeader();
  CScoreSession session(engine.get(), nullptr);
  EXPECT_EQ(session.m_pScore, nullptr);
  EXPECT_EQ(session.m_nNextGroupId, 1);
  EXPECT_EQ(session.m_Styles.Count(), 2);
  EXPECT_EQ(session.InsertPartNamed(0, nullptr, nullptr), 0);  // no score yet: refused, not a crash
  session.SetScore(InitScore(engine.get()));
  ASSERT_NE(session.m_pScore, nullptr);
  EXPECT_EQ(session.InsertPartNamed(0, "Flute", nullptr), 1);
  EXPECT_STREQ(GetPartName(session.m_pScore, 0), "Flute");
  // The only part cannot go; a second one can.
  EXPECT_EQ(session.RemovePart(), 0);
  EXPECT_EQ(GetPartCount(session.m_pScore), 1);
  EXPECT_EQ(session.InsertPartNamed(0, "Oboe", nullptr), 1);
  EXPECT_EQ(GetPartCount(session.m_pScore), 2);
  EXPECT_EQ(session.RemovePart(), 1);
  EXPECT_EQ(GetPartCount(session.m_pScore), 1);
}

TEST_F(ScoreSessionTest, TheEditorStartsWithItsDefaultsAndTheEditModeOfThePalettes)
{
  b.Part();
  services.modeWord = 0x8010;
  CScoreEditor editor(b.Header(), b.Score());
  EXPECT_EQ(editor.m_nEditState, 1);
  EXPECT_EQ(editor.m_nSelCount, 0);
  EXPECT_EQ(editor.m_nDragOffset, -1);
  EXPECT_EQ(editor.m_nDragPressOffset, -1);
  EXPECT_EQ(editor.m_wVavVersion, 0);
  EXPECT_EQ(editor.m_pView, nullptr);
  // The length of 4 is passed explicitly, so the comparison doesn't depend on a terminating zero
  // in the template.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(editor.m_ChordTemplate.data()), 4), "guch");
  CScoreSession* context = &editor;  // the editor is its own context object
  EXPECT_EQ(context->m_pScore, b.Score());
}

TEST_F(ScoreSessionTest, GraphPaneLookupsFollowTheLayoutAndTheContentFilter)
{
  struct Case {
    uint8_t displayMode;
    int layoutOneFlag;
    bool found;
  };
  // With flag 0, modes 0x12 and 0x23 find a pane and 0x11 doesn't. With flag 1 only 0x11 does:
  // 0x21 has the same low digit but still finds none, so both digits count.
  const Case cases[] = {
      {0x00, 0, false}, {0x12, 0, true},  {0x23, 0, true},  {0x11, 0, false},
      {0x11, 1, true},  {0x21, 1, false}, {0x12, 1, false},
  };
  services.withPanes = true;
  b.Part().Page().System().Staff();
  CScoreSession session(b.Header(), b.Score());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.displayMode) << " flag " << c.layoutOneFlag);
    services.graphSettings.displayMode = c.displayMode;
    EXPECT_EQ(session.FindGraphPaneOfStaff(0, c.layoutOneFlag) != nullptr, c.found);
  }
}

TEST_F(ScoreSessionTest, AttachingAndConfiguringThePanesTakesTheViewSettings)
{
  services.withPanes = true;
  services.graphSettings.displayMode = 0x12;
  // Each colour value equals the number in its field's name, so a logged number tells which field
  // was passed on. The settings are filled in before the session is built because construction
  // already logs the range and the colours.
  services.graphSettings.showActiveStaff = true;
  services.graphSettings.colour24 = 24;
  services.graphSettings.colour32 = 32;
  services.graphSettings.colour40 = 40;
  services.graphSettings.colour44 = 44;
  services.graphSettings.colour48 = 48;
  services.graphSettings.colour52 = 52;
  b.Part();
  CScoreSession session(b.Header(), b.Score());
  EXPECT_EQ(services.paneLog,
            (CallLog{"owner", "reset", "range 40 44", "colours 1 32 48", "colours 0 24 48"}));
  services.paneLog.clear();
  int host = 0;
  EXPECT_EQ(session.AttachGraphPanes(&host, nullptr), 1);
  // Mode 0x12 reaches the filter in two pieces: the low digit 2, and the high digit kept in place,
  // 0x10, which is logged as 16.
  EXPECT_EQ(services.paneLog, (CallLog{"filter 2 16", "host", "active on", "hide"}));
  services.paneLog.clear();
  EXPECT_EQ(session.LayoutGraphPanes(300, 200), 1);
  EXPECT_EQ(services.paneLog, (CallLog{"beside", "no host"}));
}

TEST_F(ScoreSessionTest, TheStaleTempoGraphNoticeShowsOnlyForABackgroundTempoGraph)
{
  b.Part();
  CScoreSession session(b.Header(), b.Score());
  services.noticeEnabled = true;
  // Modes 0x11 and 0x21 differ only in the high digit, and only the second one brings up the
  // notice.
  services.graphSettings.displayMode = 0x11;
  EXPECT_EQ(session.NoteTempoGraphStale(), 0);
  services.graphSettings.displayMode = 0x21;
  // Makes the fake answer the notice with its box ticked. That turns noticeEnabled off, so the
  // last call returns 0 although the mode is unchanged.
  services.tickDoNotShow = true;
  EXPECT_EQ(session.NoteTempoGraphStale(), 1);
  ASSERT_EQ(services.noticesShown.size(), 1u);
  EXPECT_TRUE(
      services.noticesShown[0].starts_with("Graphical controller of tempo in background may need update."));
  EXPECT_FALSE(services.noticeEnabled);  // the box was ticked
  EXPECT_EQ(session.NoteTempoGraphStale(), 0);
}

}  // namespace
