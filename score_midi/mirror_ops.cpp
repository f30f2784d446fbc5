#include "score_midi/mirror_ops.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <vector>

#include "midi/channel_events.h"
#include "midi/meta_events.h"
#include "midi/midi_doc.h"
#include "score_midi/mirror_events.h"
#include "score_midi/mirror_link_state.h"
#include "midi/note_events.h"
#include "score_midi/score_midi_link.h"
#include "midi/timer_binding.h"
#include "platform/midi/timer_protocol.h"

namespace {

// The mirror of one operation, busy while the operation runs.
class Op {
 public:
  Op(ScoreHeaderBuffer* context, ScoreBuffer* data) : doc(FindScoreMidDoc(context, data))
  {
    if (doc)
      m_busy.emplace(*doc);
  }
  explicit operator bool() const { return doc != nullptr; }
  CMidiTrack* Voice(int slot, int track) const { return GetVoiceTrack(*doc, slot, track); }
  CMirrorNoteEvent* Marker(int slot, int track, uint16_t id) const
  {
    CMidiTrack* voice = Voice(slot, track);
    return voice ? MirrorMarkerAt(*voice, id) : nullptr;
  }
  /// The voice track and the measure's marker (none for id 0: events go
  /// from tick 0); false when either is missing.
  bool Measure(int slot, int track, uint16_t markerId, CMidiTrack*& voice, CMirrorNoteEvent*& marker) const
  {
    voice = doc ? Voice(slot, track) : nullptr;
    marker = voice ? MirrorMarkerAt(*voice, markerId) : nullptr;
    return voice && (!markerId || marker);
  }
  /// The link marker matching a voice marker by key and ordinal.
  CMirrorNoteEvent* Link(int slot, int track, uint16_t id) const
  {
    CMidiTrack* voice = Voice(slot, track);
    CMidiTrack* slotTrack = GetSlotTrack(*doc, slot);
    if (!voice || !slotTrack)
      return nullptr;
    const int64_t key = MirrorKeyAndOrdinal(*voice, id);
    return key > 0 ? MirrorMarkerAt(*slotTrack, MirrorFindByKey(*slotTrack, uint32_t(key))) : nullptr;
  }

  CMidDoc* doc;

 private:
  std::optional<BusyScope> m_busy;
};

void ApplyRepeat(CMirrorNoteEvent& link, const MirrorRepeat& repeat)
{
  uint8_t flags = 0;
  int count = repeat.repeatCount;
  if (repeat.repeatEnd) {
    flags |= CMirrorNoteLink::kRepeatEnd;
    count = std::max(count, 2);
  }
  if (repeat.repeatStart)
    flags |= CMirrorNoteLink::kRepeatStart;
  if (repeat.ending)
    flags |= CMirrorNoteLink::kEndingGiven;
  if (repeat.secondEnding)
    flags |= CMirrorNoteLink::kSecondEndingGiven;
  link.SetLinkFlags(flags);
  link.SetPassMask(0);
  if (repeat.ending)
    link.AddPass(repeat.ending);
  link.SetPassRun(count);
  link.SetJumpWord(0);
}

// Places an event at marker time + offset (tick 0 + offset without a marker)
// as the marker's child; its index, 0 when it could not be placed.
uint16_t PlaceChild(CMidiTrack& track, CMirrorNoteEvent* marker, CMidiEvent& event, int32_t offset, bool replace,
                    int32_t length = 0)
{
  const int32_t time = std::max(0, (marker ? marker->EventTime() : 0) + offset);
  event.m_pOwner = nullptr;
  event.m_nTime = time;
  MidiPlacement placement;
  placement.track = &track;
  placement.replace = replace;
  placement.length = length;
  if (marker)
    if (CMirrorNoteEvent* next = MirrorNextMarker(track, *marker))
      placement.start = next->m_wIndex;
  const uint16_t index = event.AddToTrack(placement);
  CMidiEvent* placed = index ? track.GetEvent(index) : nullptr;
  if (!placed || !marker)
    return placed ? index : 0;
  placed->SetOwner(marker, false, true);
  // A child at its marker's time follows the marker in the list.
  for (uint16_t i = track.Events().NextIndex(marker->m_wIndex); i; i = track.Events().NextIndex(i)) {
    const CMidiEvent* e = track.GetEvent(i);
    if (!e || e->EventTime() != marker->EventTime())
      break;
    if (i == index) {
      track.Events().MoveBefore(marker->m_wIndex, index);
      break;
    }
  }
  return index;
}

}  // namespace

uint16_t MirrorBarline(ScoreHeaderBuffer* context, ScoreBuffer* data, const MirrorRepeat& repeat,
                       const MirrorBarPlace& place)
{
  CMidiTrack* voice = PrepareScoreTrack(context, data, place.slot, place.track);
  Op op(context, data);
  if (!op || !voice)
    return 0;
  CMirrorNoteEvent marker;
  marker.m_nTime = std::max(0, place.time);
  marker.SetScoreKey(place.slot, place.page, place.system, place.staff);
  marker.m_nLinkId = int16_t(place.objectOffset);
  marker.m_wIndex = place.id;
  const uint16_t id = MirrorInsertInScoreOrder(*voice, marker);
  if (!id || place.staff != 0)
    return id;
  CMidiTrack* slotTrack = GetSlotTrack(*op.doc, place.slot);
  if (!slotTrack)
    return id;
  CMirrorNoteEvent* existing = op.Link(place.slot, place.track, id);
  if (existing && existing->EventTime() <= marker.EventTime()) {
    ApplyRepeat(*existing, repeat);
    existing->m_nLinkId = int16_t(place.objectOffset);
    return id;
  }
  // A link marker found later gives way to one at the earlier time, under
  // its old id; its measure's events come back to it there.
  CMirrorNoteLink link;
  link.m_nTime = marker.EventTime();
  link.SetScoreKey(place.slot, place.page, place.system, place.track);
  link.m_nLinkId = int16_t(place.objectOffset);
  ApplyRepeat(link, repeat);
  if (existing) {
    link.m_wIndex = existing->m_wIndex;
    existing->RemoveFromTrack(slotTrack, false, nullptr);
  }
  MirrorInsertInScoreOrder(*slotTrack, link);
  return id;
}

int MirrorSetBarRepeat(ScoreHeaderBuffer* context, ScoreBuffer* data, const MirrorRepeat& repeat, int slot,
                       int track, uint16_t id)
{
  Op op(context, data);
  CMirrorNoteEvent* link = op ? op.Link(slot, track, id) : nullptr;
  if (!link)
    return 0;
  ApplyRepeat(*link, repeat);
  return 1;
}

int MirrorDeleteBarline(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                        bool voiceOnly)
{
  Op op(context, data);
  CMirrorNoteEvent* marker = op ? op.Marker(slot, track, id) : nullptr;
  if (!marker)
    return 0;
  op.doc->StopAll();
  if (!voiceOnly && marker->m_abKey[3] == 0)
    if (CMirrorNoteEvent* link = op.Link(slot, track, id))
      link->RemoveFromTrack(nullptr, false, nullptr);
  marker->RemoveFromTrack(nullptr, false, nullptr);
  return 1;
}

