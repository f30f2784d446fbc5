// The one wrapper around libtiff: an owned handle with its own error capture
// (per handle, never the process-wide handlers), a memory cap, and typed
// tag getters in place of the varargs TIFFGetField. Nothing outside
// tiff_file.cpp and tiff_codec.cpp sees a libtiff type.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kv {

class TiffFile {
 public:
  /// libtiff refuses any single allocation above this while reading.
  static constexpr tmsize_t kMaxSingleAlloc = tmsize_t(256) << 20;

  /// Opens TIFF data held in memory for reading (data must outlive the
  /// handle). Null when libtiff rejects the header; *error then says why.
  static std::unique_ptr<TiffFile> OpenMemory(std::span<const uint8_t> data, std::string* error);
  /// Opens a file for writing ("w") or appending pages ("a").
  static std::unique_ptr<TiffFile> OpenWrite(const std::filesystem::path& path, bool append,
                                             std::string* error);

  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* Handle() const { return m_tiff.get(); }

  /// True once libtiff reported an error on this handle; the text of the
  /// first one is kept.
  bool HadError() const { return m_hadError; }
  const std::string& FirstError() const { return m_firstError; }
  void ClearError()
  {
    m_hadError = false;
    m_firstError.clear();
  }

  std::optional<uint16_t> GetU16(uint32_t tag) const;
  std::optional<uint32_t> GetU32(uint32_t tag) const;
  std::optional<float> GetFloat(uint32_t tag) const;
  uint16_t GetU16Or(uint32_t tag, uint16_t fallback) const;
  uint32_t GetU32Or(uint32_t tag, uint32_t fallback) const;
  /// The three colour map channels (1 << bitsPerSample entries each).
  bool GetColorMap(const uint16_t** red, const uint16_t** green, const uint16_t** blue) const;

  /// Closes the file, flushing what was written; false when that failed.
  bool Close();

 private:
  TiffFile() = default;
  static int OnError(TIFF*, void* user, const char* module, const char* format, va_list args);
  static int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list args);
  bool MakeOptions();

  struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
  };
  struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
  };
  struct MemorySource {
    std::span<const uint8_t> data;
    uint64_t position = 0;
  };

  std::unique_ptr<TIFFOpenOptions, OptionsFree> m_options;
  std::unique_ptr<TIFF, Closer> m_tiff;
  MemorySource m_source;
  bool m_hadError = false;
  std::string m_firstError;
};

}  // namespace kv
