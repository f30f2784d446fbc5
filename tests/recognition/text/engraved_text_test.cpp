// Page text read by Tesseract from an engraved page with a title, a tempo
// word and two verses of lyrics, placed into the recognised score.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "editor/editor_hooks.h"
#include "notation/lyric_drawing.h"
#include "platform/core/progress.h"
#include "recognition/notes/note_stage.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"
#include "recognition/text/page_text_stage.h"
#include "recognition/text/text_placement.h"
#include "recognition/text/text_recognizer.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/object_services.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/score_session_core.h"
#include "score/staff_head_view.h"
#include "score/store_globals.h"
#include "scripted_ocr.h"
#include "support/recording_questions.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace {

const char* const kVerses[2] = {
    "Sing a long the hap py way o ver hills we go Wal king in the sum mer light sing ing as "
    "we go Ev ery bird is sing ing now mor ning song",
    "Lift your voice and come with me down the val ley road Car ry all the song we know far a way "
    "from home Ev ery heart is light er now see the sun",
};

std::vector<std::string> Split(const std::string& text)
{
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Plain(std::string_view text)
{
  std::string out;
  for (char c : text)
    if (std::isalpha(static_cast<unsigned char>(c)))
      out += char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

struct PlacedRecord {
  uint32_t tag = 0;
  Rect16 page{};  // page pixels
  std::string text;
};

// Every record of every staff of a page of the score, with its text.
std::vector<std::vector<PlacedRecord>> StaffRecordsOf(ScoreHeaderBuffer* header, int pageIndex = 0)
{
  std::vector<std::vector<PlacedRecord>> staves;
  ScopedCurrentScore current(header);
  ScoreBuffer* score = GetCurrentScore(header);
  ScoreSessionCore session(header, score);
  ResetCursor(score, 0);
  SeekPart(score, 0, 0);
  if (SeekPage(score, 0, pageIndex) != kLevelPage)
    return staves;
  for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s)
    for (int t = 0; SeekStaff(score, 0, t) == kLevelStaff; ++t) {
      auto& list = staves.emplace_back();
      const StaffRecords records = StaffRecords::OfRow(score, 0);
      const Rect16 staff = records.StaffRect();
      for (int off = 0; off >= 0 && records.At(off); off = records.Next(off)) {
        const uint8_t* r = records.At(off);
        PlacedRecord placed;
        placed.tag = kv::LoadU32LE(r, 0);
        placed.page = Rect16::Load(r + 8);
        placed.page.Offset(staff.left, staff.top);
        if (placed.tag == kVrteTag) {
          CVrteObj chord(&session, 0, off);
          RECT b{};
          chord.GetBoundsRect(b);
          placed.page =
              MakeRect16(b.left + staff.left, b.top + staff.top, b.right + staff.left, b.bottom + staff.top);
          placed.text = std::string(chord.GetString().value_or(""));
        } else if (placed.tag == kTextTag) {
          placed.text = std::string(CTextObj(&session, 0, off).GetString().value_or(""));
        }
        list.push_back(placed);
      }
    }
  return staves;
}

class EngravedText : public ::testing::Test {
 protected:
  void SetUp() override
  {
    page = kvtest::FixturePath("pages") / "lyrics-and-title.300dpi.tif";
    if (!fs::exists(page))
      GTEST_SKIP() << "no engraved lyrics page";
    setenv("OMP_THREAD_LIMIT", "1", 1);
    TextRecognition().Reset();
  }
  void TearDown() override { TextRecognition().Reset(); }

  RecognitionResult Recognize(PageTextStage* text)
  {
    RecognitionJob job;
    std::string error;
    EXPECT_TRUE(JobForFiles({page}, job, error)) << error;
    job.text = text;
    NoteRecognitionStage stage;
    ScopedRecognitionStageServices scope(stage);
    return RecognizePagesIntoNewScore(job);
  }

  // Recognises the page, then places on it the words a scripted text
  // reader returns.
  RecognitionResult PlaceScriptedWords(const kv::OcrPageResult& read)
  {
    RecognitionResult result = Recognize(nullptr);
    EXPECT_EQ(result.status, RecognitionStatus::Done) << result.message;
    if (result.status != RecognitionStatus::Done)
      return result;
    CTextRecognizer recognizer(std::make_unique<ocrtest::ScriptedEngine>(read), 0);
    recognizer.SetReady(true);
    EXPECT_EQ(recognizer.Recognize(), 1);
    ScopedCurrentScore current(result.header.get());
    ScoreBuffer* score = GetCurrentScore(result.header.get());
    ResetCursor(score, 0);
    SeekPart(score, 0, 0);
    SeekPage(score, 0, 0);
    CScoreEditor editor(result.header.get(), score);
    EXPECT_EQ(PlaceRecognizedText(editor, recognizer, nullptr, {}), 1);
    return result;
  }

  fs::path page;
  kvtest::QuestionsRecorder questions;
};

TEST_F(EngravedText, TitleTempoAndLyricsLandInTheScore)
{
  RecognizedPageText text(0);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  EXPECT_TRUE(questions.shown.empty());
  const auto staves = StaffRecordsOf(result.header.get());
  ASSERT_EQ(staves.size(), 4u);

  // The title and the composer line are text objects of the first staff, in
  // styles of their own; "Allegro" is a tempo mark.
  std::vector<std::string> texts;
  for (const PlacedRecord& r : staves[0])
    if (r.tag == kTextTag)
      texts.push_back(r.text);
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.find("Morning Song") != std::string::npos; }),
            texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_GE(text.Styles().Count(), 3);
  const int tempoMarks = int(std::count_if(
      staves[0].begin(), staves[0].end(), [](const PlacedRecord& r) { return r.tag == kv::FourCC("temp"); }));
  EXPECT_EQ(tempoMarks, 1);

  // Every syllable under its note in its verse: the truth's heads in page
  // order carry the verses' syllables in turn.
  pagetest::Json truth;
  ASSERT_TRUE(
      pagetest::LoadTruth(kvtest::FixturePath("pages") / "lyrics-and-title.300dpi.truth.json", truth));
  const pagetest::Json& truthStaves = truth["pages"][0]["staves"];
  ASSERT_EQ(truthStaves.size(), staves.size());
  const std::vector<std::string> verses[2] = {Split(kVerses[0]), Split(kVerses[1])};
  size_t note = 0;
  int expected = 0, placed = 0;
  std::string misses;
  for (size_t s = 0; s < staves.size(); ++s) {
    std::vector<double> heads;
    const pagetest::Json& h = truthStaves[s]["heads"];
    for (size_t i = 0; i < h.size(); ++i) heads.push_back(h[i][0].Num());
    std::sort(heads.begin(), heads.end());
    for (double x : heads) {
      // The note column whose stem stands nearest the head.
      const PlacedRecord* column = nullptr;
      for (const PlacedRecord& r : staves[s])
        if (r.tag == kVrteTag && std::abs(r.page.left - x) < 25 &&
            (!column || std::abs(r.page.left - x) < std::abs(column->page.left - x)))
          column = &r;
      const std::vector<LyricLine> lines = column ? SplitLyricLines(column->text) : std::vector<LyricLine>{};
      for (int v = 0; v < 2; ++v) {
        if (note >= verses[v].size())
          continue;
        ++expected;
        const std::string got = size_t(v) < lines.size() ? Plain(lines[size_t(v)].text) : "";
        if (got == Plain(verses[v][note]))
          ++placed;
        else
          misses += " " + verses[v][note] + "/" + got;
      }
      ++note;
    }
  }
  std::cout << "lyric syllables placed " << placed << " of " << expected << "\n";
  EXPECT_EQ(expected, 68);
  EXPECT_GE(placed * 10, expected * 9) << placed << " of " << expected << "; missed:" << misses;
}

