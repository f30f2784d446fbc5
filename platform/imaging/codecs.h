// The format readers behind image_file.h; each works on file data in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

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

}  // namespace kv