int MirrorSetBarState(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                      const MirrorBarState& s)
{
  Op op(context, data);
  CMirrorNoteEvent* marker = op ? op.Marker(slot, track, id) : nullptr;
  if (!marker)
    return 0;
  CMirrorNoteEvent* link = marker->m_abKey[3] == 0 ? op.Link(slot, track, id) : nullptr;
  for (CMirrorNoteEvent* m : {marker, link}) {
    if (!m)
      continue;
    if (s.clef)
      m->m_byFlags = uint8_t((m->m_byFlags & ~CMirrorNoteEvent::kClefMask) | (s.clef & 0x0F));
    if (s.key != 127)
      m->m_chKey = int8_t(s.key);
    if (s.numerator) {
      m->m_byNumerator = uint8_t(s.numerator);
      m->m_byDenomPower = uint8_t(s.denominatorPower);
    }
  }
  auto flag = [&](int value, uint8_t bit) {
    if (value <= 1)
      marker->m_byFlags = uint8_t(value ? marker->m_byFlags | bit : marker->m_byFlags & ~bit);
  };
  flag(s.hairpin, CMirrorNoteEvent::kHairpinFlag);
  flag(s.dynamics, CMirrorNoteEvent::kDynamicsFlag);
  if (s.slur != 255)
    marker->m_byState = uint8_t((marker->m_byState & ~CMirrorNoteEvent::kSlurMask) | (s.slur & 7));
  if (s.octave != 127)
    marker->m_chOctave = int8_t(s.octave);
  return 1;
}

int MirrorQueryEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                     MirrorBarState& s)
{
  Op op(context, data);
  CMirrorNoteEvent* marker = op ? op.Marker(slot, track, id) : nullptr;
  if (!marker)
    return 0;
  s.clef = marker->GetClef();
  s.key = marker->m_chKey;
  s.numerator = marker->m_byNumerator;
  s.denominatorPower = marker->m_byDenomPower;
  s.hairpin = marker->m_byFlags & CMirrorNoteEvent::kHairpinFlag ? 1 : 0;
  s.dynamics = marker->m_byFlags & CMirrorNoteEvent::kDynamicsFlag ? 1 : 0;
  s.slur = marker->m_byState & CMirrorNoteEvent::kSlurMask;
  s.octave = marker->m_chOctave;
  s.tieOver = marker->m_byState & CMirrorNoteEvent::kTieOver ? 1 : 0;
  return 1;
}

int MirrorGetBarFlag(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id, int which)
{
  Op op(context, data);
  const CMirrorNoteEvent* marker = op ? op.Marker(slot, track, id) : nullptr;
  if (!marker)
    return 0;
  return marker->m_byFlags & (which ? CMirrorNoteEvent::kMarkFlag : CMirrorNoteEvent::kStartFlag) ? 1 : 0;
}

namespace {

void SetFlag(CMirrorNoteEvent& marker, uint8_t bit, bool value)
{
  marker.m_byFlags = uint8_t(value ? marker.m_byFlags | bit : marker.m_byFlags & ~bit);
}

}  // namespace

int MirrorSetBarFlag(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id, bool value,
                     bool run)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  CMirrorNoteEvent* marker = voice ? MirrorMarkerAt(*voice, id) : nullptr;
  if (!marker)
    return 0;
  if (!run) {
    SetFlag(*marker, CMirrorNoteEvent::kStartFlag, value);
    return 1;
  }
  for (CMirrorNoteEvent* m = marker; m; m = MirrorNextMarker(*voice, *m)) {
    SetFlag(*m, CMirrorNoteEvent::kMarkFlag, value);
    if (MirrorNeighbourDistance(*voice, *m, false) != 0)
      break;
  }
  return 1;
}

uint16_t MirrorFindMarkedBar(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  for (CMirrorNoteEvent* m = voice ? MirrorMarkerAt(*voice, id) : nullptr; m; m = MirrorNextMarker(*voice, *m))
    if ((m->m_byFlags & CMirrorNoteEvent::kStartFlag) && MirrorNeighbourDistance(*voice, *m, false) != 0)
      return m->m_wIndex;
  return 0;
}

uint16_t MirrorFindNextEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  const int32_t end = op ? op.doc->m_song.GetEndTime() : 0;
  for (CMirrorNoteEvent* m = voice ? MirrorMarkerAt(*voice, id) : nullptr; m && m->EventTime() < end;
       m = MirrorNextMarker(*voice, *m)) {
    const int32_t d = MirrorNeighbourDistance(*voice, *m, false);
    if (d == kMirrorNoDistance)
      return 0;
    if (d != 0)
      return m->m_wIndex;
  }
  return 0;
}

uint16_t MirrorFindPrevEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  for (CMirrorNoteEvent* m = voice ? MirrorMarkerAt(*voice, id) : nullptr; m && m->EventTime() > 0;
       m = MirrorPrevMarker(*voice, *m)) {
    const int32_t d = MirrorNeighbourDistance(*voice, *m, true);
    if (d != 0 && d != kMirrorNoDistance)
      return m->m_wIndex;
  }
  return 0;
}

int MirrorClearTieOver(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  CMirrorNoteEvent* marker = voice ? MirrorMarkerAt(*voice, id) : nullptr;
  if (!marker)
    return 0;
  for (CMirrorNoteEvent* m = marker; m && m->EventTime() == marker->EventTime(); m = MirrorNextMarker(*voice, *m))
    if (m->m_byState & CMirrorNoteEvent::kTieOver) {
      m->m_byState &= uint8_t(~CMirrorNoteEvent::kTieOver);
      break;
    }
  return 1;
}

int MirrorAddJumpMarks(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                       uint16_t word)
{
  Op op(context, data);
  CMirrorNoteEvent* link = op ? op.Link(slot, track, id) : nullptr;
  if (!link || word == 255)
    return 0;
  const uint16_t before = link->GetJumpWord();
  link->SetJumpWord(uint16_t(before | word));
  return before != word ? 1 : 0;
}

int MirrorSetJumpMarks(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                       uint16_t word)
{
  Op op(context, data);
  CMirrorNoteEvent* link = op ? op.Link(slot, track, id) : nullptr;
  if (!link || link->GetJumpWord() == word)
    return 0;
  link->SetJumpWord(word);
  return 1;
}

int MirrorSetBarTime(ScoreHeaderBuffer* context, ScoreBuffer* data, int32_t time, int slot, int track,
                     uint16_t id, bool both)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  CMirrorNoteEvent* marker = voice ? MirrorMarkerAt(*voice, id) : nullptr;
  if (!marker)
    return 0;
  CMirrorNoteEvent* link = both ? op.Link(slot, track, id) : nullptr;
  MirrorShiftChainTime(*voice, *marker, time);
  if (link)
    MirrorShiftChainTime(*GetSlotTrack(*op.doc, slot), *link, time);
  return 1;
}