class LeftAlignedLyrics : public EditorServices {
 public:
  bool AlignLyricsLeft() override { return true; }
};

class VoiceColours : public IObjectServices {
 public:
  uint32_t FirstVoiceColour() override { return 0x00123456; }
};

// With the program's "Align Lyrics Left" option on, every recognised lyric
// line takes the left-aligned format, as typed lyrics do; the lyric style
// takes the program's first voice colour.
TEST_F(EngravedText, LyricsTakeTheProgramsAlignmentAndColour)
{
  LeftAlignedLyrics editing;
  ScopedEditorServices editingScope(editing);
  RecognizedPageText text(0);  // its styles made before the colours change
  VoiceColours colours;
  ScopedObjectServices coloursScope(colours);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  int lines = 0;
  for (const auto& staff : StaffRecordsOf(result.header.get()))
    for (const PlacedRecord& r : staff)
      if (r.tag == kVrteTag)
        for (const LyricLine& line : SplitLyricLines(r.text))
          if (!line.text.empty()) {
            ++lines;
            EXPECT_GE(line.format, kLyricPlain + 16) << line.text;
          }
  EXPECT_GT(lines, 40);
  ASSERT_GE(text.Styles().Count(), 2);
  EXPECT_EQ(text.Styles().At(1)->Colour(), 0x00123456u);
}

TEST_F(EngravedText, WithoutTheTextStageTheScoreHasNoText)
{
  RecognitionResult result = Recognize(nullptr);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  for (const auto& staff : StaffRecordsOf(result.header.get()))
    for (const PlacedRecord& r : staff) {
      EXPECT_NE(r.tag, kTextTag);
      EXPECT_NE(r.tag, kv::FourCC("temp"));
      EXPECT_TRUE(r.text.empty()) << r.text;
    }
}

