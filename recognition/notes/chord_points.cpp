#include "recognition/notes/chord_points.h"

#include <algorithm>

#include "recognition/notes/chord_writer.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_rows.h"
#include "score/note_edits.h"
#include "score/object_records.h"

namespace {

Rect16 ToStaff(const Rect16& r, const Rect16& staff)
{
  return MakeRect16(r.left - staff.left, r.top - staff.top, r.right - staff.left, r.bottom - staff.top);
}

}  // namespace

int StaffYOfStep(int h, int step)
{
  return chord::StaffYOfStep(h, step);
}

POINT16 ChordHeadPoint(ScoreBuffer* score, const RecognizedChord& chord, int step)
{
  const Rect16 staff = edit_rows::StaffRect(score, 0);
  return POINT16{int16_t((chord.stem.left + chord.stem.right) / 2),
                 int16_t(staff.top + StaffYOfStep(staff.bottom - staff.top, step))};
}

int ChordStemFlags(const RecognizedChord& chord, uint8_t beamLevels)
{
  int flags = chord.up ? chord::kStemUp : chord::kStemDown;
  if (beamLevels)
    flags |= chord::kStemBeamed;
  else if (chord.value > kValueQuarter)
    flags |= chord::kStemNotBeamed;
  return flags;
}

int InsertChordThroughPointEdits(ScoreBuffer* score, const RecognizedChord& chord, uint8_t beamLevels, uint8_t voice)
{
  if (chord.heads.empty())
    return 0;
  // The point edits add a head to a chord through its stem's box, which a
  // stemless whole note does not reach far enough for: a chord of whole
  // notes goes in whole as raw records.
  if (chord.heads.size() > size_t(kMaxStemHeads) || (chord.value <= kValueWhole && chord.heads.size() > 1))
    return InsertRecognizedChord(score, chord, beamLevels, voice);
  const Rect16 staff = edit_rows::StaffRect(score, 0);
  auto pointOf = [&](int step) { return ChordHeadPoint(score, chord, step); };
  const int chordOffset = InsertNoteAtPoint(score, pointOf(chord.heads[0].step), chord.value, chord.dots,
                                            ChordStemFlags(chord, beamLevels), 1, beamLevels, 0);
  if (chordOffset < 0)
    return InsertRecognizedChord(score, chord, beamLevels, voice);
  const int stemOffset = edit_rows::Position(score, 0).Stem();
  // A head the edit's hit test misses (far below or above the staff, past
  // the chord's box) goes straight onto the stem.
  for (size_t k = 1; k < chord.heads.size(); ++k)
    if (EditChordAtPoint(score, pointOf(chord.heads[k].step), chord.value) < 0 && stemOffset > 0)
      AddHeadToStem(score, chordOffset, stemOffset, pointOf(chord.heads[k].step));
  // Accidentals on the heads of their steps; the recognised boxes.
  const std::span<uint8_t> stream = edit_rows::Stream(score, 0);
  if (stemOffset <= 0 || size_t(stemOffset) >= stream.size())
    return 1;
  for (size_t note : chord::NoteOffsets(stream, size_t(stemOffset))) {
    uint8_t* n = stream.data() + note;
    for (const RecognizedHead& head : chord.heads)
      if (head.step == n[chord::kNoteStep])
        WriteHeadAccidental(n, chord, head);
  }
  RecordHeadView(stream.data() + stemOffset).SetRect(ToStaff(chord.stem, staff));
  WriteChordMarks(stream.data() + stemOffset, chord);
  if (voice)
    chord::ChangeStemVoice(CursorBlock(score, 0, kLevelStaff), stream.data() + stemOffset, voice);
  if (uint8_t* c = edit_rows::At(score, 0, chordOffset)) {
    Rect16 box = ToStaff(chord.box, staff);
    UnionRect16(box, box, ConstRecordHeadView(c).Rect());
    RecordHeadView(c).SetRect(box);
  }
  return 1;
}
