#include "score_midi/voice_lists.h"

#include <algorithm>
#include <cstdlib>

#include "midi/midi_track.h"
#include "midi/note_events.h"

TrackNoteReader::TrackNoteReader(const CMidiTrack& track, uint32_t channelFilter)
    : m_track(track), m_filter(channelFilter), m_position(track.Events().TailIndex())
{
}

TrackNoteReader::Read TrackNoteReader::Next(QuantNote& note)
{
  // The list runs from the latest (head) to the earliest (tail).
  auto* event = static_cast<const CMidiEvent*>(m_track.Events().GetNext(m_position, 1));
  if (!event || event->IsEndOfTrack())
    return Read::kEnd;
  if (!event->IsNote() || !event->IsNoteOn())
    return Read::kOther;
  const int channel = event->GetChannelKey() & 0xF;
  // Drum keys name instruments, not pitches: they are never notes.
  if (channel == kConvDrumChannel || (m_filter != kAllConvChannels && m_filter != uint32_t(channel)))
    return Read::kOther;
  const CMidiEvent* partner = event->GetPartner();
  const int32_t start = event->GetAbsoluteTime();
  const int32_t end = partner ? partner->GetAbsoluteTime() : start;
  if (end <= start)
    return Read::kOther;
  note = QuantNote::Note(start, end, event->GetKey() & 0x7F, event->GetVelocity(), channel);
  note.pEvent = event;
  return Read::kNote;
}

void SortIntoList(CQuantNoteList& source, CQuantNoteList& destination)
{
  auto& items = source.Items();
  items.remove_if([](const QuantNote& r) { return r.IsNote() && r.GetLength() <= 0; });
  // Stable: the source is in start order, so a sort by start, then key
  // downward, groups every start.
  items.sort([](const QuantNote& a, const QuantNote& b) {
    return a.nStart != b.nStart ? a.nStart < b.nStart : a.GetKey() > b.GetKey();
  });
  for (const QuantNote& record : items) destination.Append(record);
  source.FreeAll();
}

int GuessClef(const CQuantNoteList& list)
{
  long sum = 0;
  long count = 0;
  for (const QuantNote& r : list.Items())
    if (r.IsNote()) {
      sum += r.byKey;
      ++count;
    }
  if (count == 0)
    return 1;
  const long average = sum / count;
  return std::labs(average - 70) < std::labs(average - 50) ? 1 : 2;
}

namespace {

void TakeIntoVoice(CQuantNoteList& voice, const QuantNote& note, int v)
{
  QuantNote copy = QuantNote::Note(note.nStart, note.nEnd, note.byKey, note.byVelocity, note.byChannel);
  copy.nVoice = v;
  copy.pEvent = note.pEvent;
  voice.Append(copy);
  voice.nLastEnd = copy.nEnd;
  voice.nMaxKey = std::max(voice.nMaxKey, int(copy.byKey));
  voice.nMinKey = std::min(voice.nMinKey, int(copy.byKey));
  voice.nLastEndRead = copy.GetEnd();
}

void Warn(VoiceBuildContext& context)
{
  if (context.bVoiceWarned)
    return;
  context.bVoiceWarned = true;
  if (context.voiceWarning)
    context.voiceWarning();
}

}  // namespace

