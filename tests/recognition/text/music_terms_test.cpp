// Matching recognised words against the musical terms.
#include "recognition/text/music_terms.h"

#include <gtest/gtest.h>

#include "recognition/text/text_recognizer.h"
#include "scripted_ocr.h"

using namespace ocrtest;

namespace {

// A recogniser holding the lines, its cursor just after the first word.
CTextRecognizer Holding(std::vector<kv::OcrLineResult> lines)
{
  CTextRecognizer r(std::make_unique<ScriptedEngine>(), 0);
  kv::OcrPageResult page;
  page.blocks.push_back({std::move(lines)});
  r.CollectWords(page);
  r.First();
  r.Step(true, false);
  return r;
}

Rect16 BoxOfFirst(const CTextRecognizer& r)
{
  const OcrWord& w = r.Words().front();
  return MakeRect16(w.left, w.top, w.right, w.bottom);
}

}  // namespace

TEST(MusicTerms, Distances)
{
  EXPECT_EQ(TextMatchDistance("Allegro", "allegro", 1), 0);
  EXPECT_EQ(TextMatchDistance("Alegro", "Allegro", 1), 1);
  EXPECT_EQ(TextMatchDistance("pp", "ffff", 1), 2);  // lengths too far apart
  EXPECT_EQ(TextMatchDistance(std::string(16, 'a'), std::string(16, 'a'), 3), 4);
}

TEST(MusicTerms, AWordReadWithALetterMissingMatchesOnlyWhenReadWithDoubt)
{
  struct Case {
    int confidence;  // of every character
    int confidentChars;
    int expected;
  };
  // Six characters: quality 66 (4 of 6) matches; 100 with a letter missing
  // is too sure to be a misreading; 33 is too poor to trust.
  for (const Case& c : {Case{90, 4, 1}, Case{90, 6, 0}, Case{90, 2, 0}}) {
    kv::OcrWordResult word = Word("Alegro", 0, 0);
    for (int i = c.confidentChars; i < 6; ++i) word.chars[size_t(i)].confidence = 10;
    CTextRecognizer r = Holding({Line({word})});
    int inserted = 0;
    const int result = MatchMusicTerm(r, BoxOfFirst(r), TermMode::Insert, [&](const MusicTerm& t, int, int) {
      EXPECT_EQ(t.tool, 16522);
      ++inserted;
    });
    EXPECT_EQ(result, c.expected) << c.confidentChars;
    EXPECT_EQ(inserted, c.expected);
    EXPECT_EQ(r.Words().size(), c.expected ? 0u : 1u);
  }
}

TEST(MusicTerms, ATermOfSeveralWordsMatchesOnOneLineOnly)
{
  {
    CTextRecognizer r = Holding({Line({Word("d.c.", 0, 0), Word("al", 50, 0), Word("fine", 80, 0)})});
    int tool = 0;
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::Insert, [&](const MusicTerm& t, int x, int) {
      tool = t.tool;
      EXPECT_EQ(x, 60);  // the centre of all three words
    }),
              1);
    EXPECT_EQ(tool, 16463);
    EXPECT_TRUE(r.Words().empty());
  }
  {
    CTextRecognizer r = Holding({Line({Word("d.c.", 0, 0), Word("al", 50, 0)}), Line({Word("fine", 0, 40)})});
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::Insert), 0);
    EXPECT_EQ(r.Words().size(), 3u);
  }
}

TEST(MusicTerms, ModesAskDifferentQuestions)
{
  {
    CTextRecognizer r = Holding({Line({Word("To", 0, 0), Word("Coda", 40, 0)})});
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::IsToCoda), 1);
    EXPECT_EQ(r.Words().size(), 2u);
  }
  {
    // "crescendo" is a word of the table (not a syllable) but inserts nothing.
    CTextRecognizer r = Holding({Line({Word("crescendo", 0, 0)})});
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::IsWord), 1);
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::Test), 0);
  }
  {
    // Short terms are no words: "mf" may be a syllable.
    CTextRecognizer r = Holding({Line({Word("mf", 0, 0)})});
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::IsWord), 0);
  }
  {
    CTextRecognizer r = Holding({Line({Word("Allegrettissimo!", 0, 0)})});
    EXPECT_EQ(MatchMusicTerm(r, BoxOfFirst(r), TermMode::IsWord), 0);
  }
}