namespace {

// Deletes the markers of a key with their measures; the time where the
// first of them stood (or where the key's markers would go). next gets the
// marker after them.
int32_t ClearKey(CMidiTrack& track, uint32_t key, uint16_t* next = nullptr)
{
  std::vector<CMirrorNoteEvent*> doomed;
  CMirrorNoteEvent* before = nullptr;
  CMirrorNoteEvent* m = MirrorFirstAtOrAfterKey(track, key, &before);
  for (; m && m->GetChainKey() == key; m = MirrorNextMarker(track, *m)) doomed.push_back(m);
  CMirrorNoteEvent* after = m;
  if (next)
    *next = after ? after->m_wIndex : 0;
  const int32_t time = !doomed.empty() ? doomed.front()->EventTime()
                       : after        ? after->EventTime()
                       : before       ? before->EventTime()
                                      : 0;
  // The systems after it close up: the system is solved again from its
  // start, and its end then moves them on by its new length.
  const int32_t span = doomed.empty() ? 0 : doomed.back()->EventTime() - doomed.front()->EventTime();
  for (CMirrorNoteEvent* d : doomed) {
    MirrorDeleteChildren(track, *d);
    d->RemoveFromTrack(&track, false, nullptr);
  }
  if (after && span > 0)
    MirrorShiftChainTime(track, *after, after->EventTime() - span);
  return time;
}

}  // namespace

int MirrorClearSystemMarkers(ScoreHeaderBuffer* context, ScoreBuffer* data, int track, int system, int page,
                             int slot, int32_t* timeOut, bool clearLinkTrack, uint16_t* voiceNextOut)
{
  CMidiTrack* voice = PrepareScoreTrack(context, data, slot, track);
  Op op(context, data);
  if (!op || !voice)
    return 0;
  op.doc->StopAll();
  const uint32_t key = uint32_t(slot & 0xFF) << 24 | uint32_t(page & 0xFF) << 16 | uint32_t(system & 0xFF) << 8;
  const int32_t time = ClearKey(*voice, key, voiceNextOut);
  if (clearLinkTrack)
    if (CMidiTrack* slotTrack = GetSlotTrack(*op.doc, slot))
      ClearKey(*slotTrack, key);
  if (timeOut)
    *timeOut = time;
  return 1;
}

namespace {

struct Signature {
  int numerator = 4;
  int power = 2;
  bool operator==(const Signature&) const = default;
};

Signature PlayedSignature(const CMirrorNoteEvent& marker)
{
  if (marker.m_byPlayedNumerator)
    return {marker.m_byPlayedNumerator, marker.m_byPlayedPower};
  return {marker.m_byNumerator, marker.m_byDenomPower};
}

// The meta event of a type that a marker owns, or null.
CMidiEvent* OwnedMeta(CMidiTrack& track, CMirrorNoteEvent& marker, uint8_t type)
{
  const int32_t time = marker.EventTime();
  for (uint16_t i = track.Events().NextIndex(marker.m_wIndex); i; i = track.Events().NextIndex(i)) {
    CMidiEvent* e = track.GetEvent(i);
    if (!e || e->EventTime() != time)
      break;
    if (e->m_pOwner == &marker && e->IsMetaType(type))
      return e;
  }
  for (uint16_t i = track.Events().PrevIndex(marker.m_wIndex); i; i = track.Events().PrevIndex(i)) {
    CMidiEvent* e = track.GetEvent(i);
    if (!e || e->EventTime() != time)
      break;
    if (e->m_pOwner == &marker && e->IsMetaType(type))
      return e;
  }
  return nullptr;
}

// A meta event of a type with the given data at a marker when wanted (empty
// data: none there).
void SetOwnedMeta(CMidiTrack* track, CMirrorNoteEvent* marker, uint8_t type, std::span<const uint8_t> wanted)
{
  if (!track || !marker)
    return;
  CMidiEvent* have = OwnedMeta(*track, *marker, type);
  if (have && !wanted.empty() && size_t(have->GetDataLength()) == wanted.size() &&
      std::equal(wanted.begin(), wanted.end(), have->GetData()))
    return;
  if (have)
    have->RemoveFromTrack(track, false, nullptr);
  if (wanted.empty())
    return;
  CMidiMetaEvent meta(type, wanted.data(), wanted.size());
  PlaceChild(*track, marker, meta, 0, false);
}

// A time signature at a link marker of the first track when wanted, none
// otherwise.
void SetSignatureAt(CMidDoc& doc, CMirrorNoteEvent* link, std::optional<Signature> wanted)
{
  const uint8_t bytes[4] = {uint8_t(wanted ? wanted->numerator : 0), uint8_t(wanted ? wanted->power : 0), 24, 8};
  SetOwnedMeta(doc.m_song.GetTrack(0), link, kMetaTimeSignature, wanted ? std::span(bytes) : std::span<const uint8_t>());
}

// A key signature at a marker when wanted, none otherwise.
void SetKeyAt(CMidiTrack* track, CMirrorNoteEvent* marker, std::optional<int> sharps)
{
  const uint8_t bytes[2] = {uint8_t(int8_t(sharps.value_or(0))), 0};
  SetOwnedMeta(track, marker, kMetaKeySignature, sharps ? std::span(bytes) : std::span<const uint8_t>());
}

}  // namespace

