// The format readers behind image_file.h; each works on file data in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/image.h"

namespace kv {

class ImagingErrorList;
class TiffFile;

std::optional<Image> DecodeTiffPage(std::span<const uint8_t> data, int page, ImagingErrorList& errors);
std::optional<int> CountTiffPages(std::span<const uint8_t> data, ImagingErrorList& errors);
/// Compression code (kCompression*) of the first page.
std::optional<int> TiffCompressionCode(std::span<const uint8_t> data, ImagingErrorList& errors);

std::optional<Image> DecodeBmp(std::span<const uint8_t> data, ImagingErrorList& errors);
std::optional<Image> DecodePcx(std::span<const uint8_t> data, ImagingErrorList& errors);
std::optional<int> CountDcxPages(std::span<const uint8_t> data, ImagingErrorList& errors);
std::optional<Image> DecodeDcxPage(std::span<const uint8_t> data, int page, ImagingErrorList& errors);

/// Writers for one-bit pages: a bottom-up BMP with the palette {black,
/// white}, a run-length PCX (version 5), and a DCX holding the pages as PCX.
std::optional<std::vector<uint8_t>> EncodeBmp(const Image& image, ImagingErrorList& errors);
std::optional<std::vector<uint8_t>> EncodePcx(const Image& image, ImagingErrorList& errors);
std::optional<std::vector<uint8_t>> EncodeDcx(std::span<const Image* const> pages, ImagingErrorList& errors);

}  // namespace kv
