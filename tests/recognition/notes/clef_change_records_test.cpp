// Clef changes read inside a stave are stored as typed clef changes: each
// record holds the box the editor's layout gives it, not the ink's box.
#include <gtest/gtest.h>

#include "notation/engine_callbacks.h"
#include "recognition/notes/recognize_files.h"
#include "score/object_records.h"
#include "score/score_session_core.h"
#include "score/store_globals.h"
#include "score_records.h"
#include "support/test_paths.h"

namespace {

// Pages and the clef changes they hold: twelve small treble and bass
// clefs in the left hand's bars; square and curled C clefs, G and F clefs
// off their usual lines and octave G clefs, one inside each line and two in
// the last. Laying each record out again as a typed clef at its left edge
// leaves its box as it is.
TEST(ClefChangeRecords, HoldTheTypedClefsBox)
{
  const struct {
    const char* page;
    int changes;
  } kPages[] = {{"clef-changes-in-bars.300dpi.tif", 12}, {"clef-shapes.300dpi.tif", 15}};
  for (const auto& c : kPages) {
    SCOPED_TRACE(c.page);
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath("pages") / c.page}, result, error)) << error;
    ScopedCurrentScore current(result.header.get());
    ScoreBuffer* score = GetCurrentScore(result.header.get());
    int changes = 0;
    ForEachStaffRecord(score, [&](const StaffRecords& r, int off) {
      const uint8_t* clef = r.AtKind(off, kKindClef, ConstClefRecordView::kSize);
      if (!clef || (clef[ConstClefRecordView::kType] & 0x80) == 0)
        return;
      ++changes;
      const Rect16 read = ConstRecordHeadView(r.At(off)).Rect();
      ScoreSessionCore session(result.header.get(), score);
      ASSERT_EQ(EngineCallbackRelayoutClef(session, off, read.left, 3), off);
      const Rect16 typed = ConstRecordHeadView(r.At(off)).Rect();
      EXPECT_EQ(read.left, typed.left) << "clef at " << off;
      EXPECT_EQ(read.right, typed.right) << "clef at " << off;
      EXPECT_EQ(read.top, typed.top) << "clef at " << off;
      EXPECT_EQ(read.bottom, typed.bottom) << "clef at " << off;
    });
    EXPECT_EQ(changes, c.changes);
  }
}

}  // namespace