int MirrorStaffEvents(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t startId,
                      uint16_t endId, uint32_t durationWord, int staff, int* shorter, int* longer, bool exact)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  if (!voice)
    return -1;
  CMirrorNoteEvent* start = MirrorMarkerAt(*voice, startId);
  CMirrorNoteEvent* end = endId ? MirrorMarkerAt(*voice, endId) : start ? MirrorNextMarker(*voice, *start) : nullptr;
  if (!end)
    return 0;
  int32_t t0 = start ? start->EventTime() : 0;
  // Without an end id the next marker may open the next system: then no
  // measure lies between, and the next system begins where this one ends,
  // in the signature in force there.
  const bool newSystem = !endId && start && end->GetChainKey() != start->GetChainKey();
  const int timeBase = int(op.doc->m_song.m_curTimeBase ? op.doc->m_song.m_curTimeBase : 384);
  if (newSystem) {
    int numerator = 0, power = 0;
    int32_t linkTime = 0;
    if (MirrorGetBarSignature(context, data, slot, track, end->m_wIndex, &numerator, &power, &linkTime, false) &&
        numerator > 0) {
      end->m_byNumerator = uint8_t(numerator);
      end->m_byDenomPower = uint8_t(power);
      t0 = linkTime;
    }
  }
  const Signature notated{end->m_byNumerator, end->m_byDenomPower};
  int power = notated.power;
  int32_t beat = timeBase >> power;
  const int32_t nominal = beat * notated.numerator;
  const int32_t content = int32_t(durationWord & ~(3u << 29) & 0x1FFFFFFF);
  // Locked to its signature a measure is never shorter than the signature,
  // but keeps notes that run past it (a barline the page lacks). The score's
  // first measure keeps the length of its notes when they fall short: an
  // upbeat, not a measure that starts with rests.
  const bool upbeat = t0 == 0 && content > 0 && content < nominal;
  const bool locked = (durationWord & (1u << 30)) && !upbeat;
  const int32_t length = locked ? std::max(nominal, content) : content;
  end->m_nMeasureLength = length;
  if (shorter && length > 0 && length < nominal)
    *shorter = 1;
  if (longer && length > nominal)
    *longer = 1;

  // Every staff of the part with the same barlines in this system ends the
  // measure together; a staff absent from the system follows at its next one.
  const int64_t keyAndOrdinal = MirrorKeyAndOrdinal(*voice, end->m_wIndex);
  const uint32_t systemKey = end->GetChainKey();
  const int count = MirrorCountKey(*voice, systemKey);
  std::vector<std::pair<CMidiTrack*, CMirrorNoteEvent*>> others;
  std::vector<CMidiTrack*> absent;
  int32_t longest = newSystem ? 0 : length;
  int32_t latestEnd = 0;
  for (int sub = 0; sub < int(op.doc->m_abSlotTracks[size_t(slot & 31)]); ++sub) {
    CMidiTrack* other = op.Voice(slot, sub);
    if (!other || other == voice || keyAndOrdinal <= 0)
      continue;
    const int otherCount = MirrorCountKey(*other, systemKey);
    if (otherCount == 0)
      absent.push_back(other);
    if (otherCount != count)
      continue;
    CMirrorNoteEvent* match = MirrorMarkerAt(*other, MirrorFindByKey(*other, uint32_t(keyAndOrdinal)));
    if (!match)
      continue;
    others.emplace_back(other, match);
    if (!newSystem && match->m_nMeasureLength >= 0) {
      longest = std::max(longest, match->m_nMeasureLength);
      if (CMirrorNoteEvent* before = MirrorPrevMarker(*other, *match))
        latestEnd = std::max(latestEnd, before->EventTime() + match->m_nMeasureLength);
    }
  }
  if (locked && longest != 0 && !newSystem)
    longest = std::max(longest, nominal);
  while (longest > 0 && beat / 2 >= longest && beat > 1) {
    beat /= 2;
    ++power;
  }
  // A short measure (an upbeat, one that completes an upbeat) and an exact
  // one play their written length, not whole beats: the beat is halved
  // until it divides the length (a dotted quarter in four-four is 3/8).
  while (longest > 0 && (exact || longest < nominal) && longest % beat != 0 && beat % 2 == 0) {
    beat /= 2;
    ++power;
  }
  const int beats = longest > 0 ? (longest + beat - 1) / beat : 0;
  const int32_t measure = beats * beat;
  const int32_t endTime = std::max(t0 + measure, latestEnd);
  const bool wasEmpty = end->EventTime() == t0;

  CMidiTrack* slotTrack = GetSlotTrack(*op.doc, slot);
  CMirrorNoteEvent* endLink = slotTrack && keyAndOrdinal > 0 && MirrorCountKey(*slotTrack, systemKey) == count
                                  ? MirrorMarkerAt(*slotTrack, MirrorFindByKey(*slotTrack, uint32_t(keyAndOrdinal)))
                                  : nullptr;
  MirrorShiftChainTime(*voice, *end, endTime);
  for (auto& [other, match] : others)
    if (match->EventTime() != endTime)
      MirrorShiftChainTime(*other, *match, endTime);
  if (endLink && endLink->EventTime() != endTime)
    MirrorShiftChainTime(*slotTrack, *endLink, endTime);
  for (CMidiTrack* other : absent) {
    CMirrorNoteEvent* next = MirrorFirstAtOrAfterKey(*other, systemKey, nullptr);
    if (!next)
      continue;
    const int32_t time = FindMirrorTimeAtKey(context, data, next->m_abKey[2], next->m_abKey[1], slot);
    if (next->EventTime() != time)
      MirrorShiftChainTime(*other, *next, time);
  }

  // The measure's played signature, and the first track's signatures at
  // both of its barlines.
  const Signature played = beats && !(durationWord & (1u << 29)) ? Signature{beats, power} : notated;
  if (start) {
    start->m_byPlayedNumerator = uint8_t(played.numerator);
    start->m_byPlayedPower = uint8_t(played.power);
  }
  CMirrorNoteEvent* startLink =
      start && slotTrack && staff == 0
          ? MirrorMarkerAt(*slotTrack, MirrorFindByKey(*slotTrack, uint32_t(MirrorKeyAndOrdinal(*voice, start->m_wIndex))))
          : nullptr;
  if (slot == 0 && staff == 0 && slotTrack) {
    // The link marker keeps the played signature too: the next measure
    // compares with it, so that a meter of one measure's own (an overfull
    // one) ends with that measure.
    if (startLink) {
      startLink->m_byPlayedNumerator = uint8_t(played.numerator);
      startLink->m_byPlayedPower = uint8_t(played.power);
    }
    if (t0 == 0) {
      op.doc->m_song.SetTimeSignature(played.numerator, played.power, 24, 8, 0);
    } else if (startLink && !newSystem) {
      CMirrorNoteEvent* previous = MirrorPrevMarker(*slotTrack, *startLink);
      const Signature before = previous ? PlayedSignature(*previous) : Signature{};
      if (before == played)
        SetSignatureAt(*op.doc, startLink, std::nullopt);
      else
        MirrorSetTimeSignature(context, data, slot, track, start->m_wIndex, played.numerator, 1 << played.power);
    }
    if (endLink && !newSystem) {
      const Signature next = PlayedSignature(*endLink);
      if (next == played)
        SetSignatureAt(*op.doc, endLink, std::nullopt);
      else
        MirrorSetTimeSignature(context, data, slot, track, end->m_wIndex, next.numerator, 1 << next.power);
    }
  }

  // The key: a change in the measure sounds from its start. A system states
  // its key again, so its opening measure compares with the system before.
  // The empty stretches of a system's opening (clef and signatures, no time)
  // carry no key of their own: the key before is that of the last measure
  // with length, and an empty stretch writes none, so a system that keeps
  // its key gives no key event and one that changes it gives one.
  int keyBefore = start ? start->m_chKey : 0;
  for (CMirrorNoteEvent* at = start; at;) {
    CMirrorNoteEvent* previous = MirrorPrevMarker(*voice, *at);
    if (!previous || previous->EventTime() != at->EventTime()) {
      keyBefore = at->m_chKey;
      break;
    }
    at = previous;
  }
  const bool emptyStretch = t0 != 0 && endTime == t0;
  const std::optional<int> change =
      !emptyStretch && end->m_chKey != keyBefore ? std::optional<int>(end->m_chKey) : std::nullopt;
  if (t0 == 0) {
    if (slot == 0 && staff == 0)
      op.doc->m_song.SetKeySignature(end->m_chKey, false, 0);
    if (change)
      voice->SetKeySignature(end->m_chKey, false, 0);
  } else if (!newSystem && change) {
    MirrorSetKeySignature(context, data, slot, track, start->m_wIndex, *change, staff != 0);
  } else if (!newSystem) {
    SetKeyAt(voice, start, std::nullopt);
    SetKeyAt(slotTrack, startLink, std::nullopt);
  }
  (void)wasEmpty;
  return beats;
}