int SeparateByOverlap(VoiceBuildContext& context, CQuantNoteList& list, VoiceLists& voices)
{
  int highest = -1;
  auto& items = list.Items();
  for (auto it = items.begin(); it != items.end();) {
    if (!it->IsNote()) {
      ++it;
      continue;
    }
    // The column: notes starting together, highest key first, cut into
    // groups that end together.
    const int32_t start = it->nStart;
    std::vector<std::vector<const QuantNote*>> groups;
    for (; it != items.end() && it->IsNote() && it->nStart == start; ++it) {
      if (groups.empty() || groups.back().front()->nEnd != it->nEnd) {
        if (groups.size() == size_t(kMaxConvVoices)) {
          Warn(context);
          continue;
        }
        groups.emplace_back();
      }
      groups.back().push_back(&*it);
    }
    std::vector<int> free;
    for (int v = 0; v < kMaxConvVoices; ++v)
      if (voices[size_t(v)].nLastEnd <= start)
        free.push_back(v);
    if (free.empty() || free.size() < groups.size()) {
      Warn(context);
      continue;
    }
    if (context.bSplitChords && context.nVoicing == 0 && free.size() == size_t(kMaxConvVoices) &&
        groups.size() == 1 && groups[0].size() >= 2) {
      // The chord divides at its widest interval (the first of equal ones).
      std::vector<const QuantNote*>& chord = groups[0];
      size_t cut = 0;
      int widest = -1;
      for (size_t i = 0; i + 1 < chord.size(); ++i) {
        const int gap = chord[i]->byKey - chord[i + 1]->byKey;
        if (gap > widest) {
          widest = gap;
          cut = i + 1;
        }
      }
      if (widest == 0)
        cut = size_t(std::max<long>(1, long(chord.size() + 1) / 2 - 1));
      std::vector<const QuantNote*> lower(chord.begin() + long(cut), chord.end());
      chord.resize(cut);
      groups.push_back(lower);
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      const int v = free[g];
      CQuantNoteList& voice = voices[size_t(v)];
      voice.nLastStart = groups[g].front()->nStart;
      voice.nLastEnd = groups[g].front()->nEnd;
      voice.nMaxKey = 0;
      voice.nMinKey = 255;
      for (const QuantNote* note : groups[g]) TakeIntoVoice(voice, *note, v);
      highest = std::max(highest, v);
    }
  }
  return highest;
}

int SeparateByChannel(VoiceBuildContext& context, CQuantNoteList& list, VoiceLists& voices)
{
  context.channelVoice.fill(-1);
  int channels = 0;
  for (int c = 0; c < 16; ++c)
    if (context.trackChannels & (1u << c))
      context.channelVoice[size_t(c)] = int8_t(channels++);
  for (const QuantNote& note : list.Items()) {
    if (!note.IsNote() || note.byChannel > 15)
      continue;
    const int v = context.channelVoice[note.byChannel];
    if (v < 0 || v >= kMaxConvVoices)
      continue;  // a fifth or later channel
    CQuantNoteList& voice = voices[size_t(v)];
    voice.nLastStart = note.nStart;
    voice.nLastEnd = note.nEnd;
    TakeIntoVoice(voice, note, v);
  }
  return std::min(channels, kMaxConvVoices) - 1;
}

void SplitNoteAt(CQuantNoteList& list, CQuantNoteList::Iterator note, int voice, int bar, int32_t t)
{
  QuantNote piece = QuantNote::Note(t, note->nEnd, note->byKey);
  piece.nVoice = voice;
  piece.nBar = bar + 1;
  piece.pEvent = note->pEvent;
  note->nEnd = t;
  note->dwTie |= kTieToNext;
  note->UpdateLength();
  auto& items = list.Items();
  auto at = std::next(note);
  while (at != items.end() && (at->nStart < t || (at->nStart == t && at->GetKey() > piece.byKey))) ++at;
  items.insert(at, piece);
}

bool IsTripletLength(const MidiConvSettings& settings, int32_t length)
{
  return length > 0 && (settings.nWholeTicks / length) % 3 == 0 && settings.nWholeTicks / length > 0;
}

