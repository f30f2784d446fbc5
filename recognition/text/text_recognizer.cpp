#include "recognition/text/text_recognizer.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/questions.h"
#include "platform/core/resources.h"

namespace {

constexpr uint32_t kStrErrorCaption = 34100;
constexpr uint32_t kStrTablesMissing = 34101;
constexpr uint32_t kStrUndefinedError = 34102;
constexpr uint32_t kStrLanguageMissing = 34104;
constexpr int kConfidentAbove = 70;

TextRecognitionGlobals g_text;

}  // namespace

TextRecognitionGlobals& TextRecognition()
{
  return g_text;
}

CTextRecognizer::CTextRecognizer(std::unique_ptr<kv::OcrEngine> engine, int language)
    : m_engine(std::move(engine)), m_nLanguage(language)
{
  m_current = m_words.end();
  m_saved.fill(m_words.end());
}

int CTextRecognizer::Recognize()
{
  if (!m_bReady || !m_engine)
    return 0;
  m_nRunState = 0;
  ClearWords();
  m_nLastError = m_engine->Prepare(m_nLanguage >= 0 && m_nLanguage <= 8 ? m_nLanguage : -1);
  if (m_nLastError != 0)
    return 0;
  kv::OcrEngine::Answer answer = m_engine->Read(m_page, m_region);
  m_nLastError = answer.error;
  if (answer.error != 0)
    return 0;
  return CollectWords(answer.page);
}

int CTextRecognizer::ClearWords()
{
  m_words.clear();
  m_current = m_words.end();
  m_saved.fill(m_words.end());
  return 1;
}

namespace {

bool IsBlank(const std::string& c)
{
  return !c.empty() && std::all_of(c.begin(), c.end(), [](char x) { return std::isspace(static_cast<unsigned char>(x)); });
}

bool HasBox(const kv::OcrChar& c)
{
  return c.right > c.left && c.bottom > c.top;
}

// The median height of a word's small letters, whose boxes neither
// ascenders, descenders nor accents stretch, and the median row they stand
// on; 0 without any.
std::pair<int, int> SmallLettersOf(const std::vector<kv::OcrChar>& chars)
{
  std::vector<int> heights, bottoms;
  for (const kv::OcrChar& c : chars)
    if (HasBox(c) && c.text.size() == 1 && std::strchr("acemnorsuvwxz", c.text[0])) {
      heights.push_back(c.bottom - c.top);
      bottoms.push_back(c.bottom);
    }
  if (heights.empty())
    return {0, 0};
  const long middle = long(heights.size() / 2);
  std::nth_element(heights.begin(), heights.begin() + middle, heights.end());
  std::nth_element(bottoms.begin(), bottoms.begin() + middle, bottoms.end());
  return {heights[size_t(middle)], bottoms[size_t(middle)]};
}

bool IsLetter(const std::string& c)
{
  const unsigned char u = c.empty() ? 0 : static_cast<unsigned char>(c[0]);
  return u >= 0x80 || std::isalpha(u);
}

// The text offsets of the characters where the engine joined two words: a
// gap between two characters as wide as a space (a third of the small
// letters' height, and a fifth of it more than the word's usual gap between
// letters), or a
// letter right after punctuation that ends a word. The gap is measured
// against the type size, not the word's box, which ascenders, descenders
// and quotes make taller.
std::vector<int> JoinedWordStarts(const std::vector<const kv::OcrChar*>& chars, const std::vector<int>& offsets,
                                  int xHeight)
{
  if (chars.size() < 2)
    return {};
  std::vector<int> gaps;
  int right = chars[0]->right;
  for (size_t i = 1; i < chars.size(); ++i) {
    gaps.push_back(chars[i]->left - right);
    right = std::max(right, chars[i]->right);
  }
  std::vector<int> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const int usual = std::max(1, sorted[sorted.size() / 2]);
  std::vector<int> starts;
  for (size_t i = 0; i < gaps.size(); ++i) {
    const std::string& before = chars[i]->text;
    const std::string& after = chars[i + 1]->text;
    const bool wide = chars.size() >= 3 && 3 * gaps[i] >= xHeight && 5 * (gaps[i] - usual) >= xHeight;
    const bool punctuated = before.size() == 1 && std::strchr(",;:!?", before[0]) && IsLetter(after);
    // A period ends a word before a capital ("gone.No"), not inside "d.c.".
    const bool sentence = before == "." && after.size() == 1 && std::isupper(static_cast<unsigned char>(after[0]));
    if (wide || punctuated || sentence)
      starts.push_back(offsets[i + 1]);
  }
  return starts;
}

// Words the engine read twice: a word whose box lies within a longer word
// of the same row, with letters of its height, is a second reading of that stretch, and the longer
// word's characters there go (a line run through "give____sigh" read as
// garbage over "sigh"); a word read twice with the same box is kept once.
void DropDoubleReadings(kv::OcrPageResult& page)
{
  struct Box {
    kv::OcrWordResult* word;
    int left, top, right, bottom;
  };
  std::vector<Box> boxes;
  for (kv::OcrBlockResult& block : page.blocks)
    for (kv::OcrLineResult& line : block.lines)
      for (kv::OcrWordResult& word : line.words) {
        Box b{&word, 0, 0, 0, 0};
        bool any = false;
        for (const kv::OcrChar& c : word.chars)
          if (HasBox(c) && !IsBlank(c.text)) {
            b.left = any ? std::min(b.left, c.left) : c.left;
            b.top = any ? std::min(b.top, c.top) : c.top;
            b.right = any ? std::max(b.right, c.right) : c.right;
            b.bottom = any ? std::max(b.bottom, c.bottom) : c.bottom;
            any = true;
          }
        if (any)
          boxes.push_back(b);
      }
  constexpr int kSlack = 2;
  for (size_t a = 0; a < boxes.size(); ++a)
    for (size_t b = 0; b < boxes.size(); ++b) {
      const Box& outer = boxes[a];
      const Box& inner = boxes[b];
      if (a == b || outer.word->chars.empty() || inner.word->chars.empty())
        continue;
      // Letters of the same size: a dot or a line read apart is no reading.
      const int high = std::min(outer.bottom, inner.bottom) - std::max(outer.top, inner.top);
      if (2 * high < outer.bottom - outer.top || 2 * high < inner.bottom - inner.top)
        continue;
      if (inner.left < outer.left - kSlack || inner.right > outer.right + kSlack)
        continue;
      const int outerWidth = outer.right - outer.left, innerWidth = inner.right - inner.left;
      if (outerWidth <= innerWidth + 2 * kSlack) {
        // The same word twice: the later reading goes.
        if (b > a)
          inner.word->chars.clear();
        continue;
      }
      auto& chars = outer.word->chars;
      chars.erase(std::remove_if(chars.begin(), chars.end(),
                                 [&](const kv::OcrChar& c) {
                                   const int centre = (c.left + c.right) / 2;
                                   return HasBox(c) && centre >= inner.left && centre <= inner.right;
                                 }),
                  chars.end());
    }
}

}  // namespace

