/*
 * Wraps a single page image and forwards loading, saving, drawing and geometry work to the kv
 * imaging library. Member operations first set m_nLastError to -1 and check their inputs, then run
 * a lambda through Call. RunLibrary gives that lambda a fresh error list, moves the entries to the
 * library-wide list and returns their number. CheckGearError then turns the newest entries into a
 * report for the installed sink or a message box. GearSavePages and GearGetPageCount take the same
 * route without an object to keep the result in.
 */
#include "imaging/gear_image.h"

#include "platform/core/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/operations.h"

namespace {

constexpr uint32_t kErrorPrefixString = 24636;
constexpr uint32_t kUndefinedErrorString = 24637;

// The sink lives in a function-local static, so it is built on first use. An empty function means
// that CheckGearError shows a message box instead.
GearErrorSink& ErrorSink()
{
  static GearErrorSink sink;
  return sink;
}

uint32_t ColorRefToRgb(uint32_t colorref)
{
  // Swaps the outer bytes and keeps green in place, dropping the top byte: 0x00112233 (blue 11,
  // green 22, red 33) becomes 0x332211.
  return (colorref & 0xFF) << 16 | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Runs a library operation that reports into a fresh list, moves its errors
// to the library-wide list and returns how many there were.
template <typename Operation>
int RunLibrary(Operation operation)
{
  kv::ImagingErrorList errors;
  operation(errors);
  // The count has to be taken before the list is moved away in the next step.
  const int count = errors.Count();
  kv::ImagingState().errors.Append(std::move(errors));
  return count;
}

using FileDescriptor = kv::UniqueFd;

}  // namespace

GearRect* GearExtentToRect(GearRect* out, const GearExtent* in)
{
  // The right and bottom edges belong to the rectangle: {10, 20, 100, 50} becomes {10, 20, 109,
  // 69}. GearRect::Width() is right - left and gives 99 for it, so use GearRectToExtent to get the
  // 100 back.
  if (out && in)
    *out = {in->x, in->y, in->x + in->width - 1, in->y + in->height - 1};
  return out;
}

GearExtent* GearRectToExtent(GearExtent* out, const GearRect* in)
{
  if (out && in)
    *out = {in->left, in->top, in->right - in->left + 1, in->bottom - in->top + 1};
  return out;
}

std::string FormatGearErrorReport(const kv::ImagingErrorList& errors, int count)
{
  std::string report;
  // Picks the last count entries: with 5 on the list and a count of 2, first is 3 and entries 3
  // and 4 are printed as [0] and [1]. A count larger than the list starts at entry 0.
  const int first = std::max(0, errors.Count() - count);
  for (int i = 0; first + i < errors.Count() && i < count; ++i) {
    const kv::ImagingErrorEntry& entry = errors.Entry(first + i);
    std::string text;
    if (kv::IsKnownImagingError(entry.code))
      text = std::string(kv::LoadString(kErrorPrefixString)) + std::string(kv::ImagingErrorText(entry.code));
    else
      text = std::string(kv::LoadString(kUndefinedErrorString));
    if (!entry.detail.empty())
      text += ": " + entry.detail;
    // The fixed buffer takes just the head line, which snprintf cuts if the module name is too
    // long. The error text and detail are appended as strings and have no such limit.
    char head[256];
    std::snprintf(head, sizeof head, "[%d] %s (%d) Code=%d (%ld, %ld)\r\n", i, entry.module.c_str(),
                  entry.line, entry.code, entry.value1, entry.value2);
    report += head;
    report += text;
    report += "\r\n\r\n";
  }
  return report;
}

// Passing an empty function brings back the message box. The returned sink lets a caller restore
// the previous one later.
GearErrorSink InstallGearErrorSink(GearErrorSink sink)
{
  return std::exchange(ErrorSink(), std::move(sink));
}

int CheckGearError(int result, int /*site*/)
{
  if (result == 0)
    return 0;
  kv::ImagingErrorList& errors = kv::ImagingState().errors;
  // The newest entries are the ones this result counts: an ignorable entry
  // left on the list by an earlier call must not hide a new error.
  if (result == 1 && !errors.Empty()) {
    const int code = errors.Entry(errors.Count() - 1).code;
    if (code == kv::imaging_error::kInterrupted || code == kv::imaging_error::kScanCancelled)
      return 0;
  }
  // A negative result carries no count, so the whole list is reported. The list may also hold
  // older entries, for instance from Merge, which does not report its own; a positive result
  // leaves those out of the text, but the Clear below removes them too.
  const std::string report = FormatGearErrorReport(errors, result > 0 ? result : errors.Count());
  if (ErrorSink())
    ErrorSink()(report);
  else
    kv::ShowMessage(report, "Error Report", kv::MessageIcon::Error);
  errors.Clear();
  return 1;
}

CGearImage::CGearImage() : m_nLastError(0) {}

CGearImage::~CGearImage()
{
  if (IsValid())
    Release();
}

void CGearImage::Attach(kv::Image image)
{
  m_hImage = std::make_unique<kv::Image>(std::move(image));
}

// Stores and returns the error count, not CheckGearError's answer. A cancelled scan therefore
// shows no report but still gives the caller 1. With report false the entries stay on the
// library-wide list.
template <typename Operation>
int CGearImage::Call(Operation operation, bool report)
{
  m_nLastError = RunLibrary(operation);
  if (report)
    CheckGearError(m_nLastError, 0);
  return m_nLastError;
}

int CGearImage::Release()
{
  m_nLastError = 0;
  m_hImage.reset();
  return m_nLastError;
}

int CGearImage::CopyFrom(const CGearImage& src)
{
  m_nLastError = -1;
  if (!src.IsValid())
    return -1;
  // Copying an image onto itself succeeds without allocating a second one.
  if (&src == this)
    return m_nLastError = 0;
  return Call([&](kv::ImagingErrorList& errors) {
    try {
      // The copy is finished before m_hImage is replaced, so running out of memory leaves the old
      // image in place and counts as one error.
      m_hImage = std::make_unique<kv::Image>(*src.m_hImage);
    } catch (const std::bad_alloc&) {
      errors.Add(kv::imaging_error::kNoMemory, "image", "out of memory for the copy");
    }
  });
}

int CGearImage::LoadFile(const char* path, int page)
{
  m_nLastError = -1;
  if (!path)
    return -1;
  // A file that cannot be opened gives -1 without an Error Report, as no library call has been
  // made. O_CLOEXEC keeps the descriptor out of programs started by exec while the load runs.
  FileDescriptor fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0)
    return -1;
  return CreateFromFileHandle(fd.Get(), page, 0, 0);
}