TEST_F(EngravedText, MissingLanguageDataIsToldOnceAndThePagesAreStillRecognised)
{
  RecognizedPageText text(
      0, std::make_unique<ocrtest::ScriptedEngine>(kv::OcrPageResult{}, kv::kOcrTablesMissing));
  RecognitionJob job;
  std::string error;
  ASSERT_TRUE(JobForFiles({page, page}, job, error)) << error;
  job.text = &text;
  NoteRecognitionStage stage;
  ScopedRecognitionStageServices scope(stage);
  RecognitionResult result = RecognizePagesIntoNewScore(job);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  EXPECT_EQ(result.pages, 2);
  ASSERT_EQ(questions.shown.size(), 1u);
  EXPECT_EQ(questions.shown[0].text.rfind("Some of recognition tables cannot be found.", 0), 0u);
}

// A line of words laid out from x, 10 pixels a character and 10 between
// words, rows 20 high from y.
kv::OcrLineResult LineAt(const std::string& text, int x, int y)
{
  std::vector<kv::OcrWordResult> words;
  for (const std::string& w : Split(text)) {
    words.push_back(ocrtest::Word(w, x, y));
    x += int(w.size()) * 10 + 10;
  }
  return ocrtest::Line(std::move(words), int16_t(y + 16));
}

// Scripted words placed on the recognised page: the staves are 0 (rows 308
// to 400), 1 (596 to 687), 2 (873 to 964) and 3 (1153 to 1245); the first
// staff's note columns stand at x 521, 673 and 841.
TEST_F(EngravedText, ScriptedWordsBecomeLyricsMarksAndTexts)
{
  RecognitionResult result = Recognize(nullptr);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  kv::OcrPageResult page;
  kv::OcrLineResult lyric =
      ocrtest::Line({ocrtest::Word("Hap-py", 480, 420, 36), ocrtest::Word("-", 740, 438, 16, 4),
                     ocrtest::Word("day", 800, 420, 27)});
  page.blocks.push_back(
      {{LineAt("This is a longer text line", 300, 150), LineAt("Here is a longer text line", 300, 230), lyric,
        LineAt("ff", 1000, 800), LineAt("To Coda", 600, 980), LineAt("crescendo", 1300, 1300)}});
  CTextRecognizer words(std::make_unique<ocrtest::ScriptedEngine>(page), 0);
  words.SetReady(true);
  ASSERT_EQ(words.Recognize(), 1);

  ScopedCurrentScore current(result.header.get());
  ScoreBuffer* score = GetCurrentScore(result.header.get());
  ResetCursor(score, 0);
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  CScoreEditor editor(result.header.get(), score);
  struct Inserted {
    int tool, system, staff, x;
  };
  std::vector<Inserted> inserted;
  TextPlacementOptions options;
  options.insert = [&](const MusicTerm& term, int x, int y) {
    inserted.push_back({term.tool, GetSystemIndex(score, 0), GetStaffIndex(score, 0), x});
    InsertMusicTerm(editor, term, x, y);
  };
  words.SetReady(false);
  EXPECT_EQ(PlaceRecognizedText(editor, words, nullptr, options), 0);
  EXPECT_FALSE(words.Words().empty());
  words.SetReady(true);
  EXPECT_EQ(PlaceRecognizedText(editor, words, nullptr, options), 1);

  // "ff" low in its gap goes with the staff below; "To Coda" high in its gap
  // too; "crescendo" is consumed without a mark.
  ASSERT_EQ(inserted.size(), 2u);
  EXPECT_EQ(inserted[0].tool, 16514);
  EXPECT_EQ(inserted[0].system, 2);
  EXPECT_EQ(inserted[1].tool, 16472);
  EXPECT_EQ(inserted[1].system, 3);
  EXPECT_EQ(inserted[1].x, (600 + 670) / 2);  // the centre of both words
  EXPECT_TRUE(words.Words().empty());

  const auto staves = StaffRecordsOf(result.header.get());
  auto count = [&](size_t staff, uint32_t tag) {
    return std::count_if(staves[staff].begin(), staves[staff].end(),
                         [&](const PlacedRecord& r) { return r.tag == tag; });
  };
  EXPECT_EQ(count(2, kv::FourCC("dyns")), 1);
  EXPECT_EQ(count(3, kv::FourCC("repe")), 1);

  // The word split at its hyphen and the syllable after the lone hyphen:
  // "Hap" and "py" joined by hyphens, "day" ending the word.
  std::vector<LyricLine> verse;
  for (const PlacedRecord& r : staves[0])
    if (r.tag == kVrteTag && !r.text.empty())
      verse.push_back(SplitLyricLines(r.text).at(0));
  ASSERT_EQ(verse.size(), 3u);
  EXPECT_EQ(verse[0].text, "Hap");
  EXPECT_EQ(verse[0].format, kLyricJoined);
  EXPECT_EQ(verse[1].text, "py");
  EXPECT_EQ(verse[1].format, kLyricJoined);
  EXPECT_EQ(verse[2].text, "day");
  EXPECT_EQ(verse[2].format, kLyricPlain);

  // Two spaced lines of the same look share one new style.
  std::vector<std::string> texts;
  for (const PlacedRecord& r : staves[0])
    if (r.tag == kTextTag)
      texts.push_back(r.text);
  EXPECT_EQ(texts.size(), 2u);
  ASSERT_EQ(editor.m_Styles.Count(), 3);
  EXPECT_EQ(editor.m_Styles.At(2)->Name(), "Style00 10");
  EXPECT_EQ(editor.m_Styles.At(1)->Height(), -16);  // the lyric style: 12 points
}

