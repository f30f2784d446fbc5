// The recogniser's word list: reading order, line flags, qualities, the
// cursor and the error box.
#include "recognition/text/text_recognizer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ocr/tesseract_engine.h"
#include "scripted_ocr.h"
#include "support/recording_questions.h"

using namespace ocrtest;

namespace {

std::vector<std::string> Texts(const CTextRecognizer& r)
{
  std::vector<std::string> out;
  for (const OcrWord& w : r.Words()) out.push_back(w.text);
  return out;
}

std::vector<int> Flags(const CTextRecognizer& r)
{
  std::vector<int> out;
  for (const OcrWord& w : r.Words()) out.push_back(w.lineFlags);
  return out;
}

CTextRecognizer Recognizer()
{
  return CTextRecognizer(std::make_unique<ScriptedEngine>(), 0);
}

}  // namespace

TEST(TextRecognizer, LinesReadOutOfOrderGoBackAboveTheLinesBelowThem)
{
  kv::OcrPageResult page;
  // Block 1: lines at y 300 and 500; block 2: a line at y 100, then one at
  // y 600 (in order again).
  page.blocks.push_back({{Line({Word("mid", 10, 300)}), Line({Word("low", 10, 500)})}});
  page.blocks.push_back(
      {{Line({Word("top", 10, 100), Word("line", 60, 100)}), Line({Word("end", 10, 600)})}});
  CTextRecognizer r = Recognizer();
  ASSERT_EQ(r.CollectWords(page), 1);
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"top", "line", "mid", "low", "end"}));
  EXPECT_EQ(Flags(r), (std::vector<int>{1, 4, 5, 5, 5}));
}

TEST(TextRecognizer, ALineThatContinuesThePreviousOneSideBySideJoinsIt)
{
  kv::OcrPageResult page;
  page.blocks.push_back({{Line({Word("Morning", 100, 50)})}});
  page.blocks.push_back({{Line({Word("Song", 300, 52)})}});
  CTextRecognizer r = Recognizer();
  r.CollectWords(page);
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"Morning", "Song"}));
  EXPECT_EQ(Flags(r), (std::vector<int>{1, 4}));
}

TEST(TextRecognizer, QualityCountsConfidentCharactersAndMissingOnesReadAsQuestionMarks)
{
  kv::OcrWordResult word = Word("abc", 0, 0);
  word.chars[1].confidence = 50;
  word.chars[2].text.clear();
  kv::OcrWordResult empty;  // no characters: left out
  kv::OcrPageResult page;
  page.blocks.push_back({{Line({word, empty})}});
  CTextRecognizer r = Recognizer();
  r.CollectWords(page);
  ASSERT_EQ(r.Words().size(), 1u);
  EXPECT_EQ(r.Words().front().text, "ab?");
  EXPECT_EQ(r.Words().front().quality, 66);
  EXPECT_EQ(r.Words().front().right, 30);
}

TEST(TextRecognizer, RemovingWordsKeepsTheLineFlags)
{
  kv::OcrPageResult page;
  page.blocks.push_back({{Line({Word("a", 0, 0), Word("b", 20, 0), Word("c", 40, 0)})}});
  CTextRecognizer r = Recognizer();
  r.CollectWords(page);
  ASSERT_TRUE(r.First());
  EXPECT_EQ(r.RemoveWords(true, 1), 1);  // the first word goes: "b" starts the line
  EXPECT_EQ(Flags(r), (std::vector<int>{1, 4}));
  r.Step(true, false);
  r.Step(true, false);  // off the list
  EXPECT_FALSE(r.HasCurrent());
  EXPECT_EQ(r.RemovePrevious(), 1);  // the last word goes: "b" ends the line
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"b"}));
  EXPECT_EQ(Flags(r), (std::vector<int>{5}));
  EXPECT_EQ(r.RemoveWords(true, 3), 0);
}

TEST(TextRecognizer, CursorSlotsAndSteps)
{
  kv::OcrPageResult page;
  page.blocks.push_back({{Line({Word("a", 0, 0), Word("b", 20, 0)})}});
  CTextRecognizer r = Recognizer();
  r.CollectWords(page);
  EXPECT_EQ(r.SavePos(2), 0);
  EXPECT_FALSE(r.Step(true, false));  // off the list, no restart
  EXPECT_TRUE(r.Step(false, true));   // restart backward: the last word
  EXPECT_EQ(r.Current()->text, "b");
  EXPECT_EQ(r.SavePos(1), 1);
  EXPECT_EQ(r.Take(false)->text, "b");
  EXPECT_EQ(r.Current()->text, "a");
  r.RestorePos(1);
  EXPECT_EQ(r.Current()->text, "b");
}

