/*
 * Loads and saves page images, choosing the codec from the leading bytes of the data and not from
 * the file name. Reading pulls the whole file into memory, sniffs its format and hands the bytes
 * to the matching decoder, page counter or type query. Saving writes a temporary file next to the
 * target and renames it over the target only after every page was written, so a failed save leaves
 * the old file in place. Failures are reported through the caller's error list together with an
 * empty or false result.
 */
#include "platform/imaging/image_file.h"

#include "platform/core/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

#include "platform/core/bytes.h"
#include "platform/imaging/codecs.h"
#include "platform/imaging/errors.h"

namespace kv {

namespace {

constexpr const char* kModule = "file";

using FileDescriptor = kv::UniqueFd;

}  // namespace

ImageFileFormat SniffImageFormat(std::span<const uint8_t> data)
{
  if (data.size() >= 4) {
    // Both byte orders are accepted, "II" for little-endian and "MM" for big-endian, each with the
    // number 42 of classic TIFF or 43 of BigTIFF stored in that order.
    if ((data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
        (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43)))
      return ImageFileFormat::Tiff;
    if (LoadU32LE(data.data(), 0) == 0x3ADE68B1u)
      return ImageFileFormat::Dcx;
  }
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M')
    return ImageFileFormat::Bmp;
  // Tested last because these two bytes are a weak signature; asking for 128 bytes also ensures
  // that the full PCX header is present. The version in data[1] plays no part.
  if (data.size() >= 128 && data[0] == 0x0A && data[2] == 1)
    return ImageFileFormat::Pcx;
  return ImageFileFormat::Unknown;
}

// The descriptor stays open and belongs to the caller. Reading by offset with pread starts at byte
// 0 wherever the file position is, and does not move it.
std::optional<std::vector<uint8_t>> ReadWholeFile(int fd, ImagingErrorList& errors)
{
  if (fd < 0) {
    errors.Add(imaging_error::kBadArgument, kModule, "no open file");
    return std::nullopt;
  }
  struct stat info {};
  // Pipes, devices and folders are refused because the buffer is sized from st_size, which is a
  // dependable length only for a regular file.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    errors.Add(imaging_error::kCannotRead, kModule, "not a regular file");
    return std::nullopt;
  }
  if (uint64_t(info.st_size) > kMaxFileBytes) {
    errors.Add(imaging_error::kTooLarge, kModule, "file larger than 512 MB", 0, long(info.st_size));
    return std::nullopt;
  }
  std::vector<uint8_t> data;
  try {
    data.resize(size_t(info.st_size));
  } catch (const std::bad_alloc&) {
    errors.Add(imaging_error::kNoMemory, kModule, "out of memory for the file");
    return std::nullopt;
  }
  size_t done = 0;
  // One pread may return fewer bytes than asked, so the loop goes on from done until the buffer is
  // full; a call interrupted by a signal is simply repeated.
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, off_t(done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      errors.Add(imaging_error::kCannotRead, kModule, std::strerror(errno), 0, long(done));
      return std::nullopt;
    }
    if (n == 0)
      break;  // the file shrank while we read it
    done += size_t(n);
  }
  // Cuts off the unread tail if the file became shorter. Bytes added after fstat are not read, and
  // an empty file succeeds with an empty vector, which later sniffs as Unknown.
  data.resize(done);
  return data;
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path, ImagingErrorList& errors)
{
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    errors.Add(imaging_error::kCannotOpen, kModule, path.string() + ": " + std::strerror(errno));
    return std::nullopt;
  }
  return ReadWholeFile(fd.Get(), errors);
}

std::optional<Image> DecodeImagePage(std::span<const uint8_t> data, int page, ImagingErrorList& errors)
{
  const ImageFileFormat format = SniffImageFormat(data);
  // Page numbers start at 1, and a BMP or PCX has no other page. Unknown is let through so that
  // such data reports kUnknownFormat and not a missing page; TIFF and DCX pass the number on to
  // their decoders.
  if (format != ImageFileFormat::Unknown && format != ImageFileFormat::Tiff &&
      format != ImageFileFormat::Dcx && page != 1) {
    errors.Add(imaging_error::kPageNotFound, kModule, "page " + std::to_string(page), page);
    return std::nullopt;
  }
  switch (format) {
    case ImageFileFormat::Tiff:
      return DecodeTiffPage(data, page, errors);
    case ImageFileFormat::Bmp:
      return DecodeBmp(data, errors);
    case ImageFileFormat::Pcx:
      return DecodePcx(data, errors);
    case ImageFileFormat::Dcx:
      return DecodeDcxPage(data, page, errors);
    case ImageFileFormat::Unknown:
      break;
  }
  errors.Add(imaging_error::kUnknownFormat, kModule, "not a TIFF, BMP, PCX or DCX file");
  return std::nullopt;
}