// An extender line read as underscores inside a word parts its words and
// leaves no underscore in the lyrics; so does a gap as wide as a space
// inside a word the engine joined.
TEST_F(EngravedText, UnderscoresOrAWideGapInsideALyricWordPartItsWords)
{
  kv::OcrWordResult joined = ocrtest::Word("Hap", 480, 420, 36);
  for (kv::OcrChar& c : ocrtest::Word("py", 660, 420, 36).chars) joined.chars.push_back(c);
  const std::vector<kv::OcrWordResult> cases[] = {
      {ocrtest::Word("Hap__py", 480, 420, 36), ocrtest::Word("___", 740, 438, 16, 4), ocrtest::Word("day", 800, 420, 27)},
      {joined, ocrtest::Word("day", 800, 420, 27)},
  };
  for (const std::vector<kv::OcrWordResult>& line : cases) {
    SCOPED_TRACE(line.size());
    kv::OcrPageResult read;
    read.blocks.push_back({{ocrtest::Line(line)}});
    const RecognitionResult result = PlaceScriptedWords(read);
    ASSERT_EQ(result.status, RecognitionStatus::Done);
    const auto staves = StaffRecordsOf(result.header.get());
    ASSERT_FALSE(staves.empty());
    std::vector<LyricLine> verse;
    for (const PlacedRecord& r : staves[0])
      if (r.tag == kVrteTag && !r.text.empty())
        verse.push_back(SplitLyricLines(r.text).at(0));
    ASSERT_EQ(verse.size(), 3u);
    EXPECT_EQ(verse[0].text, "Hap");
    EXPECT_EQ(verse[0].format, kLyricPlain);
    EXPECT_EQ(verse[1].text, "py");
    EXPECT_EQ(verse[1].format, kLyricPlain);
    EXPECT_EQ(verse[2].text, "day");
  }
}

// The text stage has a bar of its own in the job's progress: the engine's
// read, then the placement system by system. Cancel while the engine reads
// stops the read at once and ends the job with no score.
TEST_F(EngravedText, TextStageReportsItsProgressAndCancelStopsTheRead)
{
  struct Display : kv::ProgressDisplay {
    std::string text;
    std::vector<int> textPositions;  // the bar while the text is read and placed
    int cancelAfter = -1;            // positions of the text stage before Cancel
    void ShowText(std::string_view shown) override { text = shown; }
    void ShowBar(int, int, int position) override
    {
      if (text == "Reading the text of the page...")
        textPositions.push_back(position);
    }
    bool Pump() override { return cancelAfter < 0 || int(textPositions.size()) <= cancelAfter; }
  };
  kv::OcrPageResult words;
  words.blocks.push_back({{LineAt("This is a longer text line", 300, 150)}});
  const std::vector<int> steps = {10, 30, 50, 70, 90, 100};

  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "to the end");
    Display display;
    display.cancelAfter = cancel ? 2 : -1;
    kv::ScopedProgressDisplay shown(display);
    auto engine = std::make_unique<ocrtest::ScriptedEngine>(words);
    engine->SetSteps(steps);
    const ocrtest::ScriptedEngine* reading = engine.get();
    RecognizedPageText text(0, std::move(engine));
    RecognitionResult result = Recognize(&text);
    kv::ResetProgressState();
    if (!cancel) {
      ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
      EXPECT_EQ(reading->StepsTold(), int(steps.size()));
      // The read fills 0 to 800 of the stage's bar, the four systems the
      // rest (the page loop then goes on with the text shown).
      const auto end =
          std::find(display.textPositions.begin(), display.textPositions.end(), kv::kProgressRangeEnd);
      ASSERT_NE(end, display.textPositions.end());
      const std::vector<int> stage(display.textPositions.begin(), end + 1);
      EXPECT_EQ(stage, (std::vector<int>{0, 80, 240, 400, 560, 720, 800, 850, 900, 950, 1000}));
      const auto staves = StaffRecordsOf(result.header.get());
      EXPECT_EQ(std::count_if(staves[0].begin(), staves[0].end(),
                              [](const PlacedRecord& r) { return r.tag == kTextTag; }),
                1);
    } else {
      EXPECT_EQ(result.status, RecognitionStatus::Cancelled);
      EXPECT_GT(reading->StepsTold(), 0);
      EXPECT_LT(reading->StepsTold(), int(steps.size()));
      EXPECT_TRUE(questions.shown.empty());  // a cancel is no error
    }
  }
}

}  // namespace