TEST(TextRecognizer, MissingTablesAreReportedOnceAndTheRunGivesNoWords)
{
  kvtest::QuestionsRecorder questions;
  TextRecognition().Reset();
  TextRecognition().recognizer = std::make_unique<CTextRecognizer>(
      std::make_unique<ScriptedEngine>(kv::OcrPageResult{}, kv::kOcrTablesMissing), 0);
  TextRecognition().recognizer->SetReady(true);
  EXPECT_EQ(RecognizePageText(), 0);
  EXPECT_EQ(RecognizePageText(), 0);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(
      questions.shown[0].text,
      "Some of recognition tables cannot be found.\n\nThe English language data (eng.traineddata) is not "
      "installed. The Debian package tesseract-ocr-eng brings it.");
  EXPECT_EQ(questions.shown[0].caption, "Text Recognition Error");
  // The undefined error is shown only while no error was shown.
  ReportOcrError(kv::kOcrUndefinedError);
  EXPECT_EQ(questions.shown.size(), 1u);
  TextRecognition().Reset();
  ReportOcrError(kv::kOcrUndefinedError);
  ReportOcrError(kv::kOcrUndefinedError);
  ASSERT_EQ(questions.shown.size(), 2u);
  EXPECT_EQ(questions.shown[1].text, "Undefined error.");
  TextRecognition().Reset();
}

// Tesseract without the data of the chosen language: the box names the
// language, its data file and the Debian package that brings it.
TEST(TextRecognizer, MissingLanguageDataNamesTheLanguageAndItsPackage)
{
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "kv-no-tessdata";
  std::filesystem::create_directories(empty);
  struct Case {
    int language;
    const char* named;
  };
  for (const Case& c :
       {Case{1,
             "The German language data (deu.traineddata) is not installed. The Debian package "
             "tesseract-ocr-deu brings it."},
        Case{8,
             "The Dutch language data (nld.traineddata) is not installed. The Debian package "
             "tesseract-ocr-nld brings it."}}) {
    kvtest::QuestionsRecorder questions;
    TextRecognition().Reset();
    TextRecognition().recognizer =
        std::make_unique<CTextRecognizer>(std::make_unique<kv::TesseractEngine>(empty.string()), c.language);
    TextRecognition().recognizer->SetReady(true);
    EXPECT_EQ(RecognizePageText(), 0);
    ASSERT_EQ(questions.shown.size(), 1u);
    EXPECT_EQ(questions.shown[0].text,
              std::string("Some of recognition tables cannot be found.\n\n") + c.named);
  }
  TextRecognition().Reset();
}

namespace {

// The characters of a and then of b, as one word read by the engine.
kv::OcrWordResult Joined(kv::OcrWordResult a, const kv::OcrWordResult& b)
{
  a.chars.insert(a.chars.end(), b.chars.begin(), b.chars.end());
  return a;
}

}  // namespace

// Where the engine joined two words the word keeps the place to part them:
// a gap as wide as a space, measured against the small letters (20 pixels
// high here), or a letter right after a comma; a letter's gap and an
// apostrophe part nothing. Blanks the engine put in a word are dropped.
TEST(TextRecognizer, WordsTheEngineRanTogetherKeepWhereTheyPart)
{
  struct Case {
    kv::OcrWordResult word;
    std::string text;
    std::vector<int> starts;
  };
  kv::OcrWordResult blank = Word("so", 100, 50);
  blank.chars.insert(blank.chars.begin(), kv::OcrChar{" ", 99, 50, 100, 70, 90});
  const Case cases[] = {
      {Joined(Word("'Tis", 100, 50), Word("the", 152, 50)), "'Tisthe", {4}},  // a gap of 12
      {Joined(Word("lone", 100, 50), Word("ly", 144, 50)), "lonely", {}},     // a gap of 4
      {Word("thee,thou", 100, 50), "thee,thou", {5}},
      {Word("o'er", 100, 50), "o'er", {}},
      {blank, "so", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    kv::OcrPageResult page;
    page.blocks.push_back({{Line({c.word})}});
    CTextRecognizer r = Recognizer();
    r.CollectWords(page);
    ASSERT_EQ(r.Words().size(), 1u);
    EXPECT_EQ(r.Words().front().text, c.text);
    EXPECT_EQ(r.Words().front().spaceBefore, c.starts);
    EXPECT_EQ(r.Words().front().xHeight, 20);
  }
}

// A stretch the engine read twice: a word inside a longer one of the same
// height takes that stretch from it; the same word read in two lines stays
// once; a dot read apart inside a word is no second reading.
TEST(TextRecognizer, WordsReadTwiceAreKeptOnce)
{
  kv::OcrPageResult page;
  page.blocks.push_back({{Line({Joined(Word("give", 100, 50), Word("~SS", 150, 50, 20)), Word("sigh", 170, 50)}),
                          Line({Word("kin", 300, 100)}), Line({Word(".", 312, 100, 6, 4)}),
                          Line({Word("Oh!", 500, 200)}), Line({Word("Oh!", 500, 200)})}});
  CTextRecognizer r = Recognizer();
  r.CollectWords(page);
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"give~", "sigh", ".", "kin", "Oh!"}));
}
