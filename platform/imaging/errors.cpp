/*
 * Turns imaging error codes into fixed texts and collects the entries that failing operations
 * leave behind. Both public lookups search one table through FindRow, so a code counts as known
 * exactly when it has a row there. Lists grow at the end through Add and Append, and ImagingState
 * hands out the one shared list.
 */
#include "platform/imaging/errors.h"

#include <utility>

namespace kv {

namespace {

struct ErrorTextRow {
  int code;
  const char* text;
};

// First match wins; the table ends with code -9999.
constexpr ErrorTextRow kErrorTexts[] = {
    {imaging_error::kSuccess, "Success"},
    {imaging_error::kFailure, "Failure"},
    {imaging_error::kBadArgument, "Invalid argument"},
    {imaging_error::kNoImage, "No valid image"},
    {imaging_error::kNoMemory, "Global memory has been depleted"},
    {imaging_error::kNoClipboardImage, "No image is available in clipboard"},
    {imaging_error::kCannotOpen, "Cannot open the file"},
    {imaging_error::kCannotRead, "Cannot read the file"},
    {imaging_error::kCannotWrite, "Cannot write the file"},
    {imaging_error::kPageNotFound, "The specified page does not exist in this file"},
    {imaging_error::kUnknownFormat, "The file format is not recognised"},
    {imaging_error::kDamagedFile, "The file is damaged or truncated"},
    {imaging_error::kTooLarge, "The image is too large"},
    {imaging_error::kUnsupportedCompression, "The compression of this file is not supported"},
    {imaging_error::kUnsupportedDepth, "The operation does not support this pixel depth"},
    {imaging_error::kInterrupted, "Interrupted by user"},
    {imaging_error::kTwainGeneral, "General TWAIN error"},
    {imaging_error::kScanCancelled, "TWAIN scanning operation has been canceled"},
    {-9999, ""},
};

const ErrorTextRow* FindRow(int code)
{
  for (const ErrorTextRow& row : kErrorTexts) {
    // The end row is tested before the codes are compared, so looking up -9999 itself gives null
    // and the caller gets "Undefined Error", not an empty text.
    if (row.code == -9999)
      break;
    if (row.code == code)
      return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view ImagingErrorText(int code)
{
  const ErrorTextRow* row = FindRow(code);
  return row ? row->text : "Undefined Error";
}

bool IsKnownImagingError(int code)
{
  return FindRow(code) != nullptr;
}

void ImagingErrorList::Add(int code, std::string module, std::string detail, int line, long value1,
                           long value2)
{
  // The braces follow the field order of ImagingErrorEntry, with detail last, not the parameter
  // order; swapping the fields value1 and value2 would still compile.
  m_entries.push_back({code, std::move(module), line, value1, value2, std::move(detail)});
}

void ImagingErrorList::Append(ImagingErrorList&& other)
{
  for (ImagingErrorEntry& entry : other.m_entries) m_entries.push_back(std::move(entry));
  // Moving leaves hollow entries behind, so they are dropped and other counts 0 again.
  other.m_entries.clear();
}

ImagingGlobals& ImagingState()
{
  // Built on the first call, so code that runs during static initialisation can already use it.
  static ImagingGlobals state;
  return state;
}

}  // namespace kv