TEST_F(EngravedText, FretMarksReadInChordDiagramsAreNoText)
{
  // The engine reads the diagrams' dots, open and muted strings and
  // fingerings as words like "O00" and "231"; none becomes a text object,
  // while the title and subtitle above the diagrams still do.
  page = kvtest::FixturePath("pages") / "chord-diagrams.300dpi.tif";
  if (!fs::exists(page))
    GTEST_SKIP() << "no chord diagram page";
  RecognizedPageText text(0);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  std::vector<std::string> texts, fretMarks;
  for (const auto& staff : StaffRecordsOf(result.header.get()))
    for (const PlacedRecord& r : staff) {
      if (r.tag != kTextTag)
        continue;
      const std::string plain = Plain(r.text);
      texts.push_back(plain);
      if (r.text.find_first_not_of("\x04\r 0123456789OoXx") == std::string::npos)
        fretMarks.push_back(r.text);
    }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "chorddiagrams"), texts.end())
      << ::testing::PrintToString(texts);
  EXPECT_TRUE(fretMarks.empty()) << ::testing::PrintToString(fretMarks);
}

// Fermatas, trills, accents, pedal marks and barlines between the staves are
// read by the engine as short words ("~~", "IN", "dw", "|"): none becomes a
// text object or a syllable, while the dynamics read as printed become
// dynamics and the tempo word a tempo mark.
TEST_F(EngravedText, MusicSignsBetweenTheStavesAreNoText)
{
  page = kvtest::FixturePath("pages") / "signs-in-text.300dpi.tif";
  RecognizedPageText text(0);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  std::vector<std::string> texts, lyrics;
  int dynamics = 0, tempo = 0;
  for (const auto& staff : StaffRecordsOf(result.header.get()))
    for (const PlacedRecord& r : staff) {
      if (r.tag == kTextTag)
        texts.push_back(Plain(r.text));
      if (r.tag == kVrteTag)
        for (const LyricLine& line : SplitLyricLines(r.text))
          if (!line.text.empty())
            lyrics.push_back(line.text);
      dynamics += r.tag == kv::FourCC("dyns");
      tempo += r.tag == kv::FourCC("temp");
    }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"dynamicsaccentspedalmarksfermatasandtrillsbetweenthestaves",
                                             "signsintext", "testpage"}));
  EXPECT_EQ(tempo, 1);
  EXPECT_GE(dynamics, 4);
  // Barlines and accents between the staves ("|", "~") are no syllables.
  for (const std::string& syllable : lyrics)
    EXPECT_FALSE(Plain(syllable).empty()) << ::testing::PrintToString(lyrics);
}

// Accented letters of the title and subtitle reach the score as
// Windows-1252 characters.
TEST_F(EngravedText, AccentedLettersReachTheScoreInItsEncoding)
{
  page = kvtest::FixturePath("pages") / "accented-text.300dpi.tif";
  RecognizedPageText text(0);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  std::vector<std::string> texts;
  for (const auto& staff : StaffRecordsOf(result.header.get()))
    for (const PlacedRecord& r : staff)
      if (r.tag == kTextTag)
        texts.push_back(r.text.substr(std::min<size_t>(2, r.text.size())));
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Gymnop\xE9"
                      "die"),
            texts.end())
      << ::testing::PrintToString(texts);
  // The engine reads the grave accent of "Tr\xE8s" as an acute one: any
  // accented e passes.
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) {
                           return t.size() > 3 && t.rfind("Tr", 0) == 0 && (t[2] == '\xE8' || t[2] == '\xE9');
                         }),
            texts.end())
      << ::testing::PrintToString(texts);
}

namespace {

struct PageWords {
  std::vector<std::string> texts;   // text objects, as printed
  std::vector<std::string> lyrics;  // syllables, staff by staff, verse 1
  std::vector<std::vector<std::string>> lyricsByStaff;
  int tempo = 0, dynamics = 0, repeats = 0;
};

PageWords WordsOf(ScoreHeaderBuffer* header, int pageIndex = 0)
{
  PageWords words;
  for (const auto& staff : StaffRecordsOf(header, pageIndex)) {
    auto& staffLyrics = words.lyricsByStaff.emplace_back();
    for (const PlacedRecord& r : staff) {
      if (r.tag == kTextTag)
        words.texts.push_back(r.text.substr(std::min<size_t>(2, r.text.size())));
      if (r.tag == kVrteTag) {
        const std::vector<LyricLine> lines = SplitLyricLines(r.text);
        if (!lines.empty() && !lines[0].text.empty()) {
          words.lyrics.push_back(lines[0].text);
          staffLyrics.push_back(lines[0].text);
        }
      }
      words.tempo += r.tag == kv::FourCC("temp");
      words.dynamics += r.tag == kv::FourCC("dyns");
      words.repeats += r.tag == kv::FourCC("repe");
    }
  }
  return words;
}

}  // namespace