int CGearImage::CreateFromFileHandle(int file, int page, int /*a*/, int /*b*/)
{
  m_nLastError = -1;
  if (file < 0)
    return -1;
  // The old image goes whatever happens: a failed load leaves no image, and
  // a successful one is never half-loaded.
  m_hImage.reset();
  return Call([&](kv::ImagingErrorList& errors) {
    const auto data = kv::ReadWholeFile(file, errors);
    // The reader has already put its reason into errors, so returning is enough for Call to count
    // and report it.
    if (!data)
      return;
    auto image = kv::DecodeImagePage(*data, page, errors);
    if (image)
      Attach(std::move(*image));
  });
}

int CGearImage::Save(const char* path, int format, bool append)
{
  m_nLastError = -1;
  if (!IsValid() || !path)
    return -1;
  return Call([&](kv::ImagingErrorList& errors) {
    kv::TiffCompression compression;
    if (format == kGearSaveTiff) {
      compression = kv::TiffCompression::None;
    } else if (format == kGearSaveTiffGroup4) {
      compression = kv::TiffCompression::Group4;
    } else {
      // A bad format is added as a library error, so the caller gets 1 and a report, unlike the
      // silent -1 for a missing image or path.
      errors.Add(kv::imaging_error::kBadArgument, "file", "unknown save format", 0, format);
      return;
    }
    // Append only to a file that is a TIFF already; anything else is
    // replaced by a new file.
    bool appendToFile = false;
    struct stat info {};
    if (append && ::stat(path, &info) == 0 && info.st_size > 0) {
      // This read only decides between appending and replacing. Its errors go to a separate list,
      // so that a failed look at the old file does not count against the save.
      kv::ImagingErrorList ignored;
      if (const auto data = kv::ReadWholeFile(path, ignored))
        appendToFile = kv::SniffImageFormat(*data) == kv::ImageFileFormat::Tiff;
    }
    const kv::Image* page = m_hImage.get();
    if (appendToFile)
      kv::SaveTiffPage(*m_hImage, path, compression, true, errors);
    else
      kv::SaveTiffPagesSafely(std::span<const kv::Image* const>(&page, 1), path, compression, errors);
  });
}

int GearSavePages(std::span<CGearImage* const> pages, const char* path, int format)
{
  if (pages.empty() || !path)
    return -1;
  std::vector<const kv::Image*> images;
  bool allOneBit = true;
  for (const CGearImage* page : pages) {
    // The pages are checked while the pointers are gathered, before anything is written: one null
    // or empty page gives -1 and leaves the file at path alone.
    if (!page || !page->IsValid())
      return -1;
    images.push_back(page->GetImage());
    allOneBit &= page->GetImage()->BitCount() == 1;
  }
  const int result = RunLibrary([&](kv::ImagingErrorList& errors) {
    if (format == kGearSaveBmp || format == kGearSavePcx || format == kGearSaveDcx) {
      const auto fileFormat = format == kGearSaveBmp   ? kv::ImageFileFormat::Bmp
                              : format == kGearSavePcx ? kv::ImageFileFormat::Pcx
                                                       : kv::ImageFileFormat::Dcx;
      kv::SaveImagePagesSafely(images, path, fileFormat, errors);
      return;
    }
    if (format != kGearSaveTiff && format != kGearSaveTiffGroup4) {
      errors.Add(kv::imaging_error::kBadArgument, "file", "unknown save format", 0, format);
      return;
    }
    // Group 4 holds one-bit pages only.
    const auto compression = format == kGearSaveTiffGroup4 && allOneBit ? kv::TiffCompression::Group4
                                                                         : kv::TiffCompression::None;
    kv::SaveTiffPagesSafely(images, path, compression, errors);
  });
  CheckGearError(result, 0);
  return result;
}