namespace {

using Iterator = CQuantNoteList::Iterator;

// The chord that starts at first: first up to the last record starting
// with it. [first, last] inclusive.
struct Segment {
  Iterator first, last;
  bool note = false;  // false: the voice stands at the next bar's marker
  int32_t start = 0, end = 0;
};

Segment ChordAt(Iterator at)
{
  Segment segment{at, at, at->IsNote(), at->nStart, at->nEnd};
  if (!segment.note)
    return segment;
  for (auto next = std::next(at); next->IsNote() && next->nStart == at->nStart; ++next) {
    segment.last = next;
    segment.end = std::max(segment.end, next->nEnd);
  }
  return segment;
}

// When the record before first stops sounding: a note's end, a marker's
// start.
int32_t EndBefore(Iterator first)
{
  const auto before = std::prev(first);
  return before->IsMarker() ? before->nStart : before->nEnd;
}

// Each voice's bar markers, in bar order (the final marker last).
std::vector<std::vector<Iterator>> BarMarkers(VoiceLists& voices, int count)
{
  std::vector<std::vector<Iterator>> markers{size_t(count)};
  for (int v = 0; v < count; ++v)
    for (auto it = voices[size_t(v)].Items().begin(); it != voices[size_t(v)].Items().end(); ++it)
      if (it->IsMarker())
        markers[size_t(v)].push_back(it);
  return markers;
}

// Notes of two voices that cross in one bar change voices: at each step the
// chords the voices stand at are compared, pairs that overlap with different
// ends are first widened over the following notes that fit, and a lower
// voice's chord lying under the higher voice's trades places with it when
// what follows both starts after both.
void UncrossBar(VoiceLists& voices, int count, const std::vector<Iterator>& opening)
{
  std::vector<Iterator> at(static_cast<size_t>(count));
  for (int v = 0; v < count; ++v) at[size_t(v)] = std::next(opening[size_t(v)]);
  std::vector<Segment> segments(static_cast<size_t>(count));
  for (;;) {
    bool open = false;
    for (int v = 0; v < count; ++v) {
      segments[size_t(v)] = ChordAt(at[size_t(v)]);
      open = open || segments[size_t(v)].note;
    }
    if (!open)
      break;
    // Alignment: the segment that ends first takes in the records after it
    // that end no later than the other.
    for (bool changed = true; changed;) {
      changed = false;
      for (int k = 0; k + 1 < count; ++k) {
        Segment& a = segments[size_t(k)];
        Segment& b = segments[size_t(k + 1)];
        if (!a.note || !b.note || a.end == b.end || !(a.start < b.end && b.start < a.end))
          continue;
        Segment& shorter = a.end < b.end ? a : b;
        const int32_t limit = std::max(a.end, b.end);
        for (auto next = std::next(shorter.last); next->IsNote() && next->nEnd <= limit; ++next) {
          shorter.last = next;
          shorter.end = std::max(shorter.end, next->nEnd);
          changed = true;
        }
      }
    }
    for (int k = 0; k + 1 < count; ++k) {
      Segment& a = segments[size_t(k)];
      Segment& b = segments[size_t(k + 1)];
      if (!a.note || !b.note || a.first->byKey >= b.last->byKey)
        continue;
      const auto afterA = std::next(a.last);
      const auto afterB = std::next(b.last);
      const int32_t ends = std::max(a.end, b.end);
      if (afterA->nStart < ends || afterB->nStart < ends)
        continue;
      // Each segment must also fit after what its new voice sounded before,
      // so that no voice holds two notes at once.
      if (a.start < EndBefore(b.first) || b.start < EndBefore(a.first))
        continue;
      auto& listA = voices[size_t(k)].Items();
      auto& listB = voices[size_t(k + 1)].Items();
      CQuantNoteList::Records taken;
      taken.splice(taken.end(), listA, a.first, afterA);
      listA.splice(afterA, listB, b.first, afterB);
      listB.splice(afterB, taken);
      std::swap(a, b);
      at[size_t(k)] = a.first;
      at[size_t(k + 1)] = b.first;
    }
    int32_t t = INT32_MAX;
    for (const Segment& segment : segments)
      if (segment.note)
        t = std::min(t, segment.end);
    for (int v = 0; v < count; ++v) {
      const Segment& segment = segments[size_t(v)];
      if (segment.note && segment.end <= t)
        at[size_t(v)] = std::next(segment.last);
    }
  }
}

// Where a chord of a voice sounds over a voice below it that is silent for
// the whole chord, the chord's lower notes move into that voice; it divides
// at its widest interval (the last of equal ones; at the lowest, after its
// upper half).
void DivideChordsOfBar(VoiceLists& voices, int count, const std::vector<Iterator>& opening, int32_t barStart)
{
  struct Walk {
    Iterator next;         // the record the voice takes next
    int32_t time = 0;      // when it takes it
    int32_t itemStart = 0; // start of what it sounds or rests now
    bool done = false;
    bool silent = true;
    bool begunChord = false;
    Iterator chord;        // the chord it sounds
    int notes = 0;
  };
  std::vector<Walk> walks(static_cast<size_t>(count));
  int used = 0;
  for (int v = 0; v < count; ++v) {
    Walk& w = walks[size_t(v)];
    w.next = std::next(opening[size_t(v)]);
    w.time = barStart;
    w.itemStart = barStart;
    if (w.next->IsNote())
      used = v + 1;
  }
  for (;;) {
    int32_t t = INT32_MAX;
    for (const Walk& w : walks)
      if (!w.done)
        t = std::min(t, w.time);
    if (t == INT32_MAX)
      break;
    for (Walk& w : walks) {
      w.begunChord = false;
      if (w.done || w.time != t)
        continue;
      if (!w.next->IsNote()) {
        w.done = true;
        w.silent = true;
        w.time = INT32_MAX;
        continue;
      }
      if (w.next->nStart > w.time) {
        w.silent = true;
        w.itemStart = w.time;
        w.time = w.next->nStart;
        continue;
      }
      const Segment chord = ChordAt(w.next);
      w.silent = false;
      w.begunChord = true;
      w.chord = chord.first;
      w.itemStart = chord.start;
      w.notes = int(std::distance(chord.first, std::next(chord.last)));
      w.time = chord.end;
      w.next = std::next(chord.last);
    }
    for (int k = 0; k + 1 < used; ++k) {
      Walk& upper = walks[size_t(k)];
      Walk& lower = walks[size_t(k + 1)];
      if (!upper.begunChord || upper.notes < 2 || lower.begunChord || !lower.silent)
        continue;
      const int32_t chordStart = upper.chord->nStart;
      const int32_t chordEnd = upper.time;
      // The lower voice rests from before the chord until after it; its
      // next note (or the bar's end) comes no earlier than the chord's end.
      const int32_t resumes = lower.done ? INT32_MAX : lower.next->nStart;
      if (lower.itemStart > chordStart || resumes < chordEnd || (!lower.done && lower.time < chordEnd))
        continue;
      std::vector<Iterator> notes;
      for (auto it = upper.chord; int(notes.size()) < upper.notes; ++it) notes.push_back(it);
      size_t cut = 1;
      int widest = -1;
      for (size_t i = 0; i + 1 < notes.size(); ++i) {
        const int gap = notes[i]->byKey - notes[i + 1]->byKey;
        if (gap >= widest) {
          widest = gap;
          cut = i + 1;
        }
      }
      if (cut == notes.size() - 1 && notes.size() > 2)
        cut = (notes.size() + 1) / 2;
      int32_t movedEnd = chordStart;
      for (size_t i = cut; i < notes.size(); ++i) movedEnd = std::max(movedEnd, notes[i]->nEnd);
      auto& from = voices[size_t(k)].Items();
      auto& into = voices[size_t(k + 1)].Items();
      into.splice(lower.next, from, notes[cut], std::next(notes.back()));
      upper.notes = int(cut);
      lower.silent = false;
      lower.itemStart = chordStart;
      if (!lower.done)
        lower.time = std::max(movedEnd, t);
    }
  }
}

// Voices lying wholly above the voice numbered before them move ahead of
// it, bar by bar; notes that cross between voices change voices; chords over
// a silent voice share their notes with it. Markers stay in their voices.
void SmoothVoices(VoiceBuildContext& context, VoiceLists& voices, int count)
{
  const size_t bars = context.bars.size();
  const std::vector<std::vector<Iterator>> markers = BarMarkers(voices, count);
  std::vector<Iterator> opening(static_cast<size_t>(count)), closing(static_cast<size_t>(count));
  for (size_t b = 0; b < bars; ++b) {
    for (int v = 0; v < count; ++v) {
      opening[size_t(v)] = markers[size_t(v)][b];
      closing[size_t(v)] = markers[size_t(v)][b + 1];
    }
    auto keys = [&](int v, int& high, int& low) {
      high = 0;
      low = 1000;
      for (auto it = std::next(opening[size_t(v)]); it != closing[size_t(v)]; ++it)
        if (it->IsNote()) {
          high = std::max(high, int(it->byKey));
          low = std::min(low, int(it->byKey));
        }
      return high > 0;
    };
    for (int pass = 1; pass < count; ++pass)
      for (int k = pass - 1; k + 1 < count; ++k) {
        int highK, lowK, highN, lowN;
        if (!keys(k, highK, lowK) || !keys(k + 1, highN, lowN) || lowN < highK)
          continue;
        // Exchange the chains between the two markers.
        CQuantNoteList::Records taken;
        auto& a = voices[size_t(k)].Items();
        auto& c = voices[size_t(k + 1)].Items();
        taken.splice(taken.end(), a, std::next(opening[size_t(k)]), closing[size_t(k)]);
        a.splice(closing[size_t(k)], c, std::next(opening[size_t(k + 1)]), closing[size_t(k + 1)]);
        c.splice(closing[size_t(k + 1)], taken);
      }
    UncrossBar(voices, count, opening);
  }
  if (count < 2)
    return;
  for (size_t b = 0; b < bars; ++b) {
    if (!std::next(markers[1][b])->IsNote())
      continue;
    for (int v = 0; v < count; ++v) opening[size_t(v)] = markers[size_t(v)][b];
    DivideChordsOfBar(voices, count, opening, context.bars[b].start);
  }
}

}  // namespace

