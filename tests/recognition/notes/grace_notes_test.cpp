// Grace notes recognised from their small heads on short stems: written as
// grace chords before their main chords, outside the measure's time.
#include <gtest/gtest.h>

#include <string>

#include "note_scoring.h"
#include "score/chord_record.h"
#include "score/object_records.h"
#include "score/staff_stream.h"

namespace {

// Each system's chords in order: "g5:135" for a grace chord (value, step of
// its first head), "." for a main chord.
std::vector<std::string> ScoreChords(ScoreBuffer* score)
{
  std::vector<std::string> out;
  notetest::ForEachSystemsFirstStaff(score, [&](int, const StaffRecords& r) {
    std::string line;
    bool grace = false, first = false;
    for (int off = 0; off >= 0; off = r.Next(off)) {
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
  });
  return out;
}

// The page's grace notes before the main notes of measures 4 to 8,
// eighths with and without a slash and a beamed pair of sixteenths: grace
// chords right before their main chords.
TEST(RecognisedGraceNotes, SmallHeadsOnShortStemsBecomeGraceChordsBeforeTheirMainChords)
{
  const notetest::RecognisedPage page("pages/tuplets-and-graces.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  const std::vector<std::string> got = ScoreChords(page.score);
  ASSERT_EQ(got.size(), 2u);
  // Measures 1 to 3 hold 26 chords; the slashed d'' and the plain f'' of
  // measure 4 lead to its first and third chords.
  EXPECT_EQ(got[0], ".......................... g5:134 .. g5:136 ..");
  // The plain c'' before measure 5's half note, the slashed b'' before
  // measure 6's, the a'' and b'' sixteenths before measure 7's first chord,
  // the f'' before the half note of measure 8.
  EXPECT_EQ(got[1], "...... g5:133 .... g5:139 . g6:138  g6:139 .............. g5:136 ...........");

  // The listing leaves the grace notes out and starts each main note on its
  // beat, though the solver starts it after its grace notes.
  std::vector<std::string> measure4;
  for (const ListedNote& n : ListScoreNotes(page.score))
    if (n.onset >= 12 && n.onset < 16)
      measure4.push_back(FormatNoteLine(n));
  EXPECT_EQ(measure4, (std::vector<std::string>{"1\t1\t12\t1\t72", "1\t1\t13\t1\t76", "1\t1\t14\t1\t76",
                                                "1\t1\t15\t1\t79"}));
}

// Eighth graces, slashed and plain, standing close to their notes at
// every height of the staff (their flagged stems are longer than a beamed
// grace's), and measures where pairs of sixteenth graces outnumber the notes
// they lead to: every one is a grace chord, and every measure keeps its
// four beats.
TEST(RecognisedGraceNotes, FlaggedEighthsAndCrowdedPairsAreGraces)
{
  const notetest::RecognisedPage page("pages/grace-stems.300dpi.tif");
  ASSERT_TRUE(page.score) << page.error;
  std::string graces;
  for (const std::string& line : ScoreChords(page.score))
    for (size_t at = line.find(" g"); at != std::string::npos; at = line.find(" g", at + 1))
      graces += line.substr(at + 1, 2) + " ";
  EXPECT_EQ(graces, "g5 g5 g5 g5 g5 g5 g5 g5 g6 g6 g6 g6 g6 g6 g5 g5 g5 g6 g6 g5 g5 g5 g6 g6 g5 ");

  std::vector<double> ends(9, 0.0);
  for (const ListedNote& n : ListScoreNotes(page.score)) {
    const size_t measure = size_t(n.onset / 4);
    ASSERT_LT(measure, ends.size());
    ends[measure] = std::max(ends[measure], n.onset + n.duration - 4.0 * double(measure));
  }
  for (size_t m = 0; m < 8; ++m) EXPECT_DOUBLE_EQ(ends[m], 4.0) << "measure " << m + 1;
}

}  // namespace
