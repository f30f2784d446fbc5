/*
 * Turns the time spans of each voice into written notation. FillRestsAndValues follows a voice
 * from bar marker to bar marker, gets value and dots from ComputeNoteValue, and uses the ticks
 * that call returns to decide on tied pieces. SplitRestsAtBeats runs after it because it reads the
 * bar numbers and tuplet marks set on the way. PitchToStaffPosition works apart from the lists: it
 * reads and updates an AccidentalTable, so Seed comes first and keys must follow in the order they
 * are written.
 */
#include "score_midi/note_values.h"

#include <algorithm>

// Halves the whole note until the length plus the tolerance reaches it, then takes up to two dots
// from what is left. With a whole of 384 and an off grid of 24, 144 ticks stop at k = 2: value 4
// covers 96, one dot covers 48, and 0 is returned.
int32_t ComputeNoteValue(const MidiConvSettings& s, QuantNote& record)
{
  const int32_t whole = std::max(s.nWholeTicks, 1);
  int32_t a = record.GetLength();
  const bool triplet = s.bTuplets && IsTripletLength(s, a);
  record.nTuplet = triplet ? 1 : 0;
  // A triplet is measured by the plain value it is written with: 64 ticks count as 96. The
  // remainder is scaled back before it is returned.
  if (triplet)
    a += a / 2;
  const int32_t tolerance = s.nOffGridTicks >= 4 ? s.nOffGridTicks / 4 : 1;
  // Values stop at 1/256: shorter lengths are not written.
  int k = 0;
  while (k < 8 && int64_t(a + tolerance) << k < whole) ++k;
  record.nValue = k + 2;
  record.nDots = 0;
  const int32_t e = whole >> k;
  a -= e;
  if (a >= e / 2 && e / 2 > 0) {
    record.nDots = 1;
    a -= e / 2;
    if (a >= e / 4 && e / 4 > 0) {
      record.nDots = 2;
      a -= e / 4;
    }
  }
  if (triplet)
    a = 2 * a / 3;
  // A length accepted through the tolerance can be shorter than e, which makes the remainder
  // negative.
  return std::max(a, 0);
}

namespace {

constexpr uint32_t kWholeValue = 2;

void SetStem(QuantNote& f, int voice)
{
  if (f.IsRest() || f.nValue == int(kWholeValue)) {
    f.dwStemBeam = 0;
    return;
  }
  f.dwStemBeam = voice == 0 ? kStemUp : kStemDown;
  if (f.nValue >= 5)
    f.dwStemBeam |= kStemFlagged;
}

}  // namespace

void FillRestsAndValues(const VoiceBuildContext& context, VoiceLists& voices, int count)
{
  MidiConvSettings s = context.settings;
  const int32_t gap = s.nOffGridTicks / 4;
  // A remainder of half a grid step or more is written as a tied piece.
  const int32_t continuation = std::max(s.nOffGridTicks / 2, 1);
  for (int v = 0; v < count; ++v) {
    auto& items = voices[size_t(v)].Items();
    auto it = items.begin();
    for (size_t b = 0; b < context.bars.size(); ++b) {
      const ConvBar& bar = context.bars[b];
      s.byNumerator = bar.numerator;
      s.byDenominator = bar.denominator;
      while (it != items.end() && !(it->IsMarker() && it->nBar == int(b))) ++it;
      if (it == items.end())
        break;
      // d is the time up to which the bar is written so far; chordStart is the start a further
      // note of the same chord must have.
      int32_t d = bar.start;
      int32_t chordStart = d;
      for (++it; it != items.end() && !it->IsMarker() && it->nStart < bar.end;) {
        if (it->IsNote() && it->GetLength() <= 0) {
          it = items.erase(it);
          continue;
        }
        if (d < it->nStart && it->nStart - d > gap) {
          QuantNote rest = QuantNote::Rest(d, it->nStart);
          rest.nVoice = v;
          it = items.insert(it, rest);
        }
        QuantNote& f = *it;
        f.nBar = int(b);
        const int32_t r = ComputeNoteValue(s, f);
        // Must come before the value is negated below, since SetStem compares positive value
        // codes.
        SetStem(f, v);
        // Same start and same written end as the note before: a negative value marks a further
        // note of that chord.
        if (f.nStart == chordStart && f.nEnd - r == d && f.IsNote()) {
          f.nDots = 0;
          f.nValue = -f.nValue;
        } else {
          chordStart = f.nEnd - r > d ? d : f.nStart;
          d = f.nEnd - r;
        }
        // With a whole of 384 and a grid of 24, a note of 240 ticks becomes a half note with 48
        // left. That is at least 12, so an eighth is tied on; the loop reaches it later and gives
        // it its own value.
        if (r >= continuation) {
          QuantNote piece = f.IsNote() ? QuantNote::Note(d, f.nEnd, f.byKey) : QuantNote::Rest(d, f.nEnd);
          piece.nVoice = v;
          piece.pEvent = f.pEvent;
          piece.dwTie = f.dwTie & kTieToNext;
          if (f.IsNote())
            f.dwTie |= kTieToNext;
          f.nEnd = d;
          f.UpdateLength();
          // Skips the records that start before the piece ends, so the other notes of this chord
          // are still compared with the same chordStart and d.
          auto at = std::next(it);
          while (at != items.end() && !at->IsMarker() && at->nStart < piece.nEnd) ++at;
          items.insert(at, piece);
        }
        auto next = std::next(it);
        if (next != items.end() && next->IsMarker() && it->nEnd < bar.end) {
          QuantNote rest = QuantNote::Rest(it->nEnd, bar.end);
          rest.nVoice = v;
          rest.nBar = int(b);
          ComputeNoteValue(s, rest);
          next = items.insert(next, rest);
          it = next;
          break;
        }
        it = next;
      }
    }
  }
  if (context.settings.bDivideByBeats)
    SplitRestsAtBeats(context, voices, count);
}