std::optional<int> CountImagePages(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  switch (SniffImageFormat(data)) {
    case ImageFileFormat::Tiff:
      return CountTiffPages(data, errors);
    case ImageFileFormat::Dcx:
      return CountDcxPages(data, errors);
    case ImageFileFormat::Bmp:
    case ImageFileFormat::Pcx:
      // Answered from the signature alone, so a BMP or PCX with damaged pixels still counts as one
      // page.
      return 1;
    case ImageFileFormat::Unknown:
      break;
  }
  errors.Add(imaging_error::kUnknownFormat, kModule, "not a TIFF, BMP, PCX or DCX file");
  return std::nullopt;
}

std::optional<ImageFileType> GetImageFileType(std::span<const uint8_t> data, ImagingErrorList& errors)
{
  ImageFileType type;
  type.format = SniffImageFormat(data);
  switch (type.format) {
    case ImageFileFormat::Tiff: {
      type.formatCode = kFormatCodeTiff;
      // Only TIFF needs a look beyond the signature. If its compression cannot be read the whole
      // query fails, while the other formats leave type.compression at its default.
      const auto compression = TiffCompressionCode(data, errors);
      if (!compression)
        return std::nullopt;
      type.compression = *compression;
      return type;
    }
    case ImageFileFormat::Bmp:
      type.formatCode = kFormatCodeBmp;
      return type;
    case ImageFileFormat::Pcx:
      type.formatCode = kFormatCodePcx;
      return type;
    case ImageFileFormat::Dcx:
      type.formatCode = kFormatCodeDcx;
      return type;
    case ImageFileFormat::Unknown:
      break;
  }
  errors.Add(imaging_error::kUnknownFormat, kModule, "not a TIFF, BMP, PCX or DCX file");
  return std::nullopt;
}

std::optional<Image> LoadImagePage(const std::filesystem::path& path, int page, ImagingErrorList& errors)
{
  // The file is read again on each call; to go through many pages, read it once and call
  // DecodeImagePage on the same bytes.
  const auto data = ReadWholeFile(path, errors);
  if (!data)
    return std::nullopt;
  return DecodeImagePage(*data, page, errors);
}

std::optional<int> CountImagePages(const std::filesystem::path& path, ImagingErrorList& errors)
{
  const auto data = ReadWholeFile(path, errors);
  if (!data)
    return std::nullopt;
  return CountImagePages(*data, errors);
}

namespace {

// A new empty file with a fresh name in the target's own folder, so the
// final rename stays on one file system and is atomic.
std::optional<std::filesystem::path> CreateTempBeside(const std::filesystem::path& path, ImagingErrorList& errors)
{
  // A bare file name has no parent, so the current folder is used.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 20 bits, which fit five hex digits: 0x2A gives KVT0002A.tmp.
    std::snprintf(name, sizeof name, "KVT%05X.tmp", unsigned(random() & 0xFFFFF));
    const std::filesystem::path candidate = folder / name;
    // O_EXCL makes the call fail when the name is taken, so an existing file is never opened or
    // overwritten here.
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only the name is handed on, since the writers open the file again by path.
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // A taken name is worth another try; other errors, such as a folder without write permission,
    // would not go away with a new name.
    if (errno != EEXIST)
      break;
  }
  errors.Add(imaging_error::kCannotWrite, kModule,
             folder.string() + ": cannot create a temporary file: " + std::strerror(errno));
  return std::nullopt;
}