bool HasText(const std::vector<std::string>& texts, std::string_view wanted)
{
  return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// The composer's initials stand in the margin left of the indented first
// staff: the line keeps them. Low notes on ledger lines and a hairpin under
// the staff are no syllables, while the lyrics under them stay.
TEST_F(EngravedText, SongKeepsInitialsAndLyricsUnderLowNotesAndHairpins)
{
  page = kvtest::FixturePath("pages") / "song-with-terms.300dpi.tif";
  RecognizedPageText text(0);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  const PageWords w = WordsOf(result.header.get());
  EXPECT_TRUE(HasText(w.texts, "J. Stevenson")) << ::testing::PrintToString(w.texts);
  ASSERT_EQ(w.lyricsByStaff.size(), 5u);
  // The first syllables under the low C and the low A, G and B.
  const std::vector<std::string> firsts = {"tis", "bloo", "love", "of", "to"};
  for (size_t s = 0; s < firsts.size(); ++s) {
    ASSERT_FALSE(w.lyricsByStaff[s].empty()) << s;
    EXPECT_EQ(Plain(w.lyricsByStaff[s].front()), firsts[s]) << ::testing::PrintToString(w.lyricsByStaff[s]);
  }
  for (const std::string& syllable : w.lyrics) EXPECT_FALSE(Plain(syllable).empty()) << syllable;
}

namespace {

// The words of a verse as the score spells them: syllables joined by a
// hyphen make one word, also across a line break; extenders hold none.
// Quotes read as curly ones count as straight.
std::vector<std::string> VerseWords(ScoreHeaderBuffer* header, size_t verse)
{
  std::vector<std::string> words;
  std::string word;
  bool open = false;
  for (const auto& staff : StaffRecordsOf(header))
    for (const PlacedRecord& r : staff) {
      if (r.tag != kVrteTag)
        continue;
      const std::vector<LyricLine> lines = SplitLyricLines(r.text);
      if (verse >= lines.size() || lines[verse].text.empty())
        continue;
      std::string text = lines[verse].text;
      std::replace(text.begin(), text.end(), '\x91', '\'');
      std::replace(text.begin(), text.end(), '\x92', '\'');
      word += text;
      open = (lines[verse].format & 0x0F) == kLyricJoined;
      if (!open) {
        words.push_back(word);
        word.clear();
      }
    }
  if (open)
    words.push_back(word);
  return words;
}

// The length of the longest common subsequence of two word lists.
size_t CommonWords(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

}  // namespace

// A voice-and-piano page of the development set: hairpins, ledger-line
// heads, slurs and lines between the piano staves are read by the engine as
// words ("ww", "ad", dashes); none becomes a syllable. The composer's line
// in the margin keeps its initial.
TEST_F(EngravedText, MusicReadAsWordsOnAPianoSongIsNoLyric)
{
  // The development set lies beside the source tree, or beside the folder
  // of its work trees.
  for (const char* up : {"..", "../.."}) {
    page = fs::path(KV_SOURCE_DIR) / up / "shared/omr-dev/dev-moore-last-rose/score-300.tif";
    if (fs::exists(page))
      break;
  }
  if (!fs::exists(page))
    GTEST_SKIP() << "no development set";
  RecognizedPageText text(0);
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  const PageWords w = WordsOf(result.header.get());
  EXPECT_TRUE(HasText(w.texts, "J. Stevenson (1761-1833)")) << ::testing::PrintToString(w.texts);
  ASSERT_EQ(w.lyricsByStaff.size(), 9u);
  // The voice is the top staff of each system; the piano staves get none.
  std::vector<std::string> piano;
  for (size_t s = 0; s < w.lyricsByStaff.size(); ++s) {
    if (s % 3 == 0)
      EXPECT_GE(w.lyricsByStaff[s].size(), 10u) << s;
    else
      piano.insert(piano.end(), w.lyricsByStaff[s].begin(), w.lyricsByStaff[s].end());
  }
  EXPECT_TRUE(piano.empty()) << ::testing::PrintToString(piano);
  // "'Tis the" under the first two notes, read by the engine as one word,
  // and "rose of summer," read with extender lines between its words.
  ASSERT_GE(w.lyricsByStaff[0].size(), 6u);
  EXPECT_EQ(std::vector<std::string>(w.lyricsByStaff[0].begin(), w.lyricsByStaff[0].begin() + 6),
            (std::vector<std::string>{"'Tis", "the", "last", "rose", "of", "summer,"}));
  EXPECT_FALSE(HasText(w.texts, "rose_of__summer,")) << ::testing::PrintToString(w.texts);
  // The "a" of "a-way!" stands left of its note's head to make room for the
  // hyphen, beside the stem.
  const std::vector<std::string> third = VerseWords(result.header.get(), 2);
  EXPECT_NE(std::find(third.begin(), third.end(), "away!"), third.end()) << ::testing::PrintToString(third);

  // The second page: slurs and triplet brackets over the piano's lower
  // staff are read as words ("rs ae"); they give no syllable, while each
  // system's voice keeps the nine syllables of its first verse, "Or" with
  // its extender read as a letter among them.
  const PageWords second = WordsOf(result.header.get(), 1);
  ASSERT_EQ(second.lyricsByStaff.size(), 6u);
  for (size_t s = 0; s < second.lyricsByStaff.size(); ++s)
    if (s % 3 == 0)
      EXPECT_GE(second.lyricsByStaff[s].size(), 9u) << s;
    else
      EXPECT_TRUE(second.lyricsByStaff[s].empty()) << s << ::testing::PrintToString(second.lyricsByStaff[s]);
}

// Expression words under a staff ("a tempo", "poco a poco dim.", a
// "cresc." read with a letter wrong) are no syllables; a sung "a" and
// "dim" without the period are, and so are "sempre", "poco" and a French
// "temps" sung among other words.
TEST_F(EngravedText, ExpressionWordsUnderAStaffAreNoSyllables)
{
  struct Case {
    std::vector<std::pair<std::string, int>> words;  // text, left
    std::vector<std::string> syllables;
  };
  const Case cases[] = {
      {{{"a", 500}, {"tempo", 650}}, {}},
      {{{"poco", 500}, {"a", 668}, {"dim.", 830}}, {}},
      {{{"Sing", 500}, {"crese.", 660}, {"day", 830}}, {"Sing", "day"}},
      {{{"Sing", 500}, {"a", 668}, {"dim", 830}}, {"Sing", "a", "dim"}},
      {{{"Sing", 500}, {"sempre", 668}, {"la", 830}}, {"Sing", "sempre", "la"}},
      {{{"Sing", 500}, {"poco", 668}, {"la", 830}}, {"Sing", "poco", "la"}},
      {{{"Sing", 500}, {"temps", 668}, {"la", 830}}, {"Sing", "temps", "la"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front().first + " " + c.words.back().first);
    std::vector<kv::OcrWordResult> words;
    for (const auto& [word, left] : c.words) words.push_back(ocrtest::Word(word, left, 445));
    kv::OcrPageResult read;
    read.blocks.push_back({{ocrtest::Line(std::move(words), 461)}});
    const RecognitionResult result = PlaceScriptedWords(read);
    ASSERT_EQ(result.status, RecognitionStatus::Done);
    EXPECT_EQ(WordsOf(result.header.get()).lyricsByStaff.at(0), c.syllables);
  }
}

// Two verses set tight under eighths and sixteenths: words a letter's gap
// apart or after a comma with no gap at all, hyphens between syllables
// (some at a line's end), extenders, punctuation, single-letter words beside
// their notes. Each verse comes back word by word, with no two words run
// together and no stroke read into a word.
TEST_F(EngravedText, TightLyricsComeBackWordByWord)
{
  const std::vector<std::string> verses[2] = {
      Split("'Tis the last rose of summer, left blooming alone; all her lovely companions are faded and gone. "
            "No flower of kindred, no rosebud is nigh, to reflect back her blushes, or give sigh for sigh. "
            "So soon may I follow when friendships"),
      Split("I'll not leave thee, thou lone one, to pine on the stem; Oh! the lovely are sleeping, go sleep "
            "thou with them. Thus kindly I scatter thy leaves o'er the bed, where thy mates of the garden lie "
            "scentless and dead. Who would inhabit this bleak world alone?"),
  };
  struct Case {
    const char* image;
    int percent;  // of each verse's words read and joined right, at least
  };
  for (const Case& c : {Case{"tight-lyric-words.300dpi.tif", 95}, Case{"tight-lyric-words.400dpi.tif", 95},
                        Case{"tight-lyric-words.300dpi.degraded.tif", 75}}) {
    SCOPED_TRACE(c.image);
    page = kvtest::FixturePath("pages") / c.image;
    TextRecognition().Reset();
    RecognizedPageText text(0);
    RecognitionResult result = Recognize(&text);
    ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
    for (size_t v = 0; v < 2; ++v) {
      const std::vector<std::string> read = VerseWords(result.header.get(), v);
      const size_t common = CommonWords(read, verses[v]);
      std::cout << c.image << " verse " << v + 1 << ": " << common << " of " << verses[v].size() << " words\n";
      EXPECT_GE(common * 100, verses[v].size() * size_t(c.percent)) << ::testing::PrintToString(read);
      for (const std::string& w : read) {
        EXPECT_EQ(w.find_first_of("|[]{}<>/\\=~@#*^_"), std::string::npos) << w;
        for (size_t i = 0; i + 1 < verses[v].size(); ++i)
          EXPECT_NE(Plain(w), Plain(verses[v][i] + verses[v][i + 1])) << "run together: " << w;
      }
    }
  }
}

// Lyric words as the engine reads them on a tight page, placed on the
// recognised lyrics page (note columns of the first staff at x 521, 673 and
// 841): a barline stroke read into a word is dropped; a word that ends in
// dots read from an extender is placed once, as a syllable and not again as
// a text; a hyphen ending the line joins the syllable before it; a hyphen
// after a word that found no note joins nothing, while a syllable's own
// hyphen joins it to the next syllable over such a word; a one-letter
// syllable pushed left of its note's stem by the hyphen after it is still
// its note's.
TEST_F(EngravedText, LyricWordsReadWithStrokesAndHyphensArePlacedOnce)
{
  struct Case {
    std::vector<std::pair<std::string, int>> words;  // text, left
    std::vector<std::pair<std::string, uint8_t>> syllables;
  };
  const Case cases[] = {
      {{{"|Sing", 490}, {"day", 650}, {"-", 760}}, {{"Sing", kLyricPlain}, {"day", kLyricJoined}}},
      {{{"Oh!_._.", 490}, {"day", 650}}, {{"Oh!", kLyricPlain}, {"day", kLyricPlain}}},
      {{{"Sing", 500}, {"at", 585}, {"-", 620}, {"day", 650}}, {{"Sing", kLyricPlain}, {"day", kLyricPlain}}},
      {{{"Sing", 490}, {"a", 630}, {"-", 730}, {"way!", 820}},
       {{"Sing", kLyricPlain}, {"a", kLyricJoined}, {"way!", kLyricPlain}}},
      {{{"beau-", 500}, {"ss", 585}, {"ty", 650}}, {{"beau", kLyricJoined}, {"ty", kLyricPlain}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front().first);
    std::vector<kv::OcrWordResult> words;
    for (const auto& [word, left] : c.words) words.push_back(ocrtest::Word(word, left, 420));
    kv::OcrPageResult read;
    read.blocks.push_back({{ocrtest::Line(std::move(words), 436)}});
    const RecognitionResult result = PlaceScriptedWords(read);
    ASSERT_EQ(result.status, RecognitionStatus::Done);
    std::vector<std::pair<std::string, uint8_t>> syllables;
    int texts = 0;
    for (const auto& staff : StaffRecordsOf(result.header.get()))
      for (const PlacedRecord& r : staff) {
        texts += r.tag == kTextTag;
        if (r.tag == kVrteTag && !r.text.empty())
          syllables.emplace_back(SplitLyricLines(r.text).at(0).text, SplitLyricLines(r.text).at(0).format);
      }
    EXPECT_EQ(syllables, c.syllables);
    EXPECT_EQ(texts, 0);
  }
}

// Words read in the gap between the staves of a piano system: slurs and
// triplet brackets over the lower staff, read as small letters down to its
// top line or as a letter far wider than high, give no syllable; words
// standing in the band under the upper staff still do.
TEST_F(EngravedText, MusicReadAsLettersOverTheStaffBelowIsNoSyllable)
{
  page = kvtest::FixturePath("pages") / "voices-over-piano.300dpi.tif";
  struct Case {
    std::vector<std::tuple<std::string, int, int, int>> words;  // text, left, top, character width
    std::vector<std::string> syllables;
  };
  const Case cases[] = {
      {{{"Sing", 500, 690, 15}, {"day", 720, 690, 15}}, {"Sing", "day"}},
      {{{"ae", 500, 745, 15}, {"rs", 720, 745, 15}}, {}},
      {{{"Sing", 500, 690, 15}, {"day", 720, 690, 15}, {"o", 850, 690, 150}}, {"Sing", "day"}},
  };
  // The upper staff of the piano stands at y 584 to 667, the lower one
  // from 771; note columns at x 526 and 741.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::get<0>(c.words.back()));
    std::vector<kv::OcrWordResult> words;
    for (const auto& [word, left, top, width] : c.words) words.push_back(ocrtest::Word(word, left, top, width));
    kv::OcrPageResult read;
    read.blocks.push_back({{ocrtest::Line(std::move(words))}});
    const RecognitionResult result = PlaceScriptedWords(read);
    ASSERT_EQ(result.status, RecognitionStatus::Done);
    std::vector<std::string> syllables;
    for (const auto& staff : WordsOf(result.header.get()).lyricsByStaff)
      syllables.insert(syllables.end(), staff.begin(), staff.end());
    EXPECT_EQ(syllables, c.syllables);
  }
}

// Syllables read without the hyphen printed between them are joined by the
// hyphen's ink on the page.
TEST_F(EngravedText, DrawnHyphenJoinsSyllablesReadWithoutIt)
{
  kv::OcrPageResult read;
  read.blocks.push_back({{ocrtest::Line({ocrtest::Word("Sing", 454, 445, 28, 43), ocrtest::Word("a", 648, 460, 29, 28),
                                         ocrtest::Word("long", 775, 445, 27, 43)},
                                        488)}});
  RecognizedPageText text(0, std::make_unique<ocrtest::ScriptedEngine>(read));
  RecognitionResult result = Recognize(&text);
  ASSERT_EQ(result.status, RecognitionStatus::Done) << result.message;
  const auto staves = StaffRecordsOf(result.header.get());
  std::vector<std::pair<std::string, int>> verse;
  for (const PlacedRecord& r : staves.at(0))
    if (r.tag == kVrteTag && !r.text.empty())
      verse.emplace_back(SplitLyricLines(r.text).at(0).text, SplitLyricLines(r.text).at(0).format & 0x0F);
  EXPECT_EQ(verse, (std::vector<std::pair<std::string, int>>{
                       {"Sing", kLyricPlain}, {"a", kLyricJoined}, {"long", kLyricPlain}}));
}
