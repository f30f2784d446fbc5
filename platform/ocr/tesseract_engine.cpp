#include "platform/ocr/tesseract_engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>

namespace kv {

TesseractEngine::TesseractEngine(std::string dataPath) : m_dataPath(std::move(dataPath)) {}

TesseractEngine::~TesseractEngine()
{
  if (m_api)
    m_api->End();
}

int TesseractEngine::Prepare(int language)
{
  const std::string code = OcrLanguageCode(language);
  if (m_api && m_language == code)
    return 0;
  if (m_api)
    m_api->End();
  // Tesseract's OpenMP threads only slow a single page down on a busy
  // machine; a limit the user set is kept.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  m_api = std::make_unique<tesseract::TessBaseAPI>();
  m_language.clear();
  // Init prints to stderr when the data is missing; the caller reports it.
  if (m_api->Init(m_dataPath.empty() ? nullptr : m_dataPath.c_str(), code.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    m_api.reset();
    return kOcrTablesMissing;
  }
  m_api->SetPageSegMode(tesseract::PSM_AUTO);
  m_language = code;
  return 0;
}

OcrEngine::Answer TesseractEngine::Read(const OcrPageImage& page, const OcrRegion& region)
{
  Answer answer;
  if (!m_api) {
    answer.error = kOcrTablesMissing;
    return answer;
  }
  if (!page.rows || page.width <= 0 || page.height <= 0 || page.bytesPerRow < (page.width + 7) / 8) {
    answer.error = kOcrUndefinedError;
    return answer;
  }
  // Tesseract's one-bit input is a 1 bit for white, as the page keeps it.
  m_api->SetImage(page.rows, page.width, page.height, 0, page.bytesPerRow);
  m_api->SetSourceResolution(page.dpi > 0 ? page.dpi : 300);
  if (!region.IsEmpty()) {
    const int left = std::clamp(region.left, 0, page.width);
    const int top = std::clamp(region.top, 0, page.height);
    const int right = std::clamp(region.right, left, page.width);
    const int bottom = std::clamp(region.bottom, top, page.height);
    m_api->SetRectangle(left, top, right - left, bottom - top);
  }
  // Tesseract asks its cancel function after each word it reads; the
  // monitor's progress is the percentage done by then.
  struct Probe {
    const TesseractEngine* engine;
    tesseract::ETEXT_DESC* monitor;
    bool cancelled;
  };
  tesseract::ETEXT_DESC monitor;
  Probe probe{this, &monitor, false};
  monitor.cancel_this = &probe;
  monitor.cancel = [](void* data, int) {
    auto* p = static_cast<Probe*>(data);
    if (!p->cancelled && !p->engine->ReportProgress(std::clamp<int>(p->monitor->progress, 0, 100)))
      p->cancelled = true;
    return p->cancelled;
  };
  const int failed = m_api->Recognize(&monitor);
  if (probe.cancelled) {
    m_api->Clear();
    answer.error = kOcrCancelled;
    return answer;
  }
  if (failed != 0) {
    answer.error = kOcrUndefinedError;
    return answer;
  }
  std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
  if (!it)
    return answer;  // an empty page
  const tesseract::PageIteratorLevel kSymbol = tesseract::RIL_SYMBOL;
  OcrBlockResult* block = nullptr;
  OcrLineResult* line = nullptr;
  OcrWordResult* word = nullptr;
  const int dpi = page.dpi > 0 ? page.dpi : 300;
  it->Begin();
  do {
    if (it->Empty(kSymbol))
      continue;
    if (!block || it->IsAtBeginningOf(tesseract::RIL_BLOCK)) {
      block = &answer.page.blocks.emplace_back();
      line = nullptr;
    }
    if (!line || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
      line = &block->lines.emplace_back();
      int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      if (it->Baseline(tesseract::RIL_TEXTLINE, &x1, &y1, &x2, &y2))
        line->baseline = int16_t(std::clamp((y1 + y2) / 2, 0, 32767));
      word = nullptr;
    }
    if (!word || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
      word = &line->words.emplace_back();
      bool bold = false, italic = false, underlined = false, mono = false, serif = false, smallCaps = false;
      int points = 0, fontId = 0;
      // LSTM models name no fonts; the size then comes from the word's
      // height (a line of text is about as tall as its point size).
      if (it->WordFontAttributes(&bold, &italic, &underlined, &mono, &serif, &smallCaps, &points, &fontId)) {
        word->style = uint16_t((serif ? 1 : 0) | (italic ? 2 : 0) | (bold ? 4 : 0) | (underlined ? 8 : 0));
      }
      if (points <= 0) {
        int l = 0, t = 0, r = 0, b = 0;
        if (it->BoundingBox(tesseract::RIL_TEXTLINE, &l, &t, &r, &b))
          points = (b - t) * 72 / dpi;
      }
      word->pointSize = int16_t(std::clamp(points, 1, 200));
    }
    OcrChar& c = word->chars.emplace_back();
    it->BoundingBox(kSymbol, &c.left, &c.top, &c.right, &c.bottom);
    if (const std::unique_ptr<char[]> text{it->GetUTF8Text(kSymbol)}; text)
      c.text = text.get();
    c.confidence = std::clamp(int(it->Confidence(kSymbol) + 0.5f), 0, 100);
  } while (it->Next(kSymbol));
  return answer;
}

}  // namespace kv
