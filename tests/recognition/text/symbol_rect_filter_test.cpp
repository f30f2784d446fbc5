// Words read over the grids found around the staves are passed over by the
// text placement: their quality drops.
#include <gtest/gtest.h>

#include "recognition/page/recognition_tables.h"
#include "recognition/text/text_placement.h"
#include "recognition/text/text_recognizer.h"
#include "scripted_ocr.h"

namespace {

// The box goes in words 4 to 7, and the used count of 8 takes in the four words before it as well,
// so the list holds exactly one box.
Rect16List GridAt(int left, int top, int right, int bottom)
{
  Rect16List list;
  list.w[4] = int16_t(left), list.w[5] = int16_t(top), list.w[6] = int16_t(right), list.w[7] = int16_t(bottom);
  list.UsedWords() = 8;
  return list;
}

CTextRecognizer ReadyRecognizer(int language = 0)
{
  CTextRecognizer r(std::make_unique<ocrtest::ScriptedEngine>(), language);
  r.SetReady(true);
  return r;
}

// The quality is set directly instead of being worked out from characters, so a test can start
// from any value, such as the odd 61 that shows how halving rounds.
OcrWord WordAt(int left, int top, int right, int bottom, int quality)
{
  OcrWord w;
  w.text = "word";
  w.left = left, w.top = top, w.right = right, w.bottom = bottom;
  w.quality = int16_t(quality);
  return w;
}

}  // namespace

// A word whose own box overlaps the grid falls to 0; one that only its grown box brings onto the
// grid is halved, 61 giving 30. The word at 210 grows left to 150 and meets the grid, which ends
// at 200, while the one at 270 reaches only 210. Touching the edge at 200 is no overlap of the
// word's own box, so that word is halved and not zeroed.
TEST(FilterOcrSymbolRects, WordsOverAGridDropAndWordsNearItLoseHalf)
{
  // A grid {100, 100, 200, 150}; the words are 40 wide and 20 high, so they
  // grow 30 up and down and 60 to the left.
  const Rect16List grid = GridAt(100, 100, 200, 150);
  struct Case {
    const char* where;
    OcrWord word;
    int quality;
  };
  const Case cases[] = {
      {"inside", WordAt(120, 110, 160, 130, 80), 0},
      {"across the left edge", WordAt(80, 110, 120, 130, 95), 0},
      {"right of it, grown left onto it", WordAt(210, 110, 250, 130, 80), 40},
      {"touching its right edge", WordAt(200, 110, 240, 130, 61), 30},
      {"above it, grown down onto it", WordAt(120, 60, 160, 80, 80), 40},
      {"below it, grown up onto it", WordAt(120, 170, 160, 190, 80), 40},
      {"left of it: the box grows no further right", WordAt(40, 110, 90, 130, 80), 80},
      {"far above", WordAt(120, 0, 160, 20, 80), 80},
      {"right of it beyond the grown reach", WordAt(270, 110, 310, 130, 80), 80},
      {"near it with quality 0", WordAt(210, 110, 250, 130, 0), 0},
  };
  CTextRecognizer r = ReadyRecognizer();
  for (const Case& c : cases) r.Words().push_back(c.word);
  // The filter lowers qualities in place and removes no word, so the list can be read back in step
  // with the cases.
  EXPECT_EQ(FilterOcrSymbolRects(r, grid), 1);
  auto it = r.Words().begin();
  for (const Case& c : cases) EXPECT_EQ((it++)->quality, c.quality) << c.where;
}

// The left edge at 215 moves to 195, inside the grid's right edge of 200, but 225 moves only to
// 205. With a growth of 60 the second word would reach 165 and be halved too.
TEST(FilterOcrSymbolRects, ANarrowWordGrowsLeftByTwiceItsWidth)
{
  // 10 wide, 20 high: it grows 20 to the left, not 60.
  CTextRecognizer r = ReadyRecognizer();
  r.Words().push_back(WordAt(215, 110, 225, 130, 80));
  r.Words().push_back(WordAt(225, 110, 235, 130, 80));
  FilterOcrSymbolRects(r, GridAt(100, 100, 200, 150));
  EXPECT_EQ(r.Words().front().quality, 40);
  EXPECT_EQ(r.Words().back().quality, 80);
}

// A recogniser that isn't ready returns 0. A missing language (-1) or an empty list still returns
// 1, so the result alone doesn't tell whether qualities were touched.
TEST(FilterOcrSymbolRects, NothingChangesWithoutAReadyRecogniserALanguageOrBoxes)
{
  const Rect16List grid = GridAt(100, 100, 200, 150);
  CTextRecognizer unready(std::make_unique<ocrtest::ScriptedEngine>(), 0);
  unready.Words().push_back(WordAt(120, 110, 160, 130, 80));
  EXPECT_EQ(FilterOcrSymbolRects(unready, grid), 0);
  EXPECT_EQ(unready.Words().front().quality, 80);

  CTextRecognizer noLanguage = ReadyRecognizer(-1);
  noLanguage.Words().push_back(WordAt(120, 110, 160, 130, 80));
  EXPECT_EQ(FilterOcrSymbolRects(noLanguage, grid), 1);
  EXPECT_EQ(noLanguage.Words().front().quality, 80);

  CTextRecognizer noBoxes = ReadyRecognizer();
  noBoxes.Words().push_back(WordAt(120, 110, 160, 130, 80));
  EXPECT_EQ(FilterOcrSymbolRects(noBoxes, Rect16List{}), 1);
  EXPECT_EQ(noBoxes.Words().front().quality, 80);
}