namespace {

constexpr int kAuditionRecords = 100;

// Plays a note just placed at once, from a buffer of its own, unless the
// mirror is playing or its player holds a buffer.
void AuditionNote(CMidDoc& doc, const CMidiNoteEvent& on)
{
  kv::midi::TimingLibrary* lib = TimerLib();
  const CMidiEvent* off = on.GetNoteOffPartner();
  CMidiPlayer& player = doc.m_Player;
  if (!lib || !off || doc.Transport().IsPlaying() || player.m_hBuffer)
    return;
  const uint32_t buffer = lib->AllocCircularBuffer(kAuditionRecords);
  if (!buffer)
    return;
  player.PlayBuffer(&doc.m_song, buffer, std::max(doc.m_wTimeBase / 96, 1), 1);
  player.m_bAudition = 1;
  // Heard on its own, a tie continuation sounds its key too: in the song it
  // is silent because the note it continues is still sounding.
  const auto withKey = [](const CMidiEvent& note) {
    return (note.GetPlayMessage(1) & ~0x7F00u) | uint32_t(note.GetKey() & 0x7F) << 8;
  };
  kv::midi::TimerBufferRecord record;
  record.messageForward = record.messageBackward = withKey(on);
  lib->PutEvent(buffer, &record);
  record.time = std::max(off->EventTime() - on.EventTime(), 1);
  record.messageForward = record.messageBackward = withKey(*off);
  lib->PutEvent(buffer, &record);
}

}  // namespace

int MirrorChordNote(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t markerId,
                    const MirrorNote& note)
{
  Op op(context, data);
  CMidiTrack* voice = nullptr;
  CMirrorNoteEvent* marker = nullptr;
  if (!op.Measure(slot, track, markerId, voice, marker))
    return 0;
  int32_t duration = note.duration;
  if (duration & (1 << 30))
    duration = marker ? marker->NominalLength(int32_t(op.doc->m_song.m_curTimeBase)) : 0;
  // The accent and the fixed velocity are added by the event's own setter,
  // so its base velocity, which hairpins start from, is the plain one.
  const int velocity = std::clamp(note.velocity, 0, 127);
  if (note.legato && !note.tieStart) {
    // Legato sounds a quarter longer: over the next barline (whose markers
    // are told so), never over the one after.
    duration += (duration + 2) >> 2;
    const int32_t start = (marker ? marker->EventTime() : 0) + note.time;
    CMirrorNoteEvent* bar = marker ? MirrorNextMarker(*voice, *marker) : nullptr;
    if (bar && start + duration > bar->EventTime()) {
      const int32_t at = bar->EventTime();
      for (; bar && bar->EventTime() == at; bar = MirrorNextMarker(*voice, *bar))
        bar->m_byState |= CMirrorNoteEvent::kTieOver;
      if (bar)
        duration = std::min(duration, bar->EventTime() - start);
    }
  }
  const int key = std::clamp(note.key + 12 * note.octaveShift, 0, 127);
  CMidiNoteEvent on = CMidiNoteEvent::Init(true);
  on.SetKey(key);
  on.SetChannel(note.channel & 0x0F);
  on.SetBoosted(note.boost);
  on.SetFixedVelocity(note.fixedVelocity);
  on.SetVelocity(velocity);
  on.SetBaseVelocity(velocity);
  on.SetTied(note.tieEnd);
  on.m_nLinkId = int16_t(note.objectOffset);
  const uint16_t index = PlaceChild(*voice, marker, on, note.time, false, std::max(1, duration));
  auto* placed = dynamic_cast<CMidiNoteEvent*>(voice->GetEvent(index));
  if (!placed)
    return 0;
  if (CMidiEvent* off = placed->GetNoteOffPartner()) {
    off->SetTied(note.tieStart);
    off->SetVelocity(velocity);
  }
  // The score note keeps the boosted velocity it sounds with.
  if (note.boost)
    op.doc->ApplyEventToScore(*placed);
  // A continuation joins the tied note that ends where it starts: it takes
  // that note's pitch (an accidental carried over the barline) and, when the
  // solver put the two in different voices, its channel entry. Its own key
  // comes first, then a semitone above, then below; its own entry before
  // another at each.
  if (note.tieEnd) {
    const CMidiEvent* joined = nullptr;
    int best = 0;
    const int32_t time = placed->EventTime();
    for (uint16_t i = voice->Events().NextIndex(index); i; i = voice->Events().NextIndex(i)) {
      const CMidiEvent* e = voice->GetEvent(i);
      if (!e || e->EventTime() < time)
        break;
      if (!e->IsNote() || !e->IsNoteOff() || !e->IsTied() || e->GetKey() < key - 1 || e->GetKey() > key + 1)
        continue;
      const bool sameEntry = e->GetChannel() == placed->GetChannel();
      // A note of another entry already continued there is not this one's.
      if (!sameEntry && e->FindTied(0, 0, 127))
        continue;
      const int pitch = e->GetKey() == key ? 2 : e->GetKey() == key + 1 ? 1 : 0;
      const int rank = 1 + 2 * pitch + (sameEntry ? 1 : 0);
      if (rank > best) {
        best = rank;
        joined = e;
      }
    }
    if (joined && (joined->GetKey() != key || joined->GetChannel() != placed->GetChannel())) {
      placed->SetKey(joined->GetKey());
      placed->SetChannel(joined->GetChannel());
      if (CMidiEvent* off = placed->GetNoteOffPartner()) {
        off->SetKey(joined->GetKey());
        off->SetChannel(joined->GetChannel());
      }
    }
  }
  // Heard with the key and entry it plays with.
  if (note.audition)
    AuditionNote(*op.doc, *placed);
  return 1;
}

namespace {

int AddController(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                  uint16_t markerId, int channel, int controller, int value, int32_t offset)
{
  Op op(context, data);
  CMidiTrack* voice = nullptr;
  CMirrorNoteEvent* marker = nullptr;
  if (!op.Measure(slot, track, markerId, voice, marker))
    return 0;
  CMidiControllerEvent event = CMidiControllerEvent::Init(channel & 0x0F, controller, std::clamp(value, 0, 127));
  event.m_nLinkId = int16_t(objectOffset);
  return PlaceChild(*voice, marker, event, offset, false) ? 1 : 0;
}

}  // namespace

int MirrorAddVolumeEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                         uint16_t markerId, int channel, int value, int32_t offset)
{
  return AddController(context, data, slot, track, objectOffset, markerId, channel, 7, value, offset);
}

int MirrorAddPedalEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                        uint16_t markerId, int channel, bool down, int32_t offset)
{
  return AddController(context, data, slot, track, objectOffset, markerId, channel, 64, down ? 127 : 0, offset);
}

int MirrorAddHairpin(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                     uint16_t markerId, bool start, int16_t pairId, int level, int32_t offset)
{
  Op op(context, data);
  CMidiTrack* voice = nullptr;
  CMirrorNoteEvent* marker = nullptr;
  if (!op.Measure(slot, track, markerId, voice, marker))
    return 0;
  CMirrorHairpinEvent event = CMirrorHairpinEvent::Init(start, pairId, uint8_t(level));
  event.m_nLinkId = int16_t(objectOffset);
  const uint16_t index = PlaceChild(*voice, marker, event, offset, false);
  CMirrorHairpinEvent* placed = AsMirrorHairpin(voice->GetEvent(index));
  if (!placed)
    return 0;
  // The other end of the pair: later for a start, earlier for an end.
  // A pair id of 0 takes any end that has none of its own.
  const CMirrorHairpinEvent otherKind = CMirrorHairpinEvent::Init(!start, pairId, uint8_t(level));
  CMirrorHairpinEvent* partner = nullptr;
  for (uint16_t i = start ? voice->Events().PrevIndex(index) : voice->Events().NextIndex(index); i;
       i = start ? voice->Events().PrevIndex(i) : voice->Events().NextIndex(i)) {
    CMirrorHairpinEvent* other = AsMirrorHairpin(voice->GetEvent(i));
    if (other && otherKind.Matches(*other) && !other->GetPartner()) {
      partner = other;
      break;
    }
  }
  if (partner) {
    placed->SetPartner(partner);
    partner->SetPartner(placed);
    if (partner->m_byLevel == 0)
      partner->m_byLevel = placed->m_byLevel == 50 ? 105 : 50;
  }
  if (placed->m_byLevel == 0)
    placed->m_byLevel = partner && partner->m_byLevel == 50 ? 105 : 50;
  if (partner)
    placed->ApplyToNotes(false);
  return 1;
}

int MirrorAddTwoLevelDynamic(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                             uint16_t markerId, int first, int second, int32_t duration, int32_t offset)
{
  Op op(context, data);
  CMidiTrack* voice = nullptr;
  CMirrorNoteEvent* marker = nullptr;
  if (!op.Measure(slot, track, markerId, voice, marker))
    return 0;
  CMirrorRampEvent event = CMirrorRampEvent::Init(uint8_t(first), uint8_t(second), duration);
  event.m_nLinkId = int16_t(objectOffset);
  CMirrorRampEvent* placed = AsMirrorRamp(voice->GetEvent(PlaceChild(*voice, marker, event, offset, false)));
  if (!placed)
    return 0;
  placed->ApplyToNotes(false);
  return 1;
}

namespace {

// A track with lyrics has one at tick 0, so that what shows lyrics finds
// them from the start: an empty lyric of no score object, which a lyric
// placed at tick 0 takes the place of.
void KeepLyricAtStart(CMidiTrack& track, uint16_t placed)
{
  const auto& events = track.Events();
  CMidiEvent* placeholder = nullptr;
  bool sung = false;
  for (uint16_t i = events.TailIndex(); i; i = events.PrevIndex(i)) {
    CMidiEvent* e = track.GetEvent(i);
    if (!e || e->EventTime() > 0)
      break;
    if (!e->IsMetaType(kMetaLyric))
      continue;
    if (e->GetDataLength() == 0 && !e->m_pOwner)
      placeholder = e;
    else
      sung = true;
  }
  const CMidiEvent* lyric = track.GetEvent(placed);
  if (sung || (lyric && lyric->EventTime() == 0)) {
    if (placeholder)
      placeholder->RemoveFromTrack(&track, false, nullptr);
    return;
  }
  if (placeholder)
    return;
  CMidiMetaEvent empty(kMetaLyric, nullptr, 0);
  empty.m_nTime = 0;
  MidiPlacement placement;
  placement.track = &track;
  placement.fromEarliest = true;
  placement.replace = true;
  placement.notify = false;
  empty.AddToTrack(placement);
}

}  // namespace

int MirrorAddLyric(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, int objectOffset,
                   uint16_t markerId, int32_t offset, std::string_view text)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  CMirrorNoteEvent* marker = voice ? MirrorMarkerAt(*voice, markerId) : nullptr;
  if (!marker || text.size() > 0xFFFF)
    return 0;
  CMidiMetaEvent lyric(kMetaLyric, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  lyric.m_nLinkId = int16_t(objectOffset);
  // The verses of one chord share its time: none replaces another.
  const uint16_t placed = PlaceChild(*voice, marker, lyric, offset, false);
  if (!placed)
    return 0;
  KeepLyricAtStart(*voice, placed);
  op.doc->SetModifiedFlag();
  return 1;
}

int MirrorApplyHairpins(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t fromId,
                        uint16_t toId)
{
  Op op(context, data);
  CMidiTrack* voice = nullptr;
  CMirrorNoteEvent* marker = nullptr;
  if (!op || fromId == 0 || !op.Measure(slot, track, fromId, voice, marker))
    return 0;
  const auto& events = voice->Events();
  // Hairpins and two-level dynamics that began before the measure: the
  // nearest hairpin start (none once a hairpin end is met first) and the
  // two-level dynamics after it, applied in time order so that one held
  // inside the hairpin still shapes its own notes last.
  if (marker->m_byFlags & CMirrorNoteEvent::kHairpinFlag) {
    std::vector<CMirrorRampEvent*> ramps;
    for (uint16_t i = events.NextIndex(fromId); i; i = events.NextIndex(i)) {
      if (CMirrorHairpinEvent* h = AsMirrorHairpin(voice->GetEvent(i))) {
        if (h->IsHairpinStart())
          h->ApplyToNotes(false);
        break;
      }
      if (CMirrorRampEvent* ramp = AsMirrorRamp(voice->GetEvent(i)))
        ramps.push_back(ramp);
    }
    for (auto ramp = ramps.rbegin(); ramp != ramps.rend(); ++ramp) (*ramp)->ApplyToNotes(false);
  }
  // The hairpins and two-level dynamics inside the measure: their marks
  // were placed before the notes they shape. A hairpin end met first
  // belongs to the one above.
  bool seen = false;
  for (uint16_t i = events.PrevIndex(fromId); i && i != toId; i = events.PrevIndex(i)) {
    if (CMirrorRampEvent* ramp = AsMirrorRamp(voice->GetEvent(i))) {
      ramp->ApplyToNotes(false);
      continue;
    }
    CMirrorHairpinEvent* h = AsMirrorHairpin(voice->GetEvent(i));
    if (!h)
      continue;
    if (seen || h->IsHairpinStart())
      h->ApplyToNotes(false);
    seen = true;
  }
  return 1;
}

