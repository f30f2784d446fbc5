// The text-recognition engine on Tesseract (LSTM models). The engine is
// initialised once per language and reused; a missing language data file
// makes Prepare answer kOcrTablesMissing.
#pragma once

#include <memory>
#include <string>

#include "platform/ocr/ocr_engine.h"

namespace tesseract {
class TessBaseAPI;
}

namespace kv {

class TesseractEngine : public OcrEngine {
 public:
  /// dataPath: the folder holding the .traineddata files; empty for
  /// Tesseract's own default (TESSDATA_PREFIX or its installed folder).
  explicit TesseractEngine(std::string dataPath = {});
  ~TesseractEngine() override;

  int Prepare(int language) override;
  Answer Read(const OcrPageImage& page, const OcrRegion& region) override;

 private:
  std::string m_dataPath;
  std::string m_language;  // the language the API holds; empty when none
  std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

}  // namespace kv
