/*
 * Holds the records of a voice with a cursor, m_current, and prepares them for notation. Quantize
 * moves starts and ends to the grid and may leave notes without length; SplitOverlaps drops those
 * and cuts the rest until notes sounding together share start and end. SetBeams and CloseOpenBeams
 * start at the cursor and stop at a bar marker, so the caller must first place it inside the
 * wanted bar. SetBeams also needs value codes and tuplet marks already set.
 */
#include "score_midi/quant_note_list.h"

#include <algorithm>
#include <vector>

QuantNote QuantNote::Note(int32_t start, int32_t end, int key, int velocity, int channel)
{
  QuantNote note;
  note.nStart = start;
  note.nEnd = end;
  note.byKey = uint8_t(key);
  note.byVelocity = uint8_t(velocity);
  note.byChannel = uint8_t(channel);
  note.UpdateLength();
  return note;
}

QuantNote QuantNote::Rest(int32_t start, int32_t end)
{
  QuantNote rest = Note(start, end, 0);
  rest.dwKind = kQuantRest;
  return rest;
}

// The marker keeps the bar's start and end, but its length is forced to 0 after Note has computed
// one.
QuantNote QuantNote::Marker(int32_t start, int32_t end, int bar)
{
  QuantNote marker = Note(start, end, 0);
  marker.dwKind = kQuantBarMarker;
  marker.nBar = bar;
  marker.nLength = 0;
  return marker;
}

// Halves go up: 36 on a grid of 24 becomes 48. Meant for times from 0 on, as the division
// truncates toward zero.
int32_t RoundToGrid(int32_t x, int32_t g)
{
  g = std::max(g, 1);
  return g * ((x + g / 2) / g);
}

namespace {

// g x ceiling(x / g) for x >= 0; x itself when it is not positive.
int32_t CeilToGrid(int32_t x, int32_t g)
{
  g = std::max(g, 1);
  return x <= 0 ? x : g * ((x + g - 1) / g);
}

}  // namespace

QuantNote& CQuantNoteList::Append(const QuantNote& record)
{
  m_current = m_records.insert(m_records.end(), record);
  return *m_current;
}

// The cursor moves to the new record; with the cursor at the end this appends.
QuantNote& CQuantNoteList::InsertBefore(const QuantNote& record)
{
  m_current = m_records.insert(m_current, record);
  return *m_current;
}

bool CQuantNoteList::HasNext() const
{
  return m_current != m_records.end() && std::next(m_current) != m_records.end();
}

bool CQuantNoteList::First()
{
  m_current = m_records.begin();
  return m_current != m_records.end();
}

// Drops a note without length while stepping past it, unless it is the last record, which is
// stepped over and kept.
bool CQuantNoteList::Next()
{
  if (m_current == m_records.end())
    return false;
  if (m_current->IsNote() && m_current->GetLength() <= 0 && HasNext())
    m_current = m_records.erase(m_current);
  else
    ++m_current;
  return m_current != m_records.end();
}

void CQuantNoteList::RemoveCurrent()
{
  if (m_current != m_records.end())
    m_current = m_records.erase(m_current);
}

int CQuantNoteList::FreeAll()
{
  const int count = int(m_records.size());
  m_records.clear();
  // Clearing invalidates the cursor, so it has to be set again.
  m_current = m_records.end();
  return count;
}

// Starts go to the start grid S (the NoteOn grid doubled for tuplets; without
// tuplets the NoteOff grid, so that starts and ends share one grid), ends to
// the end grid or to whole grid steps of duration.
void CQuantNoteList::Quantize(const MidiConvSettings& s)
{
  const int32_t fine = std::max(s.nWholeTicks / 64, 1);
  const int32_t on = std::max(s.nOnGridTicks, 1);
  const int32_t off = std::max(s.nOffGridTicks, 1);
  const int32_t startGrid = s.bTuplets ? 2 * on : off;
  const int32_t endGrid = s.bTuplets ? 2 * off : off;
  for (QuantNote& note : m_records) {
    if (!note.IsNote())
      continue;
    if (s.nQuantMode == 0) {
      note.nStart = RoundToGrid(note.nStart, fine);
      note.nEnd = RoundToGrid(note.nEnd, fine);
    } else {
      const int32_t start = RoundToGrid(note.nStart, startGrid);
      if (s.nQuantMode == 1) {
        note.nEnd = s.bTuplets ? start + CeilToGrid(note.nEnd - start, endGrid) : RoundToGrid(note.nEnd, off);
      } else {
        // Measured from the rounded start. On a start grid of 24 without tuplets, a duration of 30
        // becomes 48 with density 1 (rounded up) and 24 with density 2 (nearest) or any other
        // (rounded down). A result of 0 or less leaves the note for SplitOverlaps to remove.
        int32_t d = note.nEnd - start;
        if (s.nDensity == 1)
          d += startGrid - 1;
        else if (s.nDensity == 2)
          d += startGrid / 2;
        d = d <= 0 ? d : startGrid * (d / startGrid);
        if (s.bTuplets)
          d = CeilToGrid(d, endGrid);
        note.nEnd = start + d;
      }
      note.nStart = start;
    }
    note.UpdateLength();
  }
}

