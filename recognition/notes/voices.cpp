#include "recognition/notes/voices.h"

#include <algorithm>
#include <cmath>

#include "recognition/notes/chord_points.h"
#include "recognition/notes/chord_writer.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/staff_head_view.h"
#include "score/staff_stream.h"
#include "score/store_blocks.h"

namespace {

// The heads' horizontal centre (the stem when the chord has no head box).
double HeadCentre(const RecognizedChord& c)
{
  int left = c.stem.left, right = c.stem.right;
  if (!c.heads.empty()) {
    left = c.heads.front().box.left;
    right = c.heads.front().box.right;
    for (const RecognizedHead& h : c.heads) {
      left = std::min<int>(left, h.box.left);
      right = std::max<int>(right, h.box.right);
    }
  }
  return (left + right) / 2.0;
}

int HeadsRight(const RecognizedChord& c)
{
  int right = c.heads.front().box.right;
  for (const RecognizedHead& h : c.heads) right = std::max<int>(right, h.box.right);
  return right;
}

Rect16 ToStaff(const Rect16& r, const Rect16& staff)
{
  return Rect16{int16_t(r.left - staff.left), int16_t(r.top - staff.top), int16_t(r.right - staff.left),
                int16_t(r.bottom - staff.top)};
}

}  // namespace

bool SharesColumn(const RecognizedChord& up, const RecognizedChord& down, const StaveGeometry& geo,
                  const ChordParams& p)
{
  if (!up.up || down.up || up.heads.empty() || down.heads.empty())
    return false;
  const double reach = 1.1 * p.headWidth * geo.space;
  if (std::abs(HeadCentre(up) - HeadCentre(down)) > reach)
    return false;
  // heads are held bottom to top
  if (up.heads.front().step >= down.heads.back().step - 1)
    return true;
  // Voices that cross: the heads of both stand in one column between the
  // falling stem on their left and the rising one on their right.
  return std::abs(HeadCentre(up) - HeadCentre(down)) <= 0.5 * p.headWidth * geo.space &&
         down.stem.right <= up.stem.left;
}

namespace {

// Chords of voices counted out with the measure's time stand in one column
// where they sound together, further apart than others: a voice a second
// off another, or shifted beside a third voice, is set a head and a sliver
// beside it.
bool CountedIntoColumn(const RecognizedChord& up, const RecognizedChord& down, const StaveGeometry& geo,
                       const ChordParams& p)
{
  if (!up.up || down.up || up.heads.empty() || down.heads.empty() || up.onset < 0 || up.onset != down.onset)
    return false;
  return std::abs(HeadCentre(up) - HeadCentre(down)) <= 2 * p.headWidth * geo.space &&
         up.heads.front().step >= down.heads.back().step - 1;
}

}  // namespace

