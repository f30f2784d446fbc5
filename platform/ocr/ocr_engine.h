// The text recogniser's view of a page and of what it read. An engine reads
// one-bit page rows and answers blocks of lines of words of characters in
// page pixels; the program's word list is built from that answer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv {

/// A one-bit page: rows top first, the most significant bit the leftmost
/// pixel, a 0 bit black (as recognition keeps its pages).
struct OcrPageImage {
  const uint8_t* rows = nullptr;
  int width = 0;        // pixels
  int height = 0;       // rows
  int bytesPerRow = 0;  // at least (width + 7) / 8
  int dpi = 300;
};

/// A rectangle of page pixels; an empty one means the whole page.
struct OcrRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool IsEmpty() const { return right <= left || bottom <= top; }
};

struct OcrChar {
  std::string text;  // UTF-8, usually one character; empty when none was read
  int left = 0, top = 0, right = 0, bottom = 0;
  int confidence = 0;  // 0 to 100
};

struct OcrWordResult {
  uint16_t style = 0;     // 1 serif, 2 italic, 4 bold, 8 underline
  int16_t pointSize = 0;  // font size in points
  std::vector<OcrChar> chars;
};

struct OcrLineResult {
  int16_t baseline = 0;  // page y of the line's baseline
  std::vector<OcrWordResult> words;
};

struct OcrBlockResult {
  std::vector<OcrLineResult> lines;
};

struct OcrPageResult {
  std::vector<OcrBlockResult> blocks;
};

/// The error codes the recogniser reports: its tables (language data) are
/// missing, or a recognition failed for another reason.
inline constexpr int kOcrTablesMissing = 1002;
inline constexpr int kOcrUndefinedError = -1;
/// A read stopped because its progress answer said so.
inline constexpr int kOcrCancelled = -2;

/// A text-recognition engine.
class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  /// Prepares the engine for a language (an index 0 to 8 of the engine's
  /// language table, -1 for the engine's default); the error code on
  /// failure, 0 when ready.
  virtual int Prepare(int language) = 0;
  /// Reads the region of the page; the error code on failure.
  struct Answer {
    int error = 0;
    OcrPageResult page;
  };
  virtual Answer Read(const OcrPageImage& page, const OcrRegion& region) = 0;

  /// Told the percentage (0 to 100) of a read while it runs; answering
  /// false stops the read, which then answers kOcrCancelled and no words.
  using Progress = std::function<bool(int percent)>;
  void SetProgress(Progress progress) { m_progress = std::move(progress); }

 protected:
  /// False when the read is to stop.
  bool ReportProgress(int percent) const { return !m_progress || m_progress(percent); }

 private:
  Progress m_progress;
};

/// The language data code of an index 0 to 8 ("eng" for any other).
const char* OcrLanguageCode(int language);
/// The English name of that language ("English" for any other index).
const char* OcrLanguageName(int language);

}  // namespace kv
