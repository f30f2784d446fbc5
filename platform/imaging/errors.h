// Error codes and the error list of the imaging library.
//
// Every failing operation appends one entry (code, module, line, two values
// and a detail text) to the error list it is given; callers count the entries
// to learn how many errors a call produced. The library-wide list lives in
// ImagingState() and is emptied only by whoever reports it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

/// Error codes of the imaging library (negative; 0 is success).
namespace imaging_error {
constexpr int kSuccess = 0;
constexpr int kFailure = -1;
constexpr int kBadArgument = -100;
constexpr int kNoImage = -200;
constexpr int kNoMemory = -1000;
constexpr int kNoClipboardImage = -1008;
constexpr int kCannotOpen = -2000;
constexpr int kCannotRead = -2001;
constexpr int kCannotWrite = -2002;
constexpr int kPageNotFound = -2005;
constexpr int kUnknownFormat = -2010;
constexpr int kDamagedFile = -2030;
constexpr int kTooLarge = -2031;
constexpr int kUnsupportedCompression = -2032;
constexpr int kUnsupportedDepth = -2033;
constexpr int kInterrupted = -2113;
constexpr int kTwainGeneral = -4001;
constexpr int kScanCancelled = -4043;
}  // namespace imaging_error

/// The text of an error code; "Undefined Error" for a code the library does
/// not know (look it up with IsKnownImagingError).
std::string_view ImagingErrorText(int code);
bool IsKnownImagingError(int code);

struct ImagingErrorEntry {
  int code = 0;
  std::string module;  ///< library part that failed ("tiff", "pcx", ...)
  int line = 0;        ///< page number or row where it applies, else 0
  long value1 = 0;     ///< e.g. byte offset in the file
  long value2 = 0;
  std::string detail;  ///< what exactly went wrong, for the report
};

class ImagingErrorList {
 public:
  void Add(int code, std::string module, std::string detail = {}, int line = 0, long value1 = 0,
           long value2 = 0);
  int Count() const { return static_cast<int>(m_entries.size()); }
  bool Empty() const { return m_entries.empty(); }
  const ImagingErrorEntry& Entry(int index) const { return m_entries.at(size_t(index)); }
  const std::vector<ImagingErrorEntry>& Entries() const { return m_entries; }
  /// Moves the entries of other to the end of this list.
  void Append(ImagingErrorList&& other);
  void Clear() { m_entries.clear(); }

 private:
  std::vector<ImagingErrorEntry> m_entries;
};

/// The library-wide state: one error list shared by the whole program (one
/// thread uses the library).
struct ImagingGlobals {
  ImagingErrorList errors;
  void Reset() { errors.Clear(); }
};
ImagingGlobals& ImagingState();

}  // namespace kv
