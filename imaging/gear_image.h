// CGearImage: the one object through which the program reaches a page image
// of the imaging library, with the error check that follows every library
// call, rectangle helpers and the file queries that take a path or an open
// file.
//
// Result convention of every member that calls the library: -1 when the call
// was not made (no image, or a required argument missing); otherwise the
// number of errors the call added to the library's error list (0 =
// success). The result is kept in m_nLastError and, unless a member says
// otherwise, passed to CheckGearError, which reports it to the user.
//
// Type mapping: the library handle m_hImage is an owned kv::Image (null =
// no image); file handles are POSIX file descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/imaging/dib.h"
#include "platform/imaging/image.h"

namespace kv {
class ImagingErrorList;
}

/// A window rectangle {left, top, right, bottom}.
struct GearRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  void Assign(const GearRect& other) { *this = other; }
  GearRect* AsRectPtr() { return this; }
  void SetEmpty() { left = top = right = bottom = 0; }
  void CopyTo(GearRect* out) const
  {
    if (out)
      *out = *this;
  }
  void Offset(int32_t dx, int32_t dy)
  {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const GearRect&) const = default;
};

/// A library rectangle {x, y, width, height}.
struct GearExtent {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const GearExtent&) const = default;
};

struct GearSize {
  int32_t cx = 0;
  int32_t cy = 0;
};

/// Extent to inclusive rectangle (right = x + width - 1); nothing happens
/// when either pointer is null. Returns out.
GearRect* GearExtentToRect(GearRect* out, const GearExtent* in);
/// Inclusive rectangle to extent (width = right - left + 1). Returns out.
GearExtent* GearRectToExtent(GearExtent* out, const GearRect* in);

/// Library file format codes passed to CGearImage::Save.
constexpr int kGearSaveTiff = 40;
constexpr int kGearSaveTiffGroup4 = 0x40028;  // format | compression << 16
/// One-bit pages only; BMP and PCX hold one page, DCX up to 1023.
constexpr int kGearSaveBmp = 1;
constexpr int kGearSavePcx = 2;
constexpr int kGearSaveDcx = 3;
constexpr int kGearMergeOpaque = 10;
constexpr int kGearMergeTransparent = 5;

/// The single check after a library call: 0 for result 0; 0 also when the
/// result is exactly one error whose code is "Interrupted by user" or a
/// cancelled scan (the list keeps it); otherwise the Error Report lists the
/// `result` newest errors, the list is cleared, and 1 is returned. site names
/// the call site and is not used.
int CheckGearError(int result, int site);

/// The Error Report text for the first count entries of errors: per entry
/// "[i] module (line) Code=c (v1, v2)\r\n" then the code's text ("Error-"
/// and the text, or "Undefined Error") and the detail, then a blank line.
std::string FormatGearErrorReport(const kv::ImagingErrorList& errors, int count);

/// Shows an Error Report (beep first); the UI installs a dialog, the default
/// sends the text to the installed Questions object. Returns the previous
/// sink.
using GearErrorSink = std::function<void(const std::string& report)>;
GearErrorSink InstallGearErrorSink(GearErrorSink sink);

class CGearImage {
 public:
  CGearImage();
  virtual ~CGearImage();
  CGearImage(const CGearImage&) = delete;
  CGearImage& operator=(const CGearImage&) = delete;

  /// The handle test: true while an image is held.
  bool IsValid() const { return m_hImage != nullptr; }
  const kv::Image* GetImage() const { return m_hImage.get(); }
  kv::Image* GetImage() { return m_hImage.get(); }
  /// Takes image as the object's image (the old one is freed).
  void Attach(kv::Image image);

  int Release();
  /// Copies src's image; -1 when src holds none. src keeps its image.
  int CopyFrom(const CGearImage& src);
  /// Loads page (from 1) of the file at path; on failure the object holds no
  /// image.
  int LoadFile(const char* path, int page);
  /// Loads page of an open file (read from its start; the descriptor stays
  /// open). The old image is freed on success and on failure.
  int CreateFromFileHandle(int file, int page, int a, int b);
  /// Writes the image as a TIFF file: kGearSaveTiff or kGearSaveTiffGroup4.
  /// A save writes a new one-page file (a temporary file beside path,
  /// renamed over it), so no page of an older file survives. With append the
  /// page is added after the pages of the TIFF file already at path.
  int Save(const char* path, int format, bool append = false);
  int GetDimensions(int32_t* width, int32_t* height, int32_t* bitsPerPixel);
  /// Bits per pixel, filling size when given; meaningful when m_nLastError
  /// is 0.
  int GetBitDepth(GearSize* size);
  /// The bitmap view of the image (empty when there is none).
  kv::DibView GetDIB() const;
  /// The first stored (bottom) row, null when there is no image.
  const uint8_t* GetBits() const;
  /// Images are always kept as plain bitmaps: there is never anything to
  /// convert, and both return 0.
  int RunsToDIB();
  int DIBToRuns();
  int CreateBlank(int32_t width, int32_t height, int32_t bitsPerPixel);
  /// Fills with a COLORREF colour (0x00BBGGRR). a is not used.
  int FillColor(int a, uint32_t colorref);
  /// Places src at (x, y): kGearMergeOpaque or kGearMergeTransparent. The
  /// result is kept but not reported.
  int Merge(const CGearImage& src, int32_t x, int32_t y, int mode);

  // Named forms of the library operations callers used to reach directly.
  int Invert();
  int ReduceToOneBit(int threshold);
  /// Positive degrees turn the page clockwise on screen; mode 0 keeps the
  /// size, 1 enlarges.
  int RotateByAngle(double degrees, int mode);
  /// 1 = a quarter turn to the right, 3 = to the left.
  int RotateQuarterTurns(int turns);
  /// Keeps the inclusive rectangle rect (image coordinates).
  int Crop(const GearRect& rect);
  int SetResolution(int32_t dpiX, int32_t dpiY);

  int m_nLastError;
  std::unique_ptr<kv::Image> m_hImage;

 private:
  template <typename Operation>
  int Call(Operation operation, bool report = true);
};

/// Writes pages (each holding an image) as one new TIFF file at path: a
/// temporary file beside it, renamed over it only when every page was
/// written, so a failure leaves the old file as it was. kGearSaveTiffGroup4
/// stores one-bit pages as Group 4 and deeper pages uncompressed; the BMP,
/// PCX and DCX formats write one-bit pages only. The
/// result is the number of errors, reported through CheckGearError; -1
/// when there is no page or one holds no image.
int GearSavePages(std::span<CGearImage* const> pages, const char* path, int format);

/// Page count of the named file.
int GearGetPageCount(const char* path, int* count);