int CTextRecognizer::CollectWords(const kv::OcrPageResult& read)
{
  ClearWords();
  kv::OcrPageResult result = read;
  DropDoubleReadings(result);
  struct LineEntry {
    WordList::iterator first;
    long centre = 0;  // the average of its words' vertical centres
  };
  std::vector<LineEntry> lines;
  for (const kv::OcrBlockResult& block : result.blocks) {
    for (const kv::OcrLineResult& line : block.lines) {
      WordList::iterator lineFirst = m_words.end();
      long centreSum = 0;
      int count = 0;
      std::vector<int> lineHeights;
      for (const kv::OcrWordResult& source : line.words)
        if (const int h = SmallLettersOf(source.chars).first; h > 0)
          lineHeights.push_back(h);
      std::sort(lineHeights.begin(), lineHeights.end());
      const int lineXHeight = lineHeights.empty() ? 0 : lineHeights[lineHeights.size() / 2];
      for (const kv::OcrWordResult& source : line.words) {
        OcrWord word;
        int confident = 0, read = 0;
        bool boxed = false;
        std::vector<const kv::OcrChar*> boxedChars;
        std::vector<int> offsets;
        for (const kv::OcrChar& c : source.chars) {
          // A blank the engine put inside a word stands for no ink.
          if (IsBlank(c.text))
            continue;
          ++read;
          if (HasBox(c)) {
            word.charSpans.push_back({int(word.text.size()), c.left, c.right});
            boxedChars.push_back(&c);
            offsets.push_back(int(word.text.size()));
          }
          word.text += c.text.empty() ? std::string("?") : c.text;
          if (HasBox(c)) {
            if (!boxed) {
              word.left = c.left, word.top = c.top, word.right = c.right, word.bottom = c.bottom;
              boxed = true;
            } else {
              word.left = std::min(word.left, c.left);
              word.top = std::min(word.top, c.top);
              word.right = std::max(word.right, c.right);
              word.bottom = std::max(word.bottom, c.bottom);
            }
          }
          confident += c.confidence > kConfidentAbove ? 1 : 0;
        }
        // A word without characters has no box and no quality: it is left out.
        if (read == 0)
          continue;
        word.quality = int16_t(confident * 100 / read);
        const auto [own, base] = SmallLettersOf(source.chars);
        word.letterBase = int16_t(base);
        word.xHeight = int16_t(own > 0 ? own : lineXHeight > 0 ? lineXHeight : (word.bottom - word.top) / 2);
        word.spaceBefore = JoinedWordStarts(boxedChars, offsets, word.xHeight);
        word.style = source.style;
        word.fontSize = source.pointSize;
        word.baseline = line.baseline;
        centreSum += (word.top + word.bottom) / 2;
        ++count;
        m_words.push_back(std::move(word));
        if (lineFirst == m_words.end())
          lineFirst = std::prev(m_words.end());
      }
      if (count == 0)
        continue;
      lineFirst->lineFlags |= OcrWord::kFirstInLine;
      m_words.back().lineFlags |= OcrWord::kLastInLine;
      const long centre = centreSum / count;
      // Lines read out of order go in front of the earlier lines whose
      // centres lie at or below theirs.
      int k = 0;
      for (auto it = lines.rbegin(); it != lines.rend() && it->centre >= centre; ++it) ++k;
      if (k >= 1)
        m_words.splice(lines[lines.size() - size_t(k)].first, m_words, lineFirst, m_words.end());
      lines.push_back({lineFirst, centre});
      // A line that continues the one before it side by side joins it.
      if (lineFirst != m_words.begin()) {
        OcrWord& previous = *std::prev(lineFirst);
        if (previous.right < lineFirst->left && previous.bottom >= lineFirst->top) {
          previous.lineFlags &= uint16_t(~OcrWord::kLastInLine);
          lineFirst->lineFlags &= uint16_t(~OcrWord::kFirstInLine);
        }
      }
    }
  }
  m_current = m_words.end();
  return 1;
}

