// Page-structure recognition on small one-bit pages: staves, systems and
// barlines are found (or not) without a fault, and on every stave found the
// clef, key and time signature and the clef changes between its barlines. The first five bytes give the
// page's width, height and resolution; the rest are its pixel rows.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "recognition/page/page_context.h"
#include "recognition/page/page_preparation.h"
#include "recognition/symbols/clef_changes.h"
#include "recognition/symbols/clefs.h"
#include "recognition/symbols/key_signatures.h"
#include "recognition/symbols/time_signatures.h"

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
  if (!RecognizePageStructure(*context, page))
    return 0;
  std::vector<int16_t> work(3 * size_t(std::max(page.width, page.height)));
  for (int k = 0; k < context->staveTable.count; ++k) {
    const StaveRecord& stave = context->staveTable.records[size_t(k)];
    Rect16 box{};
    const int clef = RecognizeClef(*context, stave, box, work);
    AccidentalBoxes accidentals{};
    const int key = RecognizeKeySignature(*context, stave, clef, box, true, accidentals, work);
    Rect16 after = (key & 0xff) ? accidentals[size_t((key & 0xff) - 1)] : box;
    RecognizeTimeSignature(*context, stave, after, work);
    const BarlineBlock& bars = context->barlineTable.block[size_t(k)];
    int left = box.right;
    for (int j = 1; j <= bars.Count(); ++j) {
      if (bars[j].x0 > left)
        RecognizeClefChanges(
            *context, stave,
            MakeRect16(left, stave.samples[0].y[0] - 8, bars[j].x0, stave.samples[0].y[4] + 8), nullptr,
            work);
      left = std::max<int>(left, bars[j].x1);
    }
  }
  return 0;
}