std::vector<VoiceColumn> SplitVoices(const std::vector<RecognizedChord>& chords, const StaveGeometry& geo,
                                     bool& twoVoices, const ChordParams& p)
{
  twoVoices = false;
  std::vector<VoiceColumn> columns;
  std::vector<bool> used(chords.size(), false);
  for (size_t i = 0; i < chords.size(); ++i) {
    if (used[i])
      continue;
    used[i] = true;
    VoiceColumn& column = columns.emplace_back();
    column.stems.push_back(chords[i]);
    column.source.push_back(i);
    // The partner is the nearest unused chord of the other direction.
    size_t best = chords.size();
    double bestDistance = 0;
    for (size_t j = i + 1; j < chords.size(); ++j) {
      if (used[j])
        continue;
      const RecognizedChord& a = chords[i].up ? chords[i] : chords[j];
      const RecognizedChord& b = chords[i].up ? chords[j] : chords[i];
      if (!SharesColumn(a, b, geo, p) && !CountedIntoColumn(a, b, geo, p))
        continue;
      const double d = std::abs(HeadCentre(chords[i]) - HeadCentre(chords[j]));
      if (best == chords.size() || d < bestDistance) {
        best = j;
        bestDistance = d;
      }
    }
    if (best == chords.size())
      continue;
    used[best] = true;
    column.stems.push_back(chords[best]);
    column.source.push_back(best);
    if (!column.stems.front().up) {
      std::swap(column.stems.front(), column.stems.back());
      std::swap(column.source.front(), column.source.back());
    }
    twoVoices = true;
    // A third voice set beside one of the two, its stem the same way, its
    // heads overlapping that voice's by more than 40 % of their width: no
    // chord follows another that closely, so the two sound together.
    for (size_t j = i + 1; j < chords.size() && column.stems.size() < 4; ++j) {
      if (used[j] || chords[j].heads.empty())
        continue;
      const RecognizedChord& same = chords[j].up ? column.stems.front() : column.stems[1];
      if (std::abs(HeadCentre(chords[j]) - HeadCentre(same)) >= 0.6 * p.headWidth * geo.space)
        continue;
      // Heads of one step are one head read from two stems.
      const bool shared = std::any_of(chords[j].heads.begin(), chords[j].heads.end(), [&](const RecognizedHead& h) {
        return std::any_of(same.heads.begin(), same.heads.end(),
                           [&](const RecognizedHead& g) { return g.step == h.step; });
      });
      if (shared)
        continue;
      used[j] = true;
      const size_t at = chords[j].up ? 1 : column.stems.size();
      column.stems.insert(column.stems.begin() + long(at), chords[j]);
      column.source.insert(column.source.begin() + long(at), j);
    }
  }
  // A chord of a voice counted out with the measure's time, alone in its
  // column, at the onset of a chord of another voice in the column next to
  // it and within two heads' widths (one voice shifted beside another)
  // sounds with that column.
  for (size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].stems.size() != 1 || columns[k].stems.front().onset < 0)
      continue;
    const RecognizedChord& lone = columns[k].stems.front();
    for (size_t n : {k + 1, k - 1}) {
      if (n >= columns.size() || columns[n].stems.size() >= 4)
        continue;
      VoiceColumn& next = columns[n];
      const bool beside = std::any_of(next.stems.begin(), next.stems.end(), [&](const RecognizedChord& c) {
        return c.onset == lone.onset && c.voice != lone.voice &&
               std::abs(HeadCentre(c) - HeadCentre(lone)) <= 2 * p.headWidth * geo.space;
      });
      if (!beside)
        continue;
      const size_t at = lone.up ? 1 : next.stems.size();
      next.stems.insert(next.stems.begin() + long(at), lone);
      next.source.insert(next.source.begin() + long(at), columns[k].source.front());
      columns.erase(columns.begin() + long(k));
      twoVoices = true;
      --k;
      break;
    }
  }
  return columns;
}

