// An OCR engine for tests: answers a fixed page result (or an error) and
// builds results word by word.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/ocr/ocr_engine.h"

namespace ocrtest {

class ScriptedEngine : public kv::OcrEngine {
 public:
  explicit ScriptedEngine(kv::OcrPageResult page = {}, int prepareError = 0)
      : m_page(std::move(page)), m_prepareError(prepareError)
  {
  }
  int Prepare(int) override { return m_prepareError; }
  Answer Read(const kv::OcrPageImage&, const kv::OcrRegion&) override
  {
    // A read reports its progress as an engine does while it works.
    for (int percent : m_steps) {
      ++m_stepsTold;
      if (!ReportProgress(percent))
        return {kv::kOcrCancelled, {}};
    }
    return {0, m_page};
  }
  /// The percentages each read reports before it answers.
  void SetSteps(std::vector<int> steps) { m_steps = std::move(steps); }
  int StepsTold() const { return m_stepsTold; }

 private:
  kv::OcrPageResult m_page;
  int m_prepareError;
  std::vector<int> m_steps;
  int m_stepsTold = 0;
};

// A word of evenly wide characters, all read with the given confidence.
inline kv::OcrWordResult Word(const std::string& text, int left, int top, int charWidth = 10, int height = 20,
                              int confidence = 90, int16_t points = 12)
{
  kv::OcrWordResult word;
  word.pointSize = points;
  for (size_t i = 0; i < text.size(); ++i) {
    const int x = left + int(i) * charWidth;
    word.chars.push_back({std::string(1, text[i]), x, top, x + charWidth, top + height, confidence});
  }
  return word;
}

inline kv::OcrLineResult Line(std::vector<kv::OcrWordResult> words, int16_t baseline = 0)
{
  kv::OcrLineResult line;
  line.baseline = baseline;
  line.words = std::move(words);
  return line;
}

}  // namespace ocrtest