void CQuantNoteList::SplitOverlaps()
{
  // Notes left without length by the quantiser go first.
  m_records.remove_if([](const QuantNote& r) { return r.IsNote() && r.GetLength() <= 0; });
  auto it = std::find_if(m_records.begin(), m_records.end(), [](const QuantNote& r) { return r.IsNote(); });
  while (it != m_records.end()) {
    if (!it->IsNote()) {
      ++it;
      continue;
    }
    auto end = it;
    int32_t t = it->nEnd;
    int count = 0;
    for (; end != m_records.end() && end->IsNote() && end->nStart == it->nStart; ++end, ++count)
      t = std::min(t, end->nEnd);
    if (end != m_records.end() && end->IsNote() && end->nStart <= t)
      t = end->nStart;
    std::vector<QuantNote> pieces;
    if (count > 1 || it->nEnd > t)
      for (auto n = it; n != end; ++n)
        if (n->nEnd > t) {
          QuantNote piece = QuantNote::Note(t, n->nEnd, n->byKey);
          piece.pEvent = n->pEvent;
          pieces.push_back(piece);
          n->nEnd = t;
          n->UpdateLength();
        }
    m_records.insert(end, pieces.begin(), pieces.end());
    // Goes on with the first remainder, which may need further cuts and is grouped with following
    // notes that start at the same time.
    it = std::prev(end, std::ptrdiff_t(pieces.size()));
    if (pieces.empty())
      it = end;
  }
}

// Clears a right beam that the following record does not take up. Records at barStart are exempt,
// and the last record of the list stays as it is.
void CQuantNoteList::CloseOpenBeams(int32_t barStart)
{
  for (auto it = m_current; it != m_records.end(); ++it) {
    if (it != m_current && it->IsMarker())
      break;
    const auto next = std::next(it);
    if (next != m_records.end() && it->nStart != barStart && next->nBeamsLeft == 0)
      it->nBeamsRight = 0;
  }
}

// Groups the bar's notes into chords, then decides for each neighbouring pair whether a beam joins
// them. The cursor itself does not move.
void CQuantNoteList::SetBeams(const MidiConvSettings& s)
{
  const int num = std::max(s.byNumerator, 1);
  int32_t beat = std::max<int32_t>((s.nBarEnd - s.nBarStart) / num, 1);
  if (s.byDenominator == 2)
    beat = std::max<int32_t>(beat / 2, 1);
  // Here a beam may run across two beats. In 4/4 with beats of 96, eighths at 0, 48, 96 and 144
  // share one beam and a new one starts at 192; without this, beams would break at 96 too.
  const bool evenBeats = !s.bDivideByBeats && ((num == 4 && s.byDenominator == 4) || s.byDenominator == 2 ||
                                               (s.byDenominator == 8 && (num == 4 || num == 6 || num == 8 ||
                                                                         num == 10 || num == 12)));
  auto onBeat = [&](int32_t tick) { return (tick - s.nBarStart) % beat == 0; };
  auto onEvenBeat = [&](int32_t tick) {
    const int32_t o = tick - s.nBarStart;
    return o % beat == 0 && (o / beat) % 2 == 0;
  };

  // The chords of the bar: [first, end) runs of notes with one start and end.
  struct Chord {
    Iterator first, end;
    bool afterNote;  // the record before it is a note
  };
  std::vector<Chord> chords;
  bool previousNote = false;
  for (auto it = m_current; it != m_records.end() && !it->IsMarker();) {
    if (!it->IsNote()) {
      previousNote = false;
      ++it;
      continue;
    }
    Chord chord{it, it, previousNote};
    while (chord.end != m_records.end() && chord.end->IsNote() && chord.end->nStart == it->nStart &&
           chord.end->nEnd == it->nEnd) {
      chord.end->nBeamsLeft = chord.end->nBeamsRight = 0;
      ++chord.end;
    }
    chords.push_back(chord);
    previousNote = true;
    it = chord.end;
  }
  // Further chord notes carry negative values, hence the absolute value.
  auto value = [](const Chord& c) { return std::abs(c.first->nValue); };
  auto beamedLeft = [](const Chord& c) { return c.first->nBeamsLeft > 0; };
  // Goes left to right because beamedLeft(p) reads what the previous step wrote; this is how a
  // beam grows beyond two chords.
  for (size_t i = 1; i < chords.size(); ++i) {
    const Chord& p = chords[i - 1];
    const Chord& c = chords[i];
    if (!c.afterNote || value(p) < 5 || value(c) < 5 || c.first->nStart != p.first->nEnd ||
        (p.first->nTuplet != 0) != (c.first->nTuplet != 0))
      continue;
    bool beam;
    if (evenBeats)
      beam = onEvenBeat(p.first->nStart) ||
             (!onEvenBeat(c.first->nStart) && (onBeat(p.first->nStart) || beamedLeft(p)));
    else
      beam = onBeat(p.first->nStart) || (!onBeat(c.first->nStart) && beamedLeft(p));
    if (!beam)
      continue;
    for (auto n = p.first; n != p.end; ++n) {
      // Beams follow each chord's own value: an eighth has 1, a sixteenth 2, so the two sides of a
      // pair can differ. A beam replaces the flag set by SetStem.
      n->nBeamsRight = value(p) - 4;
      n->dwStemBeam = (n->dwStemBeam | kStemBeamed) & ~kStemFlagged;
    }
    for (auto n = c.first; n != c.end; ++n) {
      n->nBeamsLeft = value(c) - 4;
      n->dwStemBeam = (n->dwStemBeam | kStemBeamed) & ~kStemFlagged;
    }
  }
}