int InsertVoiceColumn(ScoreBuffer* score, const VoiceColumn& column, bool explicitVoices,
                      const std::vector<uint8_t>& beamLevels)
{
  const auto& stems = column.stems;
  if (stems.empty() || stems.size() > 4 || (!beamLevels.empty() && beamLevels.size() != stems.size()) ||
      std::any_of(stems.begin(), stems.end(), [](const RecognizedChord& c) { return c.heads.empty(); }))
    return 0;
  uint8_t* staffHead = CursorBlock(score, 0, kLevelStaff);
  const Rect16 staff = StaffHeadView(staffHead).Rect();
  Rect16 box = stems.front().box;
  int x = (stems.front().stem.left + stems.front().stem.right) / 2;
  for (const RecognizedChord& c : stems) {
    UnionRect16(box, box, c.box);
    x = std::min(x, (c.stem.left + c.stem.right) / 2);
  }
  uint8_t* record = CreateObjectAt(score, 0, x - staff.left, ConstChordRecordView::kSize, kKindVrte);
  if (!record)
    return 0;
  RecordHeadView(record).SetRect(ToStaff(box, staff));
  record[ConstChordRecordView::kStemCount] = uint8_t(stems.size());
  const int chordOffset = GetCurrentObjectOffset(score, 0);
  int end = chordOffset + ConstChordRecordView::kSize;
  auto undo = [&] {
    SeekObjectOffset(score, 0, chordOffset);
    DeleteBytesAtObject(score, 0, end - chordOffset);
    return 0;
  };
  // Stems up take voice 0, stems down voice 1. Where two stems go one
  // way, the shorter note keeps that voice (the next chord that way goes
  // on from it) and the other takes the next free voice. A stem whose
  // voice was counted out with the measure's time keeps that one.
  std::vector<uint8_t> voices(stems.size());
  for (size_t i = 0; i < stems.size(); ++i) voices[i] = stems[i].up ? 0 : 1;
  for (bool up : {true, false}) {
    size_t keep = stems.size();
    for (size_t i = 0; i < stems.size(); ++i)
      if (stems[i].up == up && (keep == stems.size() || stems[i].value > stems[keep].value))
        keep = i;
    uint8_t next = 2;
    for (size_t i = 0; i < stems.size(); ++i)
      if (stems[i].up == up && i != keep)
        voices[i] = next++;
  }
  for (size_t i = 0; i < stems.size(); ++i)
    if (stems[i].voice >= 0)
      voices[i] = uint8_t(stems[i].voice);
  for (size_t i = 0; i < stems.size(); ++i) {
    const RecognizedChord& c = stems[i];
    const uint8_t levels = beamLevels.empty() ? 0 : beamLevels[i];
    SeekObjectOffset(score, 0, end);
    uint8_t* stem = CreateRawObject(score, 0, ConstStemRecordView::kSize, kKindStem);
    if (!stem)
      return undo();
    RecordHeadView(stem).SetRect(ToStaff(c.stem, staff));
    stem[ConstStemRecordView::kNoteValue] = uint8_t(c.value);
    stem[ConstStemRecordView::kDots] = uint8_t(c.dots);
    stem[ConstStemRecordView::kFlags] =
        uint8_t((c.up ? chord::kStemUp : chord::kStemDown) | (levels ? chord::kStemBeamed : chord::kStemNotBeamed) |
                (c.heads.size() << 4));
    stem[chord::kStemBeamLevels] = levels;
    // the staff block may have moved with the insertion
    staffHead = CursorBlock(score, 0, kLevelStaff);
    const uint8_t voice = explicitVoices ? uint8_t(voices[i] | chord::kVoiceExplicit) : 0;
    chord::AssignRecordVoice(staffHead, stem, voice);
    end += ConstStemRecordView::kSize;
    for (const RecognizedHead& h : c.heads) {
      SeekObjectOffset(score, 0, end);
      uint8_t* note = CreateRawObject(score, 0, ConstNoteRecordView::kSize, kKindNote);
      if (!note)
        return undo();
      note[chord::kNoteStep] = uint8_t(h.step);
      note[chord::kNotePlacement] =
          uint8_t((h.right ? chord::kSideRight : chord::kSideLeft) | (c.dots & 0x0f));
      WriteHeadAccidental(note, c, h);
      note[chord::kNoteVelocity] = note[chord::kNoteStoredVelocity] = chord::kDefaultVelocity;
      end += ConstNoteRecordView::kSize;
    }
  }
  return 1;
}

int InsertMeasureChords(ScoreBuffer* score, const std::vector<RecognizedChord>& chords,
                        const std::vector<uint8_t>& beamLevels, const StaveGeometry& geo, const ChordParams& p,
                        bool twoVoices)
{
  auto levelsOf = [&](size_t i) -> uint8_t { return i < beamLevels.size() ? beamLevels[i] : 0; };
  bool columnsOfTwo = false;
  const std::vector<VoiceColumn> columns = SplitVoices(chords, geo, columnsOfTwo, p);
  twoVoices = twoVoices || columnsOfTwo;
  int written = 0;
  bool before = false;
  int beforeRight = 0;  // right edge of the heads of the column written last
  for (const VoiceColumn& column : columns) {
    // A lone chord goes in as the editor puts notes in: with a free voice
    // in a measure of one voice, with its stem's voice in a measure of two.
    // A click on a stem within half a space of the chord before joins that
    // chord, so a chord whose heads stand right of the column before it
    // (the note after a head two voices share, its stem right under the
    // shared head's rising stem) goes in as records of its own.
    if (column.stems.size() == 1) {
      const RecognizedChord& c = column.stems.front();
      const int slot = c.voice >= 0 ? c.voice : c.up ? 0 : 1;
      const uint8_t voice = twoVoices ? uint8_t(slot | chord::kVoiceExplicit) : 0;
      const uint8_t levels = levelsOf(column.source.front());
      const bool follows = before && !c.heads.empty() && HeadCentre(c) >= beforeRight &&
                           (c.stem.left + c.stem.right) / 2 - beforeRight < geo.space / 2;
      written += follows ? InsertRecognizedChord(score, c, levels, voice)
                         : InsertChordThroughPointEdits(score, c, levels, voice);
    } else {
      std::vector<uint8_t> levels;
      for (size_t i : column.source) levels.push_back(levelsOf(i));
      written += InsertVoiceColumn(score, column, twoVoices, levels);
    }
    before = false;
    for (const RecognizedChord& c : column.stems)
      if (!c.heads.empty()) {
        beforeRight = before ? std::max(beforeRight, HeadsRight(c)) : HeadsRight(c);
        before = true;
      }
  }
  return written;
}
