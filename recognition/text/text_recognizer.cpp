#include "recognition/text/text_recognizer.h"

#include <algorithm>
#include <cstdio>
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

// The text offsets of the characters that stand after a gap as wide as a
// space: at least a quarter of the word's height and twice its usual gap
// between letters.
std::vector<int> WideCharacterGaps(const std::vector<OcrWord::CharSpan>& spans, int height)
{
  if (spans.size() < 3)
    return {};
  std::vector<int> gaps;
  int right = spans[0].right;
  for (size_t i = 1; i < spans.size(); ++i) {
    gaps.push_back(spans[i].left - right);
    right = std::max(right, spans[i].right);
  }
  std::vector<int> sorted = gaps;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const int usual = std::max(1, sorted[sorted.size() / 2]);
  std::vector<int> wide;
  for (size_t i = 0; i < gaps.size(); ++i)
    if (4 * gaps[i] >= height && gaps[i] >= 2 * usual)
      wide.push_back(spans[i + 1].offset);
  return wide;
}

}  // namespace

int CTextRecognizer::CollectWords(const kv::OcrPageResult& result)
{
  ClearWords();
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
      for (const kv::OcrWordResult& source : line.words) {
        // A word without characters has no box and no quality: it is left out.
        if (source.chars.empty())
          continue;
        OcrWord word;
        int confident = 0;
        bool boxed = false;
        for (const kv::OcrChar& c : source.chars) {
          if (c.right > c.left && c.bottom > c.top)
            word.charSpans.push_back({int(word.text.size()), c.left, c.right});
          word.text += c.text.empty() ? std::string("?") : c.text;
          if (c.right > c.left && c.bottom > c.top) {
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
        word.quality = int16_t(confident * 100 / int(source.chars.size()));
        word.spaceBefore = WideCharacterGaps(word.charSpans, word.bottom - word.top);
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
