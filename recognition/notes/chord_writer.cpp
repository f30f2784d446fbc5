/*
 * Turns recognised chords into score records on row 0's staff and then has the measures solved.
 * Each chord becomes a chord record, one stem record and a note record for each head written, laid
 * end to end in that order. Boxes are moved from page to staff coordinates on the way. Solving
 * walks the finished records, so the chords have to be inserted first.
 */
#include "recognition/notes/chord_writer.h"

#include <algorithm>
#include <cstdlib>

#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/measure_solver.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace {

Rect16 ToStaff(const Rect16& r, const Rect16& staff)
{
  return Rect16{int16_t(r.left - staff.left), int16_t(r.top - staff.top), int16_t(r.right - staff.left),
                int16_t(r.bottom - staff.top)};
}

// The box of the head's accidental: the one whose middle lies nearest the
// head's; null without an accidental.
const Rect16* AccidentalBoxOf(const RecognizedChord& chord, const RecognizedHead& head)
{
  if (head.accidental == kAccNone)
    return nullptr;
  const int y = (head.box.top + head.box.bottom) / 2;
  const Rect16* best = nullptr;
  // On equal distance the earlier box stays. With no boxes listed the result is null even though
  // the head has an accidental.
  for (const Rect16& box : chord.accidentals)
    if (!best || std::abs((box.top + box.bottom) / 2 - y) < std::abs((best->top + best->bottom) / 2 - y))
      best = &box;
  return best;
}

}  // namespace

// The offset runs from the stem's middle leftwards to the sign's left edge: a stem at 100 to 104
// and a sign starting at 80 give 102 - 80 = 22. A sign starting right of the middle gives 0, and
// distances over 255 stay at 255.
void WriteHeadAccidental(uint8_t* note, const RecognizedChord& chord, const RecognizedHead& head)
{
  note[chord::kNoteAccidental] = head.accidental;
  // Drawn where it was printed: without the offset it would sit on the
  // stem.
  if (const Rect16* sign = AccidentalBoxOf(chord, head))
    note[chord::kNoteAccidentalX] =
        uint8_t(std::clamp((chord.stem.left + chord.stem.right) / 2 - sign->left, 0, 255));
}

void WriteChordMarks(uint8_t* stem, const RecognizedChord& chord)
{
  stem[chord::kStemArticulation] = chord.articulation;
  // Only the low two bits hold the fermata; the other six keep what the record already had.
  stem[chord::kStemFermata] = uint8_t((stem[chord::kStemFermata] & ~0x03) | (chord.fermata & 0x03));
}

// Returns 1 once the chord and its stem are in place, and 0 with no chord left behind when there
// are no heads or either record can't be created.
int InsertRecognizedChord(ScoreBuffer* score, const RecognizedChord& chord, uint8_t beamLevels, uint8_t voice)
{
  if (chord.heads.empty())
    return 0;
  const Rect16 staff = StaffHeadView(CursorBlock(score, 0, kLevelStaff)).Rect();
  const int x = (chord.stem.left + chord.stem.right) / 2 - staff.left;
  uint8_t* record = CreateObjectAt(score, 0, x, ConstChordRecordView::kSize, kKindVrte);
  if (!record)
    return 0;
  RecordHeadView(record).SetRect(ToStaff(chord.box, staff));
  record[ConstChordRecordView::kStemCount] = 1;
  const int chordOffset = GetCurrentObjectOffset(score, 0);
  // Byte offset just past the last record written; the cursor is set to it before each new record,
  // which keeps stem and notes in sequence.
  int end = chordOffset + ConstChordRecordView::kSize;

  SeekObjectOffset(score, 0, end);
  uint8_t* stem = CreateRawObject(score, 0, ConstStemRecordView::kSize, kKindStem);
  if (!stem) {
    // A chord record must not stay without its stem, so the cursor goes back to it and its bytes
    // are removed.
    SeekObjectOffset(score, 0, chordOffset);
    DeleteBytesAtObject(score, 0, ConstChordRecordView::kSize);
    return 0;
  }
  RecordHeadView(stem).SetRect(ToStaff(chord.stem, staff));
  stem[ConstStemRecordView::kNoteValue] = uint8_t(chord.value);
  stem[ConstStemRecordView::kDots] = uint8_t(chord.dots);
  // The head count takes the upper four bits, so three heads add 0x30 and 15 is the most that
  // fits.
  stem[ConstStemRecordView::kFlags] =
      uint8_t((chord.up ? chord::kStemUp : chord::kStemDown) | (beamLevels ? chord::kStemBeamed : chord::kStemNotBeamed) |
              (chord.heads.size() << 4));
  stem[chord::kStemBeamLevels] = beamLevels;
  WriteChordMarks(stem, chord);
  chord::AssignRecordVoice(CursorBlock(score, 0, kLevelStaff), stem, voice);
  end += ConstStemRecordView::kSize;

  for (const RecognizedHead& h : chord.heads) {
    SeekObjectOffset(score, 0, end);
    uint8_t* note = CreateRawObject(score, 0, ConstNoteRecordView::kSize, kKindNote);
    if (!note)
      break;
    note[chord::kNoteStep] = uint8_t(h.step);
    // Dots are read for the chord as a whole, so each note carries the same count in its low four
    // bits.
    note[chord::kNotePlacement] = uint8_t((h.right ? chord::kSideRight : chord::kSideLeft) | (chord.dots & 0x0f));
    WriteHeadAccidental(note, chord, h);
    note[chord::kNoteVelocity] = note[chord::kNoteStoredVelocity] = chord::kDefaultVelocity;
    end += ConstNoteRecordView::kSize;
  }
  return 1;
}

namespace {

// The first chord of the n-th measure (from 0) of row 0's staff that holds
// chords, or -1.
int FirstChordOfMeasure(ScoreBuffer* score, int n)
{
  const StaffRecords r = StaffRecords::OfRow(score, 0);
  if (!r)
    return -1;
  // Set once the current measure has shown a chord, so only its first one counts. Measures without
  // chords use up no number: if the second of three holds only rests, n = 1 finds the third.
  bool seen = false;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const int kind = r.KindAt(off);
    if (kind == kKindBarl)
      seen = false;
    else if (kind == kKindVrte && !seen) {
      if (n-- == 0)
        return off;
      seen = true;
    }
  }
  return -1;
}

}  // namespace

int SolveStaffMeasures(ScoreBuffer* score)
{
  const int wasSynced = EnableScoreMidiSync(1);
  // Counts only the measures the solver managed; n moves on after a failure too, so none is tried
  // twice.
  int solved = 0;
  // The solver adds beam records, moving the offsets of later measures:
  // each measure is found again before it is solved.
  for (int n = 0, off; (off = FirstChordOfMeasure(score, n)) >= 0; ++n) solved += SolveMeasure(score, 0, off) ? 1 : 0;
  EnableScoreMidiSync(wasSynced);
  return solved;
}
