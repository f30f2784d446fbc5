#include "recognition/notes/note_listing.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/core/bytes.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/staff_stream.h"

namespace {

constexpr int kRow = 3;
constexpr double kTicksPerQuarter = 96.0;

struct StaffNote {
  int measure = 0;
  int32_t onset = 0;  // ticks after the measure start
  int32_t duration = 0;
  int pitch = 0;
  bool tieOn = false;
};

int32_t ValueTicks(int value, int dots)
{
  if (value < 1 || value > 9)
    return 0;
  int32_t ticks = value == 1 ? 768 : (384 >> (value - 2));
  int32_t add = ticks;
  for (int d = 0; d < std::min(dots, 3); ++d) {
    add /= 2;
    ticks += add;
  }
  return ticks;
}

int AccidentalAlter(uint8_t code)
{
  switch (code & ~0x04) {
    case 0x80: return 1;
    case 0xC0: return 2;
    case 0x20: return -1;
    case 0x30: return -2;
    case 0x08: return 0;
    default: return 99;  // none
  }
}

// The notes of row kRow's staff, measure by measure.
std::vector<StaffNote> ReadStaff(ScoreBuffer* score, int& measures)
{
  std::vector<StaffNote> out;
  measures = 0;
  const StaffRecords r = StaffRecords::OfRow(score, kRow);
  if (!r)
    return out;
  int clef = 1, key = 0, measure = 0;
  std::map<int, int> alters;  // diatonic -> alteration in this measure
  int32_t onset = 0, duration = 0;
  for (int off = 0; off >= 0; off = r.Next(off)) {
    const uint8_t* rec = r.At(off);
    switch (r.KindAt(off)) {
      case kKindClef:
        clef = rec[ConstClefRecordView::kType] & 0x7f;
        break;
      case kKindKysg:
        if (r.AtKind(off, kKindKysg, ConstKeySigRecordView::kSize)) {
          const int count = rec[ConstKeySigRecordView::kCount];
          key = rec[ConstKeySigRecordView::kFlats] == 1 ? -count : count;
        }
        break;
      case kKindBarl:
        ++measure;
        alters.clear();
        break;
      case kKindVrte:
        if (r.AtKind(off, kKindVrte, ConstChordRecordView::kSize))
          onset = int32_t(kv::LoadU32LE(rec, ConstChordRecordView::kOnset));
        break;
      case kKindStem:
        if (r.AtKind(off, kKindStem, ConstStemRecordView::kSize))
          duration = ValueTicks(rec[ConstStemRecordView::kNoteValue] & 0x7f, rec[ConstStemRecordView::kDots] & 0x0f);
        if (rec[ConstStemRecordView::kNoteValue] & 0x80)
          duration = 0;  // a measure rest
        break;
      case kKindNote: {
        if (!r.AtKind(off, kKindNote, ConstNoteRecordView::kSize) || duration == 0)
          break;
        const int diatonic = DiatonicOfStep(clef, rec[chord::kNoteStep]);
        int alter = AccidentalAlter(rec[chord::kNoteAccidental]);
        if (alter != 99)
          alters[diatonic] = alter;
        else if (auto it = alters.find(diatonic); it != alters.end())
          alter = it->second;
        else
          alter = KeyAlteration(key, diatonic);
        out.push_back({measure, onset, duration, PitchOfDiatonic(diatonic, alter), (rec[chord::kNoteTies] & 0xf0) != 0});
        break;
      }
      default:
        break;
    }
  }
  measures = measure + 1;
  return out;
}

}  // namespace

int DiatonicOfStep(int clef, int step)
{
  int bottom = 30;  // E4
  switch (clef) {
    case 2: bottom = 18; break;  // G2
    case 3: bottom = 26; break;  // A3
    case 4: bottom = 24; break;  // F3
    case 5: bottom = 22; break;  // D3
    case 6: bottom = 37; break;
    case 7: bottom = 23; break;
    case 8: bottom = 25; break;
    case 9: bottom = 11; break;
    default: break;
  }
  return bottom + step - 128;
}

int PitchOfDiatonic(int diatonic, int alter)
{
  static const int kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
  const int octave = diatonic >= 0 ? diatonic / 7 : -((6 - diatonic) / 7);
  const int letter = diatonic - 7 * octave;
  return 12 * (octave + 1) + kSemitones[letter] + alter;
}

int KeyAlteration(int key, int diatonic)
{
  static const int kSharps[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
  static const int kFlats[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
  const int letter = ((diatonic % 7) + 7) % 7;
  for (int i = 0; i < std::min(std::abs(key), 7); ++i)
    if ((key > 0 ? kSharps[i] : kFlats[i]) == letter)
      return key > 0 ? 1 : -1;
  return 0;
}

std::vector<ListedNote> ListScoreNotes(ScoreBuffer* score)
{
  std::vector<ListedNote> out;
  if (SeekPart(score, kRow, 0) != kLevelPart)
    return out;
  int32_t systemStart = 0;
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page) {
    for (int sys = 0; SeekSystem(score, kRow, sys) == kLevelSystem; ++sys) {
      std::vector<std::vector<StaffNote>> staves;
      std::vector<int32_t> lengths;
      for (int t = 0; SeekStaff(score, kRow, t) == kLevelStaff; ++t) {
        int measures = 0;
        staves.push_back(ReadStaff(score, measures));
        if (lengths.size() < size_t(measures))
          lengths.resize(size_t(measures), 0);
        for (const StaffNote& n : staves.back())
          lengths[size_t(n.measure)] = std::max(lengths[size_t(n.measure)], n.onset + n.duration);
      }
      std::vector<int32_t> starts(lengths.size() + 1, systemStart);
      for (size_t m = 0; m < lengths.size(); ++m) starts[m + 1] = starts[m] + lengths[m];
      for (size_t t = 0; t < staves.size(); ++t) {
        std::vector<ListedNote> staffNotes;
        std::vector<bool> tied;
        for (const StaffNote& n : staves[t]) {
          staffNotes.push_back({1, int(t) + 1, (starts[size_t(n.measure)] + n.onset) / kTicksPerQuarter,
                                n.duration / kTicksPerQuarter, n.pitch});
          tied.push_back(n.tieOn);
        }
        // A tied note takes the length of the note it is tied to.
        for (size_t i = staffNotes.size(); i-- > 0;) {
          if (!tied[i])
            continue;
          ListedNote& a = staffNotes[i];
          for (size_t j = i + 1; j < staffNotes.size(); ++j) {
            ListedNote& b = staffNotes[j];
            if (b.pitch == a.pitch && b.duration > 0 && std::abs(b.onset - (a.onset + a.duration)) < 1e-6) {
              a.duration += b.duration;
              b.duration = -1;  // merged
              break;
            }
          }
        }
        for (const ListedNote& n : staffNotes)
          if (n.duration > 0)
            out.push_back(n);
      }
      systemStart = starts.back();
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ListedNote& a, const ListedNote& b) {
    return a.part != b.part ? a.part < b.part : a.staff != b.staff ? a.staff < b.staff : a.onset < b.onset;
  });
  return out;
}

std::string FormatNoteLine(const ListedNote& n)
{
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d\t%d\t%g\t%g\t%d", n.part, n.staff, n.onset, n.duration, n.pitch);
  return buf;
}
