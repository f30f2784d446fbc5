// Staccato dots and fermatas recognised on engraved pages reach the stem
// records of the score.
#include <gtest/gtest.h>

#include "recognition/notes/articulations.h"
#include "recognition/notes/recognize_files.h"
#include "recognition/page/engraved_truth.h"
#include "score_records.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"

namespace {

struct MarkCounts {
  int stems = 0;
  int staccato = 0;  // dots, above or below
  int dash = 0;
  int fermata = 0;
};

MarkCounts CountMarks(ScoreBuffer* score)
{
  MarkCounts n;
  ForEachStaffRecord(score, [&](const StaffRecords& r, int off) {
    if (const uint8_t* stem = r.AtKind(off, kKindStem, ConstStemRecordView::kSize)) {
      ++n.stems;
      n.staccato += (stem[chord::kStemArticulation] & 0x80) != 0;
      n.dash += (stem[chord::kStemArticulation] & 0x20) != 0;
      n.fermata += (stem[chord::kStemFermata] & kFermataAbove) != 0;
    }
  });
  return n;
}

// grace-groups (clean and with salt-and-pepper noise): thirteen staccato
// eighths beside grace notes and slurs, no
// other dot above or below a chord. satb-chorale: five fermatas over the
// soprano's notes (the lower staves' fermatas are not printed).
TEST(ChordMarks, StaccatosAndFermatasOfEngravedPagesReachTheStems)
{
  struct Case {
    const char* page;
    int staccato, fermata;
  } cases[] = {{"grace-groups.300dpi.tif", 13, 0}, {"grace-groups.300dpi.noise.tif", 13, 0}, {"satb-chorale.300dpi.tif", 0, 5}};
  for (const Case& c : cases) {
    RecognitionResult result;
    std::string error;
    ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath("pages") / c.page}, result, error)) << error;
    ScopedCurrentScore current(result.header.get());
    const MarkCounts n = CountMarks(GetCurrentScore(result.header.get()));
    EXPECT_EQ(n.staccato, c.staccato) << c.page;
    EXPECT_EQ(n.dash, 0) << c.page;
    EXPECT_EQ(n.fermata, c.fermata) << c.page;
  }
}

// chord-accidental-columns: every accidental read keeps where it was printed,
// left of its stem by one to six spaces (in columns), so that it is drawn
// where the page shows it, not on the stem.
TEST(ChordMarks, AccidentalsKeepTheirPlaceLeftOfTheStem)
{
  RecognitionResult result;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath("pages") / "chord-accidental-columns.300dpi.tif"},
                                      result, error))
      << error;
  ScopedCurrentScore current(result.header.get());
  int accidentals = 0;
  ForEachStaffRecord(GetCurrentScore(result.header.get()), [&](const StaffRecords& r, int off) {
    const int space = (r.StaffRect().bottom - r.StaffRect().top) / 4;
    const uint8_t* note = r.AtKind(off, kKindNote, ConstNoteRecordView::kSize);
    if (!note || note[chord::kNoteAccidental] == 0)
      return;
    ++accidentals;
    const int offset = note[chord::kNoteAccidentalX];
    EXPECT_GE(offset, space) << "note at " << off;
    EXPECT_LE(offset, 6 * space) << "note at " << off;  // columns of accidentals
  });
  EXPECT_GT(accidentals, 10);
}

}  // namespace
