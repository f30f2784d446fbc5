#include "platform/imaging/tiff_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kv {

int TiffFile::OnError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
  auto* self = static_cast<TiffFile*>(user);
  if (!self->m_hadError) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    self->m_firstError = (module ? std::string(module) + ": " : std::string()) + text;
  }
  self->m_hadError = true;
  return 1;
}

int TiffFile::OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
  return 1;  // warnings (unknown tags and the like) are not errors
}

bool TiffFile::MakeOptions()
{
  m_options.reset(TIFFOpenOptionsAlloc());
  if (!m_options)
    return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(m_options.get(), kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(m_options.get(), &TiffFile::OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(m_options.get(), &TiffFile::OnWarning, this);
  return true;
}

std::unique_ptr<TiffFile> TiffFile::OpenMemory(std::span<const uint8_t> data, std::string* error)
{
  std::unique_ptr<TiffFile> file(new TiffFile);
  if (!file->MakeOptions()) {
    if (error)
      *error = "out of memory";
    return nullptr;
  }
  file->m_source.data = data;
  auto read = [](thandle_t h, void* buffer, tmsize_t size) -> tmsize_t {
    auto* source = static_cast<MemorySource*>(h);
    if (size <= 0 || source->position >= source->data.size())
      return 0;
    const uint64_t left = source->data.size() - source->position;
    const uint64_t n = std::min<uint64_t>(left, uint64_t(size));
    std::memcpy(buffer, source->data.data() + source->position, size_t(n));
    source->position += n;
    return tmsize_t(n);
  };
  auto write = [](thandle_t, void*, tmsize_t) -> tmsize_t { return -1; };
  auto seek = [](thandle_t h, toff_t offset, int whence) -> toff_t {
    auto* source = static_cast<MemorySource*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
      base = source->position;
    else if (whence == SEEK_END)
      base = source->data.size();
    const uint64_t target = base + offset;
    if (target < base)
      return toff_t(-1);
    source->position = target;  // reads past the end return 0 bytes
    return target;
  };
  auto close = [](thandle_t) -> int { return 0; };
  auto size = [](thandle_t h) -> toff_t { return static_cast<MemorySource*>(h)->data.size(); };
  auto map = [](thandle_t, void**, toff_t*) -> int { return 0; };
  auto unmap = [](thandle_t, void*, toff_t) {};
  // 'm': read through the callbacks, never a mapping.
  file->m_tiff.reset(TIFFClientOpenExt("memory", "rm", &file->m_source, read, write, seek, close, size, map,
                                       unmap, file->m_options.get()));
  if (!file->m_tiff) {
    if (error)
      *error = file->m_firstError.empty() ? "not a readable TIFF file" : file->m_firstError;
    return nullptr;
  }
  return file;
}

std::unique_ptr<TiffFile> TiffFile::OpenWrite(const std::filesystem::path& path, bool append,
                                              std::string* error)
{
  std::unique_ptr<TiffFile> file(new TiffFile);
  if (!file->MakeOptions()) {
    if (error)
      *error = "out of memory";
    return nullptr;
  }
  file->m_tiff.reset(TIFFOpenExt(path.c_str(), append ? "a" : "w", file->m_options.get()));
  if (!file->m_tiff) {
    if (error)
      *error = file->m_firstError.empty() ? "cannot open for writing" : file->m_firstError;
    return nullptr;
  }
  return file;
}

TiffFile::~TiffFile() = default;

bool TiffFile::Close()
{
  if (!m_tiff)
    return !m_hadError;
  const int flushed = TIFFFlush(m_tiff.get());
  m_tiff.reset();
  return flushed == 1 && !m_hadError;
}

std::optional<uint16_t> TiffFile::GetU16(uint32_t tag) const
{
  uint16_t value = 0;
  if (TIFFGetField(m_tiff.get(), tag, &value) != 1)
    return std::nullopt;
  return value;
}

std::optional<uint32_t> TiffFile::GetU32(uint32_t tag) const
{
  uint32_t value = 0;
  if (TIFFGetField(m_tiff.get(), tag, &value) != 1)
    return std::nullopt;
  return value;
}

std::optional<float> TiffFile::GetFloat(uint32_t tag) const
{
  float value = 0;
  if (TIFFGetField(m_tiff.get(), tag, &value) != 1)
    return std::nullopt;
  return value;
}

uint16_t TiffFile::GetU16Or(uint32_t tag, uint16_t fallback) const
{
  uint16_t value = 0;
  return TIFFGetFieldDefaulted(m_tiff.get(), tag, &value) == 1 ? value : fallback;
}

uint32_t TiffFile::GetU32Or(uint32_t tag, uint32_t fallback) const
{
  uint32_t value = 0;
  return TIFFGetFieldDefaulted(m_tiff.get(), tag, &value) == 1 ? value : fallback;
}

bool TiffFile::GetColorMap(const uint16_t** red, const uint16_t** green, const uint16_t** blue) const
{
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (TIFFGetField(m_tiff.get(), TIFFTAG_COLORMAP, &r, &g, &b) != 1 || !r || !g || !b)
    return false;
  *red = r;
  *green = g;
  *blue = b;
  return true;
}

}  // namespace kv