namespace {

// Quantising can move a note struck just before the song's last bar line
// onto it: bars of the last bar's meter are added until every note lies in
// a bar, so that nothing is lost.
void CoverNotesWithBars(VoiceBuildContext& context, const VoiceLists& voices, int count)
{
  int32_t end = 0;
  for (int v = 0; v < count; ++v)
    for (const QuantNote& r : voices[size_t(v)].Items())
      if (r.IsNote())
        end = std::max(end, r.nEnd);
  const MidiConvSettings& s = context.settings;
  if (context.bars.empty() && end > 0) {
    const int denominator = std::max<int>(s.byDenominator, 1);
    const int32_t length = std::max<int32_t>(s.byNumerator * s.nWholeTicks / denominator, 1);
    context.bars.push_back({0, length, std::max<int>(s.byNumerator, 1), denominator});
  }
  while (!context.bars.empty() && context.bars.back().end < end && context.bars.size() < kMaxConvBars) {
    ConvBar bar = context.bars.back();
    const int32_t length = std::max(bar.end - bar.start, 1);
    bar.start = bar.end;
    bar.end = bar.start + length;
    context.bars.push_back(bar);
  }
}

}  // namespace

int InsertBarMarkers(VoiceBuildContext& context, VoiceLists& voices, int highestVoice)
{
  const int count = std::min(highestVoice + 1, kMaxConvVoices);
  if (count <= 0)
    return 0;
  CoverNotesWithBars(context, voices, count);
  MidiConvSettings& s = context.settings;
  for (int v = 0; v < count; ++v) {
    auto& items = voices[size_t(v)].Items();
    auto it = items.begin();
    for (size_t i = 0; i < context.bars.size(); ++i) {
      const ConvBar& bar = context.bars[i];
      const int32_t beat = std::max(s.nWholeTicks / std::max(bar.denominator, 1), 1);
      while (it != items.end() && !it->IsMarker() && it->nStart < bar.start) ++it;
      it = items.insert(it, QuantNote::Marker(bar.start, bar.end, int(i)));
      for (++it; it != items.end() && it->nStart < bar.end; ++it) {
        if (!it->IsNote())
          continue;
        if (it->nEnd > bar.end)
          SplitNoteAt(voices[size_t(v)], it, v, int(i), bar.end);
        const int32_t offset = it->nStart - bar.start;
        if (s.bDivideByBeats && offset % beat != 0) {
          const int32_t next = bar.start + beat * (offset / beat + 1);
          if (next < it->nEnd && !IsTripletLength(s, it->GetLength()))
            SplitNoteAt(voices[size_t(v)], it, v, int(i), next);
        }
      }
    }
    const int32_t last = context.bars.empty() ? 0 : context.bars.back().end;
    QuantNote final = QuantNote::Marker(last, last + s.byNumerator * s.nWholeTicks / std::max(s.byDenominator, 1),
                                        int(context.bars.size()));
    // Only a note past the bar cap is left over here.
    items.erase(it, items.end());
    items.push_back(final);
  }
  if (context.bSmoothVoices && count > 1)
    SmoothVoices(context, voices, count);
  for (int v = 0; v < count; ++v)
    for (QuantNote& r : voices[size_t(v)].Items()) r.nVoice = v;
  return count;
}

int BuildVoiceLists(VoiceBuildContext& context, const CMidiTrack& track, uint32_t channelFilter,
                    VoiceLists& voices, int& clef)
{
  CQuantNoteList raw;
  TrackNoteReader reader(track, channelFilter);
  QuantNote note;
  for (TrackNoteReader::Read r; (r = reader.Next(note)) != TrackNoteReader::Read::kEnd;)
    if (r == TrackNoteReader::Read::kNote)
      raw.Append(note);
  clef = 1;
  if (raw.Empty())
    return 0;
  CQuantNoteList sorted;
  SortIntoList(raw, sorted);
  sorted.Quantize(context.settings);
  if (!context.bMultiChannelTrack && context.nVoicing == 1)
    sorted.SplitOverlaps();
  CQuantNoteList final;
  SortIntoList(sorted, final);
  clef = GuessClef(final);
  const int highest = context.bMultiChannelTrack ? SeparateByChannel(context, final, voices)
                                                 : SeparateByOverlap(context, final, voices);
  return InsertBarMarkers(context, voices, highest);
}
