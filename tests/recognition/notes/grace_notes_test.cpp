// Grace notes recognised from their small heads on short stems: written as
// grace chords before their main chords, outside the measure's time.
#include <gtest/gtest.h>

#include <string>

#include "recognition/notes/grace_notes.h"
#include "recognition/notes/note_listing.h"
#include "recognition/notes/recognize_files.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"
#include "score/store_globals.h"
#include "support/test_paths.h"

namespace {

// Each system's chords in order: "g5:135" for a grace chord (value, step of
// its first head), "." for a main chord.
std::vector<std::string> ScoreChords(ScoreBuffer* score)
{
  std::vector<std::string> out;
  constexpr int kRow = 3;
  if (SeekPart(score, kRow, 0) != kLevelPart || SeekPage(score, kRow, 0) != kLevelPage)
    return out;
  for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys) {
    std::string line;
    if (SeekStaff(score, kRow, 0) != kLevelStaff)
      continue;
    const StaffRecords r = StaffRecords::OfRow(score, kRow);
    bool grace = false, first = false;
    for (int off = 0; r && off >= 0; off = r.Next(off)) {
      const int kind = r.KindAt(off);
      if (kind == kKindVrte || kind == kKindGrcn) {
        grace = kind == kKindGrcn;
        first = true;
        if (!grace)
          line += ".";
      } else if (const uint8_t* stem = r.AtKind(off, kKindStem, ConstStemRecordView::kSize); stem && grace) {
        line += " g" + std::to_string(stem[chord::kStemNoteValue] & 0x7f);
      } else if (const uint8_t* note = r.AtKind(off, kKindNote, ConstNoteRecordView::kSize); note && grace && first) {
        line += ":" + std::to_string(note[chord::kNoteStep]) + " ";
        first = false;
      }
    }
    out.push_back(line);
  }
  return out;
}

// The page's grace notes before the main notes of measures 4, 6, 7 and 8,
// eighths with and without a slash and a beamed pair of sixteenths: grace
// chords right before their main chords (the appoggiatura of measure 5 is
// read as a clef change by the symbol stage).
TEST(RecognisedGraceNotes, SmallHeadsOnShortStemsBecomeGraceChordsBeforeTheirMainChords)
{
  RecognitionResult result;
  std::string error;
  ASSERT_TRUE(RecognizeFilesIntoScore({kvtest::FixturePath("pages/tuplets-and-graces.300dpi.tif")}, result, error))
      << error;
  ScopedCurrentScore current(result.header.get());
  const std::vector<std::string> got = ScoreChords(GetCurrentScore(result.header.get()));
  ASSERT_EQ(got.size(), 2u);
  // Measures 1 to 3 hold 26 chords; the slashed d'' and the plain f'' of
  // measure 4 lead to its first and third chords.
  EXPECT_EQ(got[0], ".......................... g5:134 .. g5:136 ..");
  // The slashed b'' before measure 6's half note, the a'' and b''
  // sixteenths before measure 7's first chord, the f'' before the half note
  // of measure 8.
  EXPECT_EQ(got[1], ".......... g5:139 . g6:138  g6:139 .............. g5:136 ...........");

  // The listing leaves the grace notes out and starts each main note on its
  // beat, though the solver starts it after its grace notes.
  std::vector<std::string> measure4;
  for (const ListedNote& n : ListScoreNotes(GetCurrentScore(result.header.get())))
    if (n.onset >= 12 && n.onset < 16)
      measure4.push_back(FormatNoteLine(n));
  EXPECT_EQ(measure4, (std::vector<std::string>{"1\t1\t12\t1\t72", "1\t1\t13\t1\t76", "1\t1\t14\t1\t76",
                                                "1\t1\t15\t1\t79"}));
}

}  // namespace