int CGearImage::GetDimensions(int32_t* width, int32_t* height, int32_t* bitsPerPixel)
{
  m_nLastError = -1;
  if (!IsValid() || !width || !height)
    return -1;
  *width = m_hImage->Width();
  *height = m_hImage->Height();
  // The depth is optional, while width and height are required. No library operation runs here, so
  // failure gives -1 without a report.
  if (bitsPerPixel)
    *bitsPerPixel = m_hImage->BitCount();
  m_nLastError = 0;
  return m_nLastError;
}

int CGearImage::GetBitDepth(GearSize* size)
{
  int32_t width = 0, height = 0, bits = 0;
  // Failure returns 0 and leaves size untouched; m_nLastError is then -1.
  if (GetDimensions(&width, &height, &bits) != 0)
    return 0;
  if (size)
    *size = {width, height};
  return bits;
}

kv::DibView CGearImage::GetDIB() const
{
  return IsValid() ? m_hImage->Dib() : kv::DibView{};
}

const uint8_t* CGearImage::GetBits() const
{
  return IsValid() ? m_hImage->Bits() : nullptr;
}

int CGearImage::RunsToDIB()
{
  return 0;
}
int CGearImage::DIBToRuns()
{
  return 0;
}

int CGearImage::CreateBlank(int32_t width, int32_t height, int32_t bitsPerPixel)
{
  m_nLastError = -1;
  // The old image is freed before the new one is created, so a failed creation leaves the object
  // empty.
  Release();
  return Call([&](kv::ImagingErrorList& errors) {
    auto image = kv::Image::Create(width, height, bitsPerPixel, errors);
    if (image)
      Attach(std::move(*image));
  });
}

int CGearImage::FillColor(int /*a*/, uint32_t colorref)
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  return Call([&](kv::ImagingErrorList& errors) { kv::Fill(*m_hImage, ColorRefToRgb(colorref), errors); });
}

int CGearImage::Merge(const CGearImage& src, int32_t x, int32_t y, int mode)
{
  m_nLastError = -1;
  if (!IsValid() || !src.IsValid())
    return -1;
  return Call(
      [&](kv::ImagingErrorList& errors) {
        // The mode is checked inside the operation so that an unknown one is recorded as a library
        // error and gives 1, while a missing image gives -1.
        if (mode != kGearMergeOpaque && mode != kGearMergeTransparent) {
          errors.Add(kv::imaging_error::kBadArgument, "image", "unknown merge mode", 0, mode);
          return;
        }
        kv::Merge(*m_hImage, *src.m_hImage, x, y,
                  mode == kGearMergeOpaque ? kv::MergeMode::Opaque : kv::MergeMode::Transparent, errors);
      },
      /*report=*/false);
}

int CGearImage::Invert()
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  return Call([&](kv::ImagingErrorList& errors) { kv::Invert(*m_hImage, errors); });
}

int CGearImage::ReduceToOneBit(int threshold)
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  return Call([&](kv::ImagingErrorList& errors) { kv::ReduceToOneBit(*m_hImage, threshold, errors); });
}

int CGearImage::RotateByAngle(double degrees, int mode)
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  return Call([&](kv::ImagingErrorList& errors) {
    // Any mode other than 1 keeps the size.
    kv::RotateByAngle(*m_hImage, degrees, mode == 1 ? kv::RotateMode::Enlarge : kv::RotateMode::KeepSize,
                      errors);
  });
}

int CGearImage::RotateQuarterTurns(int turns)
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  return Call([&](kv::ImagingErrorList& errors) { kv::RotateQuarterTurns(*m_hImage, turns, errors); });
}

int CGearImage::Crop(const GearRect& rect)
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  return Call([&](kv::ImagingErrorList& errors) {
    // Both edges are kept, hence the + 1: left 10 and right 109 give a width of 100. A right edge
    // below left - 1 gives a negative width, which is passed on to the library as it is.
    kv::Crop(*m_hImage, rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1, errors);
  });
}

int CGearImage::SetResolution(int32_t dpiX, int32_t dpiY)
{
  m_nLastError = -1;
  if (!IsValid())
    return -1;
  // This sets the value directly and adds no library errors, so the result is 0 whenever an image
  // is held.
  m_hImage->SetResolution(dpiX, dpiY);
  return m_nLastError = 0;
}

int GearGetPageCount(const char* path, int* count)
{
  if (!path || !count)
    return -1;
  const int result = RunLibrary([&](kv::ImagingErrorList& errors) {
    // When counting fails, *count becomes 0 and the result tells why the caller got it. With a
    // null argument *count is not written.
    const auto pages = kv::CountImagePages(std::filesystem::path(path), errors);
    *count = pages.value_or(0);
  });
  CheckGearError(result, 0);
  return result;
}