// Puts the written temporary file in place of path (keeping the permissions
// of the file it replaces), or removes it when the writing failed.
bool ReplaceWithTemp(const std::filesystem::path& temp, const std::filesystem::path& path, bool ok,
                     ImagingErrorList& errors)
{
  if (ok) {
    struct stat old {};
    // Must come before the rename, after which path names the new file and the old permissions are
    // gone. The mask drops the file type bits; with no old file the temporary keeps the mode it
    // was created with.
    if (::stat(path.c_str(), &old) == 0)
      ::chmod(temp.c_str(), old.st_mode & 07777);
    std::error_code error;
    std::filesystem::rename(temp, path, error);
    if (error) {
      errors.Add(imaging_error::kCannotWrite, kModule, path.string() + ": " + error.message());
      ok = false;
    }
  }
  // Reached after a failed write as well as a failed rename. A removal error is ignored because
  // the actual cause is already in the list.
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return ok;
}

bool WriteAll(const std::filesystem::path& path, std::span<const uint8_t> data, ImagingErrorList& errors)
{
  // There is no O_CREAT, so the file must exist already; CreateTempBeside has made it.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  bool ok = fd.Get() >= 0;
  for (size_t done = 0; ok && done < data.size();) {
    const ssize_t written = ::write(fd.Get(), data.data() + done, data.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    // A short write is progress and the loop continues with the rest; a write of 0 bytes counts as
    // failure, which also keeps the loop from spinning.
    ok = written > 0;
    if (ok)
      done += size_t(written);
  }
  // The bytes are flushed before the caller renames the file, so the new name is not put in place
  // ahead of its contents.
  if (ok)
    ok = ::fsync(fd.Get()) == 0;
  if (!ok)
    errors.Add(imaging_error::kCannotWrite, kModule, path.string() + ": " + std::strerror(errno));
  return ok;
}

}  // namespace

bool SaveTiffPagesSafely(std::span<const Image* const> pages, const std::filesystem::path& path,
                         TiffCompression compression, ImagingErrorList& errors)
{
  if (pages.empty()) {
    errors.Add(imaging_error::kNoImage, kModule, "no pages to save");
    return false;
  }
  const auto temp = CreateTempBeside(path, errors);
  if (!temp)
    return false;
  bool ok = true;
  // The first page is written with append false and the later ones are added to the same temporary
  // file. A null or failing page ends the loop, and errors count pages from 1, so index 2 is
  // reported as page 3.
  for (size_t i = 0; i < pages.size() && ok; ++i) {
    if (!pages[i]) {
      errors.Add(imaging_error::kNoImage, kModule, "page without an image", int(i + 1));
      ok = false;
    } else {
      ok = SaveTiffPage(*pages[i], *temp, compression, /*append=*/i > 0, errors);
    }
  }
  return ReplaceWithTemp(*temp, path, ok, errors);
}

bool SaveImagePagesSafely(std::span<const Image* const> pages, const std::filesystem::path& path,
                          ImageFileFormat format, ImagingErrorList& errors)
{
  // Null pages are ruled out before any encoding, because the encoders below receive the pages
  // without a further check.
  if (pages.empty() || std::find(pages.begin(), pages.end(), nullptr) != pages.end()) {
    errors.Add(imaging_error::kNoImage, kModule, "no pages to save");
    return false;
  }
  std::optional<std::vector<uint8_t>> data;
  if (format == ImageFileFormat::Dcx) {
    data = EncodeDcx(pages, errors);
  } else if (format == ImageFileFormat::Bmp || format == ImageFileFormat::Pcx) {
    if (pages.size() != 1) {
      errors.Add(imaging_error::kBadArgument, kModule, "a BMP or PCX file holds one page", 0, long(pages.size()));
      return false;
    }
    data = format == ImageFileFormat::Bmp ? EncodeBmp(*pages[0], errors) : EncodePcx(*pages[0], errors);
  } else {
    errors.Add(imaging_error::kBadArgument, kModule, "no writer for this file format");
    return false;
  }
  // The whole file is encoded in memory first, so a page that cannot be encoded fails before
  // anything is created on disk.
  if (!data)
    return false;
  const auto temp = CreateTempBeside(path, errors);
  if (!temp)
    return false;
  // WriteAll runs first, as an argument, and its result is passed on even when false, so that
  // ReplaceWithTemp removes the partial file.
  return ReplaceWithTemp(*temp, path, WriteAll(*temp, *data, errors), errors);
}

}  // namespace kv
