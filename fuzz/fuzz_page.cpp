// Page-structure recognition on small one-bit pages: staves, systems and
// barlines are found (or not) without a fault. The first five bytes give the
// page's width, height and resolution; the rest are its pixel rows.
#include <memory>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 5)
    return 0;
  kvfuzz::InstallQuestions();
  PageBitmap page;
  page.width = 16 + (data[0] | (data[1] & 1) << 8);   // 16..527
  page.height = 16 + (data[2] | (data[3] & 1) << 8);  // 16..527
  page.dpi = data[4] < 16 ? 0 : 50 + data[4];         // none, or 66..305
  page.bottomUp = (data[1] & 2) != 0;
  page.stride = ((page.width + 31) / 32) * 4;
  std::vector<uint8_t> bits(size_t(page.stride) * size_t(page.height), 0xff);
  // The rest fills the rows from the top; a short input leaves white below.
  for (size_t i = 5; i < size && i - 5 < bits.size(); ++i) bits[i - 5] = data[i];
  page.bits = bits.data();
  // The context is large; one is kept for the whole run, reset per input.
  static auto context = std::make_unique<PageContext>();
  context->Reset();
  RecognizePageStructure(*context, page);
  return 0;
}