bool CTextRecognizer::First()
{
  m_current = m_words.begin();
  return HasCurrent();
}

bool CTextRecognizer::Step(bool forward, bool restart)
{
  if (m_current == m_words.end()) {
    if (!restart || m_words.empty())
      return false;
    m_current = forward ? m_words.begin() : std::prev(m_words.end());
    return true;
  }
  if (forward)
    ++m_current;
  else
    m_current = m_current == m_words.begin() ? m_words.end() : std::prev(m_current);
  return HasCurrent();
}

OcrWord* CTextRecognizer::Current()
{
  return HasCurrent() ? &*m_current : nullptr;
}

OcrWord* CTextRecognizer::Take(bool forward)
{
  OcrWord* word = Current();
  if (word)
    Step(forward, false);
  return word;
}

CTextRecognizer::WordList::iterator CTextRecognizer::Erase(WordList::iterator at)
{
  if (at == m_words.end())
    return at;
  const bool first = at->StartsLine(), last = at->EndsLine();
  if (first && !last && std::next(at) != m_words.end())
    std::next(at)->lineFlags |= OcrWord::kFirstInLine;
  if (last && !first && at != m_words.begin())
    std::prev(at)->lineFlags |= OcrWord::kLastInLine;
  for (WordList::iterator& saved : m_saved)
    if (saved == at)
      saved = m_words.end();
  const bool wasCurrent = m_current == at;
  WordList::iterator next = m_words.erase(at);
  if (wasCurrent)
    m_current = next;
  return next;
}

int CTextRecognizer::RemoveWords(bool forward, int n)
{
  for (int i = 0; i < n; ++i) {
    if (!HasCurrent())
      return 0;
    WordList::iterator at = m_current;
    if (forward) {
      m_current = Erase(at);
    } else {
      WordList::iterator before = at == m_words.begin() ? m_words.end() : std::prev(at);
      m_current = m_words.end();
      Erase(at);
      m_current = before;
    }
  }
  return 1;
}

int CTextRecognizer::RemovePrevious()
{
  if (m_words.empty())
    return 0;
  if (m_current == m_words.begin())
    return 0;
  WordList::iterator before = m_current == m_words.end() ? std::prev(m_words.end()) : std::prev(m_current);
  Erase(before);
  return 1;
}

int CTextRecognizer::SavePos(int slot)
{
  if (slot < 0 || slot > 1)
    return 0;
  m_saved[size_t(slot)] = m_current;
  return 1;
}

int CTextRecognizer::RestorePos(int slot)
{
  if (slot < 0 || slot > 1)
    return 0;
  m_current = m_saved[size_t(slot)];
  return 1;
}

bool IsTextRecognizerReady()
{
  return g_text.recognizer && g_text.recognizer->IsReady();
}

int RecognizePageText()
{
  if (!g_text.recognizer)
    return 0;
  if (g_text.recognizer->Recognize())
    return 1;
  const int error = g_text.recognizer->LastError();
  if (error == kv::kOcrCancelled)
    return 0;
  ReportOcrError(error == kv::kOcrTablesMissing ? error : kv::kOcrUndefinedError,
                 g_text.recognizer->Language());
  return 0;
}

void ReportOcrError(int code, int language)
{
  uint32_t text = 0;
  if (code == kv::kOcrTablesMissing)
    text = kStrTablesMissing;
  else if (code == kv::kOcrUndefinedError && g_text.lastShownError == 0)
    text = kStrUndefinedError;
  if (text == 0 || code == g_text.lastShownError)
    return;
  g_text.lastShownError = code;
  std::string message(kv::LoadString(text));
  if (code == kv::kOcrTablesMissing) {
    // Which data is missing and how to get it: the user can act on that.
    const int index = language >= 0 && language <= 8 ? language : -1;
    const std::string code3 = kv::OcrLanguageCode(index);
    char detail[256];
    std::snprintf(detail, sizeof detail, std::string(kv::LoadString(kStrLanguageMissing)).c_str(),
                  kv::OcrLanguageName(index), code3.c_str(), code3.c_str());
    message += "\n\n";
    message += detail;
  }
  kv::ShowMessage(message, kv::LoadString(kStrErrorCaption), kv::MessageIcon::Error);
}
