// Page image files (TIFF, BMP, PCX, DCX): a damaged file gives an error and
// no image, a good one whole pages.
#include "fuzz/fuzz_common.h"
#include "platform/imaging/errors.h"
#include "platform/imaging/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::span<const uint8_t> file(data, size);
  kv::ImagingErrorList errors;
  kv::GetImageFileType(file, errors);
  std::optional<int> pages = kv::CountImagePages(file, errors);
  if (!pages)
    return 0;
  for (int page = 1; page <= std::min(*pages, 3); ++page) {
    kv::ImagingErrorList pageErrors;
    std::optional<kv::Image> image = kv::DecodeImagePage(file, page, pageErrors);
    if (!image && pageErrors.Empty())
      kvfuzz::Fail("a page failed without an error");
  }
  return 0;
}
