#include "recognition/symbols/page_symbols.h"

#include <algorithm>
#include <vector>

#include "recognition/symbols/clefs.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

int PageSymbolStage::RecognizeSymbols(PageContext& ctx, ScoreBuffer* score)
{
  std::vector<int16_t> work(3 * static_cast<size_t>(std::max(ctx.PageW(), ctx.PageH())));
  CloseSystem(score, 0);
  int stave = 0;
  for (int s = 0; SeekSystem(score, 0, s) == kLevelSystem; ++s) {
    const int staves = GetStaffCount(score, 0);
    for (int t = 0; t < staves && stave < ctx.staveTable.count; ++t, ++stave) {
      Rect16 box{};
      const int kind = RecognizeClef(ctx, ctx.staveTable.records[static_cast<size_t>(stave)], box, work);
      if (kind == kClefNone || SeekStaff(score, 0, t) != kLevelStaff)
        continue;
      const Rect16 staff = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
      uint8_t* rec = CreateObjectAt(score, 0, box.left - staff.left, ConstClefRecordView::kSize, kKindClef);
      if (!rec)
        continue;
      RecordHeadView head(rec);
      head.SetRect(Rect16{int16_t(box.left - staff.left), int16_t(box.top - staff.top),
                          int16_t(box.right - staff.left), int16_t(box.bottom - staff.top)});
      head.SetAnchor(0);
      rec[ConstClefRecordView::kType] = uint8_t(kind);
    }
  }
  CloseSystem(score, 0);
  return 1;
}
