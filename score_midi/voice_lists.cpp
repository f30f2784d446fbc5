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
  if (m_filter != kAllConvChannels && m_filter != uint32_t(channel))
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

// Each voice's part of one bar: [first, last) after its marker.
struct BarSpan {
  CQuantNoteList::Iterator marker, end;
};

// Voices lying wholly above the voice numbered before them move ahead of
// it, bar by bar; markers stay in their voices.
void SmoothVoices(VoiceBuildContext& context, VoiceLists& voices, int count)
{
  const size_t bars = context.bars.size();
  std::vector<std::vector<CQuantNoteList::Iterator>> markers{size_t(count)};
  for (int v = 0; v < count; ++v)
    for (auto it = voices[size_t(v)].Items().begin(); it != voices[size_t(v)].Items().end(); ++it)
      if (it->IsMarker())
        markers[size_t(v)].push_back(it);
  for (size_t b = 0; b < bars; ++b) {
    auto range = [&](int v) {
      return BarSpan{markers[size_t(v)][b], markers[size_t(v)][b + 1]};
    };
    auto keys = [&](int v, int& high, int& low) {
      high = 0;
      low = 1000;
      for (auto it = std::next(range(v).marker); it != range(v).end; ++it)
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
        taken.splice(taken.end(), a, std::next(range(k).marker), range(k).end);
        a.splice(range(k).end, c, std::next(range(k + 1).marker), range(k + 1).end);
        c.splice(range(k + 1).end, taken);
      }
  }
}

}  // namespace

int InsertBarMarkers(VoiceBuildContext& context, VoiceLists& voices, int highestVoice)
{
  const int count = std::min(highestVoice + 1, kMaxConvVoices);
  if (count <= 0)
    return 0;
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
    // Notes beyond the last bar are not written.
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
  if (context.nVoicing == 1)
    sorted.SplitOverlaps();
  CQuantNoteList final;
  SortIntoList(sorted, final);
  clef = GuessClef(final);
  return InsertBarMarkers(context, voices, SeparateByOverlap(context, final, voices));
}
