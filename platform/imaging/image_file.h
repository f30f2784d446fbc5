// Reading and writing image files: TIFF (through libtiff: uncompressed,
// CCITT G3/G4, LZW, PackBits, Deflate and the rest libtiff decodes), BMP,
// PCX and DCX (our own bounded readers and one-bit writers). Pages are
// counted from 1.
//
// Every file is outside input: it is read whole into memory (at most
// kMaxFileBytes), every count and offset is checked, and a damaged file gives
// an error entry and no image - never a partly filled one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "platform/imaging/image.h"

namespace kv {

class ImagingErrorList;

enum class ImageFileFormat { Unknown, Tiff, Bmp, Pcx, Dcx };

/// Library format codes as the file-type query reports them.
constexpr int kFormatCodeTiff = 40;
constexpr int kFormatCodeBmp = 1;
constexpr int kFormatCodePcx = 2;
constexpr int kFormatCodeDcx = 3;
/// Compression codes of the file-type query.
constexpr int kCompressionNone = 0;
constexpr int kCompressionGroup3 = 3;
constexpr int kCompressionGroup4 = 4;
constexpr int kCompressionOther = 9;

constexpr size_t kMaxFileBytes = size_t(512) << 20;

struct ImageFileType {
  ImageFileFormat format = ImageFileFormat::Unknown;
  int formatCode = 0;   ///< kFormatCode*
  int compression = 0;  ///< kCompression* of the first page
};

ImageFileFormat SniffImageFormat(std::span<const uint8_t> data);

/// Reads a whole file (regular files only, at most kMaxFileBytes).
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path,
                                                  ImagingErrorList& errors);
/// Reads what is left of an open file descriptor from its start.
std::optional<std::vector<uint8_t>> ReadWholeFile(int fd, ImagingErrorList& errors);

/// Page `page` (from 1) of the image file held in data.
std::optional<Image> DecodeImagePage(std::span<const uint8_t> data, int page, ImagingErrorList& errors);
std::optional<int> CountImagePages(std::span<const uint8_t> data, ImagingErrorList& errors);
std::optional<ImageFileType> GetImageFileType(std::span<const uint8_t> data, ImagingErrorList& errors);

std::optional<Image> LoadImagePage(const std::filesystem::path& path, int page, ImagingErrorList& errors);
std::optional<int> CountImagePages(const std::filesystem::path& path, ImagingErrorList& errors);

enum class TiffCompression { None, Group4 };

/// Writes image as one page of a TIFF file: a new file, or (append) a page
/// added after the pages already in it. Group 4 needs a one-bit image.
/// One-bit pages are stored min-is-white. This writes in place; use
/// SaveTiffPagesSafely to replace a file.
bool SaveTiffPage(const Image& image, const std::filesystem::path& path, TiffCompression compression,
                  bool append, ImagingErrorList& errors);

/// Writes the pages into a new file beside path and renames it over path
/// only when every page was written; on failure path is untouched and the
/// temporary file removed.
bool SaveTiffPagesSafely(std::span<const Image* const> pages, const std::filesystem::path& path,
                         TiffCompression compression, ImagingErrorList& errors);

/// The same for the other formats: one page as BMP or PCX, or up to 1023
/// as DCX. These writers take one-bit pages only.
bool SaveImagePagesSafely(std::span<const Image* const> pages, const std::filesystem::path& path,
                          ImageFileFormat format, ImagingErrorList& errors);

}  // namespace kv