int MirrorSetTempo(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int objectOffset, uint16_t markerId,
                   int bpm, int32_t offset)
{
  (void)markerId;
  Op op(context, data);
  bpm = bpm < 0 ? -bpm : bpm;
  if (!op || slot != 0 || bpm == 0)
    return 0;
  const uint32_t micros = uint32_t((60000000 + bpm / 2) / bpm);
  CMidiSong& song = op.doc->m_song;
  if (offset < 0) {
    song.SetTempo(micros, 0);
    return 1;
  }
  CMidiTrack* first = song.GetTrack(0);
  if (!first)
    return 0;
  // Object offset -1: a factor on the tempo in force (2 halves the pace, 1
  // restores it), so that a later change of that tempo carries through.
  const bool relative = objectOffset == -1;
  if (relative && bpm >= 4)
    return 0;
  const uint16_t index = song.SetTempo(relative ? uint32_t(bpm) : micros, offset);
  CMidiEvent* placed = index != 0xFFFF ? first->GetEvent(index) : nullptr;
  if (!placed)
    return 0;
  // The tempo belongs to the barline at or before it.
  CMirrorNoteEvent* owner = MirrorLastMarker(*first);
  while (owner && owner->EventTime() > offset) owner = MirrorPrevMarker(*first, *owner);
  if (owner)
    placed->SetOwner(owner, false, true);
  placed->m_nLinkId = int16_t(objectOffset - placed->GetAbsTrackOffset());
  return 1;
}

int MirrorSetTrackName(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, std::string_view name)
{
  CMidiTrack* voice = PrepareScoreTrack(context, data, slot, track);
  Op op(context, data);
  if (!op || !voice)
    return 0;
  voice->SetName(name);
  return 1;
}

int MirrorShiftEvent(ScoreHeaderBuffer* context, ScoreBuffer* data, int objectOffset, int slot, int track,
                     uint16_t id)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  CMirrorNoteEvent* marker = voice ? MirrorMarkerAt(*voice, id) : nullptr;
  if (!marker)
    return 0;
  const int delta = objectOffset - marker->m_nLinkId;
  const uint32_t system = marker->GetChainKey();
  for (CMirrorNoteEvent* m = marker; m && m->GetChainKey() == system; m = MirrorNextMarker(*voice, *m)) {
    m->UndoRecordModify(nullptr);
    m->m_nLinkId = int16_t(m->m_nLinkId + delta);
  }
  return 1;
}

int MirrorSetEventData(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                       const uint8_t bytes[4])
{
  Op op(context, data);
  CMirrorNoteEvent* marker = op ? op.Marker(slot, track, id) : nullptr;
  if (!marker || !bytes)
    return 0;
  std::copy_n(bytes, 4, marker->m_abData);
  return 1;
}

int MirrorGetEventValue(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                        uint8_t* slotOut, uint8_t* pageOut, uint8_t* systemOut, uint8_t* staffOut,
                        int* objectOffsetOut)
{
  Op op(context, data);
  const CMirrorNoteEvent* marker = op ? op.Marker(slot, track, id) : nullptr;
  if (!marker)
    return 0;
  uint8_t* outs[4] = {slotOut, pageOut, systemOut, staffOut};
  for (size_t i = 0; i < 4; ++i)
    if (outs[i])
      *outs[i] = marker->m_abKey[i];
  if (objectOffsetOut)
    *objectOffsetOut = marker->m_nLinkId;
  return 1;
}

int MirrorGetBarSignature(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                          int* numeratorOut, int* powerOut, int32_t* timeOut, bool next)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  CMidiTrack* slotTrack = voice ? GetSlotTrack(*op.doc, slot) : nullptr;
  CMirrorNoteEvent* marker = slotTrack ? MirrorMarkerAt(*voice, id) : nullptr;
  if (marker && next)
    marker = MirrorNextMarker(*voice, *marker);
  const int64_t key = marker ? MirrorKeyAndOrdinal(*voice, marker->m_wIndex) : 0;
  CMirrorNoteEvent* found = key > 0 ? MirrorMarkerAt(*slotTrack, MirrorFindAtOrAfterKey(*slotTrack, uint32_t(key)))
                                    : nullptr;
  const CMirrorNoteEvent* before = found ? MirrorPrevMarker(*slotTrack, *found) : nullptr;
  if (!before)
    return 0;
  if (numeratorOut)
    *numeratorOut = before->m_byNumerator;
  if (powerOut)
    *powerOut = before->m_byDenomPower;
  if (timeOut)
    *timeOut = before->EventTime();
  return 1;
}

int MirrorGetMarkerAt(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int trackA, int trackB, uint16_t id,
                      int32_t time, int* clefOut, int* keyOut)
{
  Op op(context, data);
  if (!op || trackA == trackB || trackA < 0 || trackB < 0)
    return 0;
  CMidiTrack* a = op.Voice(slot, trackA);
  CMidiTrack* b = op.Voice(slot, trackB);
  const CMirrorNoteEvent* marker = a && b ? MirrorMarkerAt(*a, id) : nullptr;
  const CMirrorNoteEvent* found = marker ? MirrorMarkerAt(*b, MirrorFindAtTime(*b, marker->EventTime() + time)) : nullptr;
  if (!found)
    return 0;
  if (clefOut)
    *clefOut = found->GetClef();
  if (keyOut)
    *keyOut = found->m_chKey;
  return 1;
}

int MirrorSetTimeSignature(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id,
                           int numerator, int denominator)
{
  Op op(context, data);
  CMirrorNoteEvent* marker = op && slot == 0 ? op.Marker(slot, track, id) : nullptr;
  // The denominator is a note value: a power of two.
  if (!marker || numerator <= 0 || numerator > 255 || denominator <= 0 || (denominator & (denominator - 1)))
    return 0;
  CMidiTrack* voice = op.Voice(slot, track);
  CMirrorNoteEvent* link = MirrorNextMarker(*voice, *marker) ? op.Link(slot, track, id) : nullptr;
  if (!link)
    return 0;
  SetSignatureAt(*op.doc, link, Signature{numerator, std::countr_zero(unsigned(denominator))});
  op.doc->RebuildBarMap();
  return 1;
}

int MirrorSetKeySignature(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t id, int sharps,
                          bool voiceOnly)
{
  Op op(context, data);
  if (!op || sharps < -7 || sharps > 7)
    return 0;
  CMidiTrack* own = track < 0 ? GetSlotTrack(*op.doc, slot) : op.Voice(slot, track);
  CMirrorNoteEvent* marker = own ? MirrorMarkerAt(*own, id) : nullptr;
  if (!marker || !MirrorNextMarker(*own, *marker))
    return 0;
  SetKeyAt(own, marker, sharps);
  if (!voiceOnly && track >= 0)
    SetKeyAt(GetSlotTrack(*op.doc, slot), op.Link(slot, track, id), sharps);
  return 1;
}

