// The page text recogniser: runs the text-recognition engine over a page and
// keeps what it read as a list of words in reading order, with a cursor and
// two saved cursor positions for the text placement that consumes them.
//
// There is one recogniser per program (TextRecognition()); it is null until
// the program sets one up for a recognition job with text recognition on.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/ocr/ocr_engine.h"

// One recognised word, page pixels.
struct OcrWord {
  std::string text;  // "?" stands for a character the engine did not deliver
  int left = 0, top = 0, right = 0, bottom = 0;  // union of the character boxes
  uint16_t style = 0;      // 1 serif, 2 italic, 4 bold, 8 underline
  int16_t fontSize = 0;    // points
  uint16_t lineFlags = 0;  // kFirstInLine, kLastInLine (both for a one-word line)
  int16_t baseline = 0;    // page y of the line's baseline
  int16_t quality = 0;     // percentage (0 to 100) of characters read with a confidence above 70
  // Offsets into text where the engine joined two words: a gap between two
  // letters as wide as a space ("'Tisthe" under two notes), or a letter
  // right after a comma, semicolon, colon, "!" or "?" ("thee,thou").
  std::vector<int> spaceBefore;
  // The height of its small letters (a, e, n, o...), page pixels; the
  // line's when the word has none.
  int16_t xHeight = 0;
  // The row its small letters stand on, page y; 0 when it has none.
  int16_t letterBase = 0;
  // Each character's offset into text and its box's left and right.
  struct CharSpan {
    int offset = 0, left = 0, right = 0;
  };
  std::vector<CharSpan> charSpans;

  static constexpr uint16_t kFirstInLine = 1;
  static constexpr uint16_t kLastInLine = 4;
  bool StartsLine() const { return (lineFlags & kFirstInLine) != 0; }
  bool EndsLine() const { return (lineFlags & kLastInLine) != 0; }
  bool HasBox() const { return right > left && bottom > top; }
};

class CTextRecognizer {
 public:
  using WordList = std::list<OcrWord>;

  // The engine is the recogniser's; language 0 to 8, or -1 for none (no
  // text is then placed).
  CTextRecognizer(std::unique_ptr<kv::OcrEngine> engine, int language);

  bool IsReady() const { return m_bReady; }
  void SetReady(bool ready) { m_bReady = ready; }
  int Language() const { return m_nLanguage; }
  void SetLanguage(int language) { m_nLanguage = language; }
  // Negative until the first recognition run.
  int RunState() const { return m_nRunState; }
  void SetRegion(const kv::OcrRegion& region) { m_region = region; }
  // The page the next run reads; the caller keeps its rows alive.
  void SetPage(const kv::OcrPageImage& page) { m_page = page; }
  // Told the percentage of the next runs; false stops a run, which then
  // leaves the list empty (LastError() kOcrCancelled).
  void SetProgress(kv::OcrEngine::Progress progress)
  {
    if (m_engine)
      m_engine->SetProgress(std::move(progress));
  }

  // Reads the page into a new word list: 1 when a result was read, 0 when
  // not ready or the engine failed (its error code in LastError()).
  int Recognize();
  int LastError() const { return m_nLastError; }
  // Builds the word list from an engine's answer (replacing the list).
  int CollectWords(const kv::OcrPageResult& result);
  int ClearWords();

  // The cursor: a word of the list, or off the list.
  bool First();
  bool Step(bool forward, bool restart);
  OcrWord* Current();
  OcrWord* Take(bool forward);
  bool HasCurrent() const { return m_current != m_words.end(); }
  // Removes n words from the cursor on; 0 when the list ends first.
  int RemoveWords(bool forward, int n);
  // Removes the word before the cursor (the last word when it is off the
  // list); 0 when there is none.
  int RemovePrevious();
  // Slots 0 and 1; 0 for any other slot.
  int SavePos(int slot);
  int RestorePos(int slot);

  // The cursor as a list position (end() when off the list).
  WordList::iterator CurrentPosition() const { return m_current; }
  void SetCurrentPosition(WordList::iterator at) { m_current = at; }

  WordList& Words() { return m_words; }
  const WordList& Words() const { return m_words; }
  // Erases a word anywhere, keeping the line flags and the cursor sound.
  WordList::iterator Erase(WordList::iterator at);

 private:
  std::unique_ptr<kv::OcrEngine> m_engine;
  bool m_bReady = false;
  kv::OcrRegion m_region;
  int m_nLanguage = -1;
  WordList m_words;
  WordList::iterator m_current;
  std::array<WordList::iterator, 2> m_saved;
  int m_nRunState = -1;
  int m_nLastError = 0;
  kv::OcrPageImage m_page;
};

// The program's recogniser and its error reporting state.
struct TextRecognitionGlobals {
  std::unique_ptr<CTextRecognizer> recognizer;
  int lastShownError = 0;  // 0: no error shown yet
  void Reset() { *this = TextRecognitionGlobals{}; }
};
TextRecognitionGlobals& TextRecognition();

// True when the program's recogniser exists and may run.
bool IsTextRecognizerReady();
// Recognises the page set on the program's recogniser; on failure reports
// the error and answers 0. A run stopped through its progress answers 0
// and reports nothing.
int RecognizePageText();
// Shows the error box of a code: 1002 the missing tables (naming the
// language's data and the package that brings it), -1 the undefined error
// (only while no error was shown); a code is shown once while it is the
// last one shown.
void ReportOcrError(int code, int language = -1);
