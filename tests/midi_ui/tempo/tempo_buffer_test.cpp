/*
 * Checks the list of tempo entries that a score session keeps: its order and value range, the
 * bytes it stores in the score, the walk through a range of measures, smoothing, and the functions
 * that find the list from a score. Entries made with SetEntry are written to the score's tempo
 * block by StoreToScore, while entries derived from markings live only in the list. A new session
 * or AttachScore reads the block again, so tests that prepare a score do so first. Values are held
 * within 20 to 300.
 */
#include "midi_ui/tempo/tempo_buffer.h"

#include <gtest/gtest.h>

#include "editor/score_editor.h"
#include "score/score_view.h"
#include "tempo_test_support.h"

namespace {

using tempotest::TempoSessionTest;

// Returns a copy, so the bytes can still be compared after the list is stored again or the block
// is freed. A score without a block gives an empty vector.
std::vector<uint8_t> BlockBytesOf(ScoreBuffer* score)
{
  ConstScoreView view(score);
  if (view.TempoList() == kv::kNoBlock)
    return {};
  const uint8_t* data = kv::BlockTable::Global().Data(view.TempoList());
  // The size is held as a signed 16-bit number, and the cast keeps one above 32767 from turning
  // negative.
  return std::vector<uint8_t>(data, data + uint16_t(view.TempoListSize()));
}

// Writes the block directly and goes around the list, so a test can give the score bytes that
// StoreToScore would not produce.
void PutBlock(ScoreBuffer* score, const std::vector<uint8_t>& bytes)
{
  kv::BlockId id = kv::BlockTable::Global().Alloc(bytes.size());
  std::memcpy(kv::BlockTable::Global().Data(id), bytes.data(), bytes.size());
  ScoreView(score).SetTempoList(id, int16_t(bytes.size()));
}

// Position and value only, so comparisons ignore whether an entry is stored or derived.
struct Triple {
  int measure;
  uint32_t offset;
  int value;
  bool operator==(const Triple&) const = default;
};
std::vector<Triple> Triples(const CGrCtTempoBuffer& list)
{
  std::vector<Triple> out;
  for (const TEMPOENTRY& e : list.Entries()) out.push_back({e.nMeasure, e.dX, e.nValue});
  return out;
}

class TempoBufferTest : public TempoSessionTest {
 protected:
  void SetUp() override { b.Part().Page().System().Staff(); }
};

TEST_F(TempoBufferTest, DefaultTempoComesFromTheScoreAndIsNeverZero)
{
  struct Case {
    int16_t scoreTempo;
    int expected;
  };
  // Zero stands for the usual 120 and a negative tempo counts by its size, so -100 gives 100. The
  // result is then limited, 400 to 300 and 5 to 20. The odd case is -32768, whose positive does
  // not fit in 16 bits but must still end at 300.
  for (Case c :
       {Case{0, 120}, Case{-100, 100}, Case{90, 90}, Case{400, 300}, Case{-32768, 300}, Case{5, 20}}) {
    ScoreView(b.Score()).SetTempo(c.scoreTempo);
    // Each case opens a new session, so its list takes the tempo just set.
    CScoreSession session(b.Header(), b.Score());
    CGrCtTempoBuffer& list = List(session);
    EXPECT_EQ(list.m_nDefault, c.expected) << c.scoreTempo;
    EXPECT_EQ(list.GetValueAt(1, 0), c.expected);
  }
}

TEST_F(TempoBufferTest, ValueInForceFollowsInsertedEntriesAndOnePositionHoldsOneEntry)
{
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  // SetEntry returns the index at which the entry was inserted, or -1 when it replaced the one at
  // that position. The entry for measure 1 therefore gets 0 although it is added third.
  EXPECT_EQ(list.SetEntry(3, 0, 90), 0);
  EXPECT_EQ(list.SetEntry(5, 100, 60), 1);
  EXPECT_EQ(list.SetEntry(1, 10, 150), 0);
  EXPECT_EQ(list.SetEntry(3, 0, 95), -1);  // replaced
  EXPECT_EQ(Triples(list), (std::vector<Triple>{{1, 10, 150}, {3, 0, 95}, {5, 100, 60}}));
  struct Case {
    int measure;
    uint32_t offset;
    int expected;
  };
  // The measure is compared before the offset: (2, 99999) is still ahead of measure 3 and keeps
  // 150, while (1, 9) lies before the first entry and gets the default 120.
  for (Case c : {Case{1, 9, 120}, Case{1, 10, 150}, Case{2, 99999, 150}, Case{3, 0, 95}, Case{5, 99, 95},
                 Case{5, 100, 60}, Case{40, 0, 60}})
    EXPECT_EQ(list.GetValueAt(c.measure, c.offset), c.expected) << c.measure << ":" << c.offset;
  EXPECT_EQ(list.SetEntry(7, 0, 1000), 3);
  EXPECT_EQ(list.GetValueAt(7, 0), 300);  // kept within 20..300
}

TEST_F(TempoBufferTest, StoredEntriesGoIntoTheScoreByteForByteAndComeBack)
{
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  list.SetEntry(2, 384, 90);
  list.SetEntry(1, 0, 150);
  list.AddMarkingEntry(3, 4, 0, 60, 0, nullptr);  // derived: never stored
  list.StoreToScore();
  // Each entry takes 10 bytes, low byte first: two for the measure, four for the offset, two for
  // the value and two more. Offset 384 is 0x180, stored as 80 01 00 00. The entries stand in order
  // of position, not of insertion.
  const std::vector<uint8_t> expected{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x96, 0x00, 0x00, 0x00,
                                      0x02, 0x00, 0x80, 0x01, 0x00, 0x00, 0x5A, 0x00, 0x00, 0x00};
  EXPECT_EQ(BlockBytesOf(b.Score()), expected);

  // Attaching again replaces the list with what the block holds, so the derived entry at measure 4
  // is gone.
  list.AttachScore(&session, 0);
  EXPECT_EQ(Triples(list), (std::vector<Triple>{{1, 0, 150}, {2, 384, 90}}));
  list.StoreToScore();
  EXPECT_EQ(BlockBytesOf(b.Score()), expected);

  // A second session reads the same entries.
  CScoreSession other(b.Header(), b.Score());
  EXPECT_EQ(Triples(List(other)), Triples(list));

  // Only derived entries: the block is freed.
  kv::BlockId block = ConstScoreView(b.Score()).TempoList();
  list.ClearEntries();
  list.AddMarkingEntry(0, 1, 0, 70, 0, nullptr);
  list.StoreToScore();
  EXPECT_EQ(ConstScoreView(b.Score()).TempoList(), kv::kNoBlock);
  EXPECT_EQ(ConstScoreView(b.Score()).TempoListSize(), 0);
  EXPECT_FALSE(kv::BlockTable::Global().IsLive(block));
}

TEST_F(TempoBufferTest, AnIrregularBlockFromAFileIsReadInOrderWithinRange)
{
  // (4, 0) 500 marked as a ramp step, then (2, 0) 60, (2, 0) 70, then 5 stray bytes.
  PutBlock(b.Score(), {0x04, 0, 0, 0, 0, 0, 0xF4, 0x01, 0x01, 0,  //
                       0x02, 0, 0, 0, 0, 0, 60,   0,    0,    0,  //
                       0x02, 0, 0, 0, 0, 0, 70,   0,    0,    0,  //
                       1,    2, 3, 4, 5});
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  // The second entry at (2, 0) replaces the first, 500 is lowered to 300, and the five bytes left
  // over are too few for another entry.
  EXPECT_EQ(Triples(list), (std::vector<Triple>{{2, 0, 70}, {4, 0, 300}}));
  EXPECT_TRUE(list.Entries()[1].IsStored());
  EXPECT_GT(list.LoadIrregularities(), 0);

  // A handle that names no block holds nothing.
  ScoreView(b.Score()).SetTempoList(0x7FFF0000, 40);
  // The size of 40 would be room for four entries, but with no block behind the handle none is
  // read.
  list.AttachScore(&session, 0);
  EXPECT_EQ(list.EntryCount(), 0);
}

TEST_F(TempoBufferTest, NextTempoInRangeGivesTheStartTempoThenTheEntriesOfThePart)
{
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  list.SetEntry(2, 0, 100);
  list.AddMarkingEntry(1, 3, 0, 80, 0, nullptr);
  list.AddMarkingEntry(2, 3, 10, 70, 0, nullptr);
  list.SetEntry(5, 0, 90);
  list.IndexMeasures();

  struct Step {
    int result;
    uint32_t offset;
    int tempo;
  };
  // Collects the answers until GetTempoAt returns 0. The index starts at -1 and is carried with
  // the state from call to call. The guard ends the walk after ten steps, so a call that never
  // returned 0 would fail the test and not hang it.
  auto walk = [&](int part, int first, int end, bool initial) {
    std::vector<Step> steps;
    TempoRangeState state;
    state.initial = initial;
    int index = -1;
    for (int guard = 0; guard < 10; ++guard) {
      uint32_t offset = 0;
      int tempo = 0;
      int result = GetTempoAt(b.Score(), part, first, end, &index, &offset, &tempo, &state);
      if (!result)
        break;
      steps.push_back({result, offset, tempo});
    }
    return steps;
  };
  auto tempos = [](const std::vector<Step>& steps) {
    std::vector<int> out;
    for (const Step& s : steps) out.push_back(s.tempo);
    return out;
  };
  // The first entry lies after (1, 0): the default, and the entry is not consumed.
  EXPECT_EQ(tempos(walk(1, 1, 4, true)), (std::vector<int>{120, 100, 80}));
  // Entries made with SetEntry reach every part walked here, but a marking's entry only its own:
  // part 2 gets 70 and not the 80 of part 1.
  EXPECT_EQ(tempos(walk(2, 1, 6, false)), (std::vector<int>{100, 70, 90}));
  EXPECT_EQ(tempos(walk(1, 3, 4, false)), (std::vector<int>{80}));
  // The end measure is excluded, so the entry at measure 5 is not given.
  EXPECT_EQ(tempos(walk(1, 4, 5, false)), (std::vector<int>{}));
  // Starting later: the first entry's value and it is consumed.
  EXPECT_EQ(tempos(walk(7, 2, 3, true)), (std::vector<int>{100}));
}

TEST_F(TempoBufferTest, NormalizeMovesValuesTowardsTheMiddleOnlyWhenTheyDiffer)
{
  CScoreSession session(b.Header(), b.Score());
  CGrCtTempoBuffer& list = List(session);
  EXPECT_EQ(list.Smooth(0.5), 0);  // empty
  list.SetEntry(1, 0, 60);
  list.SetEntry(2, 0, 180);
  // The factor must lie strictly between 0 and 1; anything else changes nothing and returns 0.
  for (double refused : {0.0, 1.0, -0.2, 1.5}) EXPECT_EQ(list.Smooth(refused), 0);
  // Returns 1 because values changed: 60 rises by 12 and 180 falls by 11.
  EXPECT_EQ(list.Smooth(0.2), 1);
  EXPECT_EQ(list.GetValueAt(1, 0), 72);
  EXPECT_EQ(list.GetValueAt(2, 0), 169);  // -11.5 truncates towards zero

  list.ClearEntries();
  list.SetEntry(1, 0, 100);
  list.SetEntry(2, 0, 100);
  EXPECT_EQ(list.Smooth(0.8), 0);
  EXPECT_EQ(list.GetValueAt(2, 0), 100);
}

TEST_F(TempoBufferTest, ScoreLevelFunctionsFindTheScoresListAndHonourTheEnabledFlag)
{
  kvtest::ScoreBuilder otherScore;
  EXPECT_EQ(HasTempoBuffer(b.Score()), 0);
  {
    // The inner scope ends the session, so the last check can look for the list after it is gone.
    CScoreSession session(b.Header(), b.Score());
    ScoreTempoListService service;
    ScopedTempoListService installed(service);
    EXPECT_EQ(CurrentTempoListService().HasTempoBuffer(b.Score()), 1);
    EXPECT_EQ(HasTempoBuffer(otherScore.Score()), 0);
    EXPECT_EQ(GetScoreTempoBuffer(b.Score()), &List(session));

    // A disabled list still exists but is treated as absent: it is not found, and reloading
    // returns 0.
    List(session).SetEnabled(0);
    EXPECT_EQ(HasTempoBuffer(b.Score()), 0);
    EXPECT_EQ(GetScoreTempoBuffer(b.Score()), nullptr);
    EXPECT_EQ(ReloadTempoBuffer(b.Score()), 0);
    List(session).SetEnabled(1);
    EXPECT_EQ(HasTempoBuffer(b.Score()), 1);

    // The engine context's own commands reach the same list.
    List(session).SetEntry(1, 0, 60);
    List(session).SetEntry(2, 0, 180);
    List(session).StoreToScore();
    CScoreEditor editor(b.Header(), b.Score());
    EXPECT_EQ(editor.SmoothTempo(0.2), 1);
    // Byte 6 is the low byte of the first entry's value. Reading 72 there shows that the editor's
    // command also wrote the smoothed list back to the score.
    EXPECT_EQ(BlockBytesOf(b.Score())[6], 72);
  }
  EXPECT_EQ(HasTempoBuffer(b.Score()), 0);  // gone with its session
}

}  // namespace