void SplitRestsAtBeats(const VoiceBuildContext& context, VoiceLists& voices, int count)
{
  MidiConvSettings s = context.settings;
  for (int v = 0; v < count; ++v) {
    auto& items = voices[size_t(v)].Items();
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (!it->IsRest() || it->nTuplet != 0 || it->nBar < 0 || size_t(it->nBar) >= context.bars.size())
        continue;
      const ConvBar& bar = context.bars[size_t(it->nBar)];
      const int32_t beat = std::max(s.nWholeTicks / std::max(bar.denominator, 1), 1);
      const int32_t offset = it->nStart - bar.start;
      if (it->nStart >= bar.end || offset % beat == 0)
        continue;
      // With beats of 96, a rest from 48 to 240 is cut at 96. The second part starts on a beat, so
      // the loop leaves it whole.
      const int32_t next = bar.start + beat * (offset / beat + 1);
      if (next >= it->nEnd)
        continue;
      QuantNote rest = QuantNote::Rest(next, it->nEnd);
      rest.nVoice = v;
      rest.nBar = it->nBar;
      it->nEnd = next;
      it->UpdateLength();
      s.byNumerator = bar.numerator;
      s.byDenominator = bar.denominator;
      ComputeNoteValue(s, *it);
      ComputeNoteValue(s, *items.insert(std::next(it), rest));
    }
  }
}

// Entries belong to the natural key a note is written on: two sharps mark pitches 5 and 0 in each
// seeded octave.
void AccidentalTable::Seed(int key)
{
  static constexpr int kSharpOrder[7] = {5, 0, 7, 2, 9, 4, 11};
  static constexpr int kFlatOrder[7] = {11, 4, 9, 2, 7, 0, 5};
  m_entries.fill(0);
  m_key = std::clamp(key, -7, 7);
  for (int octave = 0; octave < 10; ++octave)
    for (int i = 0; i < std::abs(m_key); ++i) {
      const int pitch = m_key > 0 ? kSharpOrder[i] : kFlatOrder[i];
      m_entries[size_t(octave * 12 + pitch)] = m_key > 0 ? kAccSharp : kAccFlat;
    }
}

StaffPlace PitchToStaffPosition(int key, int clef, int halfSpace, AccidentalTable& table)
{
  const int octave = key / 12;
  const int pitch = key % 12;
  const int base = ((clef == 2 ? 33 : 45) - 7 * octave) * halfSpace;
  // Leaves a hole between pitches 4 and 5, which have no black key between them. Even e is then a
  // white key, odd e a black one, and e / 2 the scale step. Key 77 in treble gives step 3 and base
  // 3, the top line.
  const int e = pitch > 4 ? pitch + 1 : pitch;
  StaffPlace place{base - (e / 2) * halfSpace, 0};
  if (e % 2 == 0) {
    if (table[key] == kAccSharp || table[key] == kAccFlat) {
      table[key] = kAccNatural;
      place.accidental = kAccNatural;
    }
  } else if (table.Key() < 0) {
    // Written on the white key above with a flat.
    place.y -= halfSpace;
    if (table[key + 1] != kAccFlat) {
      table[key + 1] = kAccFlat;
      place.accidental = kAccFlat;
    }
  } else if (table[key - 1] != kAccSharp) {
    table[key - 1] = kAccSharp;
    place.accidental = kAccSharp;
  }
  return place;
}