namespace {

// The track's own set-up at tick 0 (name, instrument names, programs, pan
// and volume), which no marker owns. A system's first marker stands before
// it, so it lies inside that marker's measure once the next marker has
// moved on, but it is no content of the measure.
bool IsTrackSetUp(const CMidiEvent& e)
{
  if (e.m_pOwner || e.EventTime() != 0)
    return false;
  return e.IsProgramChange() || e.IsController(7) || e.IsController(10) || e.IsMetaType(kMetaTrackName) ||
         e.IsMetaType(kMetaInstrument) || e.IsMetaType(kMetaChannelPrefix);
}

// Removes the events after the from marker up to the to marker (the next
// marker when toId is 0), markers between included, where the marker
// passed last has the staff byte (-1: every one) or the event is a time
// signature. Note-offs of notes begun under an earlier marker stay, and so
// does the track's set-up.
void DeleteSpan(CMidiTrack& track, uint16_t fromId, uint16_t toId, int staff)
{
  const auto& events = track.Events();
  const CMirrorNoteEvent* from = MirrorMarkerAt(track, fromId);
  uint16_t kept = from ? fromId : 0;
  // The marker passed last: its address (compared with owners only, it may
  // be gone) and its staff byte.
  const CMidiEvent* last = from;
  int lastStaff = from ? from->m_abKey[3] : -2;
  for (bool removed = true; removed;) {
    removed = false;
    // The list runs from the latest event (head) to the earliest (tail); the
    // walk goes on after the last event kept.
    for (uint16_t i = kept ? events.PrevIndex(kept) : events.TailIndex(); i; i = events.PrevIndex(i)) {
      CMidiEvent* e = track.GetEvent(i);
      const auto* marker = dynamic_cast<const CMirrorNoteEvent*>(e);
      if (!e || e->IsEndOfTrack() || e->IsEndOfTrackMeta() || (toId && i == toId) || (!toId && marker))
        break;
      if (marker) {
        last = marker;
        lastStaff = marker->m_abKey[3];
      } else if ((e->IsNote() && e->IsNoteOff() && e->m_pOwner != last) || IsTrackSetUp(*e)) {
        kept = i;
        continue;
      }
      if (staff == -1 || lastStaff == staff || e->IsMetaType(kMetaTimeSignature)) {
        e->RemoveFromTrack(&track, false, nullptr);
        removed = true;
        break;
      }
      kept = i;
    }
  }
}

}  // namespace

int MirrorDeleteRange(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track, uint16_t fromId,
                      uint16_t toId, bool both)
{
  Op op(context, data);
  CMidiTrack* voice = op ? op.Voice(slot, track) : nullptr;
  if (!voice || (fromId && fromId != 0xFFFF && !MirrorMarkerAt(*voice, fromId)) ||
      (toId && toId != 0xFFFF && !MirrorMarkerAt(*voice, toId)))
    return 0;
  op.doc->StopAll();
  uint16_t linkFrom = 0, linkTo = 0;
  CMidiTrack* slotTrack = both ? GetSlotTrack(*op.doc, slot) : nullptr;
  if (slotTrack) {
    // Mapped before the voice markers between go.
    const int64_t fromKey = MirrorKeyAndOrdinal(*voice, fromId), toKey = MirrorKeyAndOrdinal(*voice, toId);
    linkFrom = fromKey > 0 ? MirrorFindByKey(*slotTrack, uint32_t(fromKey)) : 0;
    linkTo = toKey > 0 ? MirrorFindByKey(*slotTrack, uint32_t(toKey)) : 0;
  }
  DeleteSpan(*voice, fromId == 0xFFFF ? 0 : fromId, toId == 0xFFFF ? 0 : toId, -1);
  if (slotTrack)
    DeleteSpan(*slotTrack, linkFrom, linkTo, track);
  return 1;
}

int MirrorSetPartControls(ScoreHeaderBuffer* context, ScoreBuffer* data, int slot, int track,
                          const MirrorPartControls& c)
{
  CMidiTrack* voice = PrepareScoreTrack(context, data, slot, track);
  Op op(context, data);
  if (!op || !voice)
    return 0;
  CMidDoc& doc = *op.doc;
  int entry = 0;
  {
    // The track asks its own document for the staff's voices.
    ScopedMidiDoc current(doc);
    entry = voice->FindVoiceKey(c.voiceNumber, c.voiceChannel, doc.GetChannelMode());
  }
  const uint16_t oldKey = voice->GetChannelKey(entry);
  const uint16_t key = uint16_t((c.port & 0x7F) << 4 | (c.channel & 0x0F));
  voice->SetChannelKey(entry, key);
  ChannelState& state = doc.Channel(key);
  const uint32_t status = uint32_t(key >> 4) << 24 | (key & 0x0Fu);
  auto controller = [&](int number, int value) {
    doc.SendTimerMessage(status | 0xB0u | uint32_t(number) << 8 | uint32_t(value) << 16, 0);
  };
  const int program = std::clamp(c.program, 0, 127);
  if (program != state.byProgram) {
    state.byProgram = uint8_t(program);
    doc.SendTimerMessage(status | 0xC0u | uint32_t(program) << 8, 0);
  }
  // A new instrument name reaches the entry's strips.
  std::string shown;
  bool named = false;
  voice->GetInstrumentText(entry, shown, &named);
  const bool renamed = !c.instrument.empty() && (!named || shown != c.instrument);
  voice->SetInstrumentText(entry, c.instrument, program, renamed);
  state.chTranspose = int8_t(c.transposition);
  doc.SendTimerMessage(0x82000000u | uint32_t(key) << 12 | uint8_t(int8_t(c.transposition)), 0);
  if (c.withVolume) {
    const int volume = std::clamp(c.volume, 0, 127);
    voice->SetControllerAt(entry, 0, 7, volume);
    if (volume != state.byVolume) {
      state.byVolume = uint8_t(volume);
      controller(7, volume);
    }
  }
  const int pan = std::clamp(c.pan + 64, 0, 127);
  voice->SetControllerAt(entry, 0, 10, pan);
  if (pan != state.byPan) {
    state.byPan = uint8_t(pan);
    controller(10, pan);
  }
  if (c.mute != ((state.byFlags & ChannelState::kMuted) != 0)) {
    state.byFlags = uint8_t(c.mute ? state.byFlags | ChannelState::kMuted : state.byFlags & ~ChannelState::kMuted);
    controller(123, 0);
    doc.SendTimerMessage(0x81000000u | uint32_t(key) << 12 | state.byFlags, 0);
  }
  if (c.solo) {
    doc.SetSoloChannel(key);
  } else if (doc.m_wSoloKey == key) {
    doc.m_wSoloKey = 4095;
    doc.ClearSolo();
  }
  if (c.notify) {
    doc.NotifyStrips(key, 2, 14);
    if (oldKey != key)
      doc.NotifyStrips(oldKey, 2, 14);
  }
  return 1;
}
