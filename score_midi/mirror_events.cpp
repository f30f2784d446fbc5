/*
 * Keeps a chain of marker events inside a MIDI track, each with a score key and owning the events
 * of its stretch, and shapes note velocities with hairpin and ramp events. The track's list runs
 * from the latest event at the head to the earliest at the tail, and index 0 ends a walk. Markers
 * are addressed by track index or by a key whose low byte holds a 1-based ordinal among neighbours
 * of equal key. The key searches rely on the chain being in key order. Edits keep three things in
 * step: time order, ownership by the right marker, and an end-of-track event that is not earlier
 * than the rest.
 */
#include "score_midi/mirror_events.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "midi/midi_track.h"

namespace {

// Toward later events is toward the list's head.
uint16_t LaterIndex(const CMidiTrack& track, uint16_t index)
{
  return track.Events().PrevIndex(index);
}

uint16_t EarlierIndex(const CMidiTrack& track, uint16_t index)
{
  return track.Events().NextIndex(index);
}

bool IsEnd(const CMidiEvent& event)
{
  return event.IsEndOfTrack() != 0;
}

// The end-of-track event stays the latest event of the track.
void KeepEndLatest(CMidiTrack& track, int32_t time)
{
  CMidiEvent* latest = track.GetLatest();
  // The difference is added, not the time assigned, because m_nTime holds just a part of
  // EventTime(): the rest is GetAbsTime().
  if (latest && IsEnd(*latest) && latest->EventTime() < time)
    latest->m_nTime += time - latest->EventTime();
  if (MidiGetSongEnd() < time)
    MidiSetSongEnd(time, false, false);
}

// Follows the whole owner chain, so an event owned through another event counts too. An event does
// not own itself, and the chain must not loop.
bool OwnedBy(const CMidiEvent& event, const CMidiEvent& owner)
{
  for (const CMidiEvent* o = event.m_pOwner; o; o = o->m_pOwner)
    if (o == &owner)
      return true;
  return false;
}

}  // namespace

CMirrorNoteEvent* AsLinkedEvent(CMidiEvent* event)
{
  // The status byte and IsMirrorNote() together justify the static_cast. A null event gives null,
  // so callers can pass a failed lookup straight in.
  return event && event->m_byStatus == kMirrorMarkerStatus && event->IsMirrorNote()
             ? static_cast<CMirrorNoteEvent*>(event)
             : nullptr;
}

CMirrorHairpinEvent* AsMirrorHairpin(CMidiEvent* event)
{
  // The status byte is a cheap filter, but it does not prove the class, so the cast still checks
  // it and may give null.
  return event && (event->m_byStatus == kMirrorHairpinStartStatus || event->m_byStatus == kMirrorHairpinEndStatus)
             ? dynamic_cast<CMirrorHairpinEvent*>(event)
             : nullptr;
}

CMirrorRampEvent* AsMirrorRamp(CMidiEvent* event)
{
  return event && event->m_byStatus == kMirrorRampStatus ? dynamic_cast<CMirrorRampEvent*>(event) : nullptr;
}

// ---- CMirrorNoteEvent ----

uint32_t CMirrorNoteEvent::GetScoreKey() const
{
  // The first byte weighs most, so comparing keys as unsigned numbers orders by slot, then page,
  // system and staff. Slot 1, page 2, system 3, staff 4 give 0x01020304.
  return uint32_t(m_abKey[0]) << 24 | uint32_t(m_abKey[1]) << 16 | uint32_t(m_abKey[2]) << 8 | m_abKey[3];
}

void CMirrorNoteEvent::SetScoreKey(int slot, int page, int system, int staff)
{
  const int values[4] = {slot, page, system, staff};
  // 255 means "leave as it is", so one part of the key can change while the others stay. Other
  // values are cut to eight bits.
  for (int i = 0; i < 4; ++i)
    if (values[i] != 255)
      m_abKey[i] = uint8_t(values[i]);
}

int CMirrorNoteEvent::RemoveFromTrack(CMidiTrack* track, bool notify, void* view)
{
  if (!track)
    track = GetTrack();
  if (track && track->GetEvent(m_wIndex) == this) {
    // The children pass to the previous marker before this one leaves the track, so they do not
    // keep an owner that is gone. Without a previous marker they end up with no owner. They are
    // gathered first, so changing owners cannot disturb the walk.
    CMirrorNoteEvent* previous = MirrorPrevMarker(*track, *this);
    std::vector<CMidiEvent*> children;
    for (uint16_t i = LaterIndex(*track, m_wIndex); i; i = LaterIndex(*track, i)) {
      CMidiEvent* event = track->GetEvent(i);
      if (!event || AsLinkedEvent(event) || IsEnd(*event))
        break;
      if (event->m_pOwner == this)
        children.push_back(event);
    }
    for (CMidiEvent* child : children) child->SetOwner(previous, true, true);
  }
  return CMidiEvent::RemoveFromTrack(track, notify, view);
}

// ---- CMirrorNoteLink ----

int CMirrorNoteLink::GetPassCount() const
{
  const int count = std::popcount(m_dwPassMask);
  // A repeat end implies at least two passes: a mask with one bit or none still counts as 2, while
  // three bits give 3.
  return (m_byLinkFlags & kRepeatEnd) && count <= 2 ? 2 : count;
}

int CMirrorNoteLink::GetLastPass() const
{
  // Passes count from 1, so the highest set bit gives the number: mask 0b101 has 29 leading zeros
  // and yields 3. An empty mask gives 0, or 2 at a repeat end.
  const int last = m_dwPassMask ? 32 - std::countl_zero(m_dwPassMask) : 0;
  return (m_byLinkFlags & kRepeatEnd) && last <= 2 ? 2 : last;
}

// Replaces the mask by count consecutive passes from its lowest one on. Mask 0b10100 with count 3
// becomes 0b11100, passes 3 to 5. An empty mask has no starting pass and stays empty.
void CMirrorNoteLink::SetPassRun(int count)
{
  if (m_dwPassMask == 0)
    return;
  count = std::clamp(count, 1, 32);
  const int low = std::countr_zero(m_dwPassMask);
  // 64 bits are needed because a run of 32 would shift a 32-bit value by its full width. Passes
  // beyond 32 drop off in the cast back.
  const uint64_t run = ((uint64_t(1) << count) - 1) << low;
  m_dwPassMask = uint32_t(run);
}

void CMirrorNoteLink::AddPass(int n)
{
  // Numbers outside 1..32 are ignored, as they have no bit and the shift would be undefined.
  if (n >= 1 && n <= 32)
    m_dwPassMask |= 1u << (n - 1);
}

void CMirrorNoteLink::RemovePass(int n)
{
  if (n >= 1 && n <= 32)
    m_dwPassMask &= ~(1u << (n - 1));
}

// ---- hairpins and two-level dynamics ----

namespace {

void ApplyLevel(CMidiEvent& note, int level, bool restore)
{
  // Level 85 leaves the base velocity unchanged, and other levels move it by their distance from
  // 85: base 100 at level 60 gives 75. Working from the base, not the current velocity, keeps
  // repeated runs from adding up.
  const int velocity =
      restore ? note.GetBaseVelocity() : std::clamp(note.GetBaseVelocity() + level - 85, 0, 127);
  note.SetVelocity(velocity);
  // The score note keeps the shaped velocity. Not on a restore: that runs
  // while score objects are being removed, and their offsets may be stale.
  if (!restore)
    MidiCurrentDoc().ApplyEventToScore(note);
  // The note-off has the note-on's flags: it takes the same plain velocity.
  if (CMidiEvent* off = note.GetNoteOffPartner(); off && off->GetVelocity())
    off->SetVelocity(velocity);
}

void MarkBar(CMidiEvent& event, bool restore)
{
  if (CMirrorNoteEvent* marker = AsLinkedEvent(&event))
    marker->m_byFlags = uint8_t(restore ? marker->m_byFlags & ~CMirrorNoteEvent::kHairpinFlag
                                        : marker->m_byFlags | CMirrorNoteEvent::kHairpinFlag);
}

bool IsSoundingNoteOn(const CMidiEvent& event)
{
  // In MIDI a note-on with velocity 0 acts as a note-off, so it must not count as the start of a
  // note.
  return event.IsNote() && event.IsNoteOn() && event.GetVelocity() > 0;
}

}  // namespace

CMirrorHairpinEvent CMirrorHairpinEvent::Init(bool start, int16_t pairId, uint8_t level)
{
  CMirrorHairpinEvent event;
  event.SetNoteOn(start);
  event.m_nPairId = pairId;
  event.m_byLevel = level;
  return event;
}

// The flag and the status byte change together: AsMirrorHairpin goes by the status, Matches by the
// flag.
void CMirrorHairpinEvent::SetNoteOn(bool start)
{
  m_byStart = start ? 1 : 0;
  m_byStatus = start ? kMirrorHairpinStartStatus : kMirrorHairpinEndStatus;
}

// Links this end alone; the caller has to link the other end to this one as well.
void CMirrorHairpinEvent::SetPartner(CMidiEvent* partner)
{
  m_pPartner = partner;
}

int32_t CMirrorHairpinEvent::GetLength() const
{
  // The distance is the same seen from either end. Without a partner it is kMirrorNoDistance,
  // which is why SetLength keeps times below that value.
  return m_pPartner ? std::abs(m_pPartner->EventTime() - EventTime()) : kMirrorNoDistance;
}

void CMirrorHairpinEvent::SetLength(int32_t length)
{
  if (!m_pPartner)
    return;
  m_pPartner->UndoRecordModify(nullptr);
  // This end stays and the partner moves: later for a start, earlier for an end. An end at 960
  // with length 480 puts its start at 480. The sum is made in 64 bits so that it cannot overflow
  // before the clamp.
  const int64_t time = IsHairpinStart() ? int64_t(EventTime()) + length : int64_t(EventTime()) - length;
  m_pPartner->SetAbsoluteTime(int32_t(std::clamp<int64_t>(time, 0, kMirrorNoDistance - 1)));
  // The walks between the two ends need the partner in its time's place.
  m_pPartner->Resort();
}

int CMirrorHairpinEvent::Matches(const CMidiEvent& other) const
{
  const auto* hairpin = dynamic_cast<const CMirrorHairpinEvent*>(&other);
  if (!hairpin || hairpin->m_byStart != m_byStart || hairpin->m_nPairId == -1)
    return 0;
  // The test is one-sided: a pair id of 0 on this event accepts any id of the same kind except -1,
  // while 0 on the other event matches nothing but 0.
  return m_nPairId == 0 || hairpin->m_nPairId == m_nPairId ? 1 : 0;
}

// Spreads the velocity change over the notes between the two ends, or with restore puts their base
// velocities back. It returns 0 and touches nothing without a partner or a place in the track, or
// when both ends share one time.
int CMirrorHairpinEvent::ApplyToNotes(bool restore)
{
  CMidiTrack* track = GetTrack();
  auto* partner = dynamic_cast<CMirrorHairpinEvent*>(m_pPartner);
  if (!partner || !track || m_wIndex == 0 || m_wIndex == 0xFFFF || partner->EventTime() == EventTime())
    return 0;
  // Walk from the earlier end to the later one.
  CMirrorHairpinEvent* from = EventTime() < partner->EventTime() ? this : partner;
  CMirrorHairpinEvent* to = from == this ? partner : this;
  // f and h are the times where levels c and g apply; both are drawn in to real notes below. With
  // ends at 0 (level 60) and 1920 (level 100) and notes at 480, 960 and 1440, f becomes 480 and h
  // 1440, giving levels 60, 80 and 100.
  int32_t f = from->EventTime();
  int32_t h = to->EventTime();
  const int c = from->m_byLevel;
  const int g = to->m_byLevel;
  // The last note-on before the far end marks where the far level is reached.
  for (uint16_t i = EarlierIndex(*track, to->m_wIndex); i && i != from->m_wIndex; i = EarlierIndex(*track, i)) {
    const CMidiEvent* event = track->GetEvent(i);
    if (event && IsSoundingNoteOn(*event)) {
      h = event->EventTime();
      break;
    }
  }
  // Events at the near end's own time may lie before it in the list.
  uint16_t begin = from->m_wIndex;
  for (uint16_t i = EarlierIndex(*track, begin); i; i = EarlierIndex(*track, i)) {
    const CMidiEvent* event = track->GetEvent(i);
    if (!event || event->EventTime() != from->EventTime())
      break;
    begin = i;
  }
  bool first = true;
  for (uint16_t i = begin; i && i != to->m_wIndex; i = LaterIndex(*track, i)) {
    CMidiEvent* event = track->GetEvent(i);
    if (!event)
      break;
    if (event == from)
      continue;
    // Comes before the note test because markers are not notes and would otherwise be skipped.
    MarkBar(*event, restore);
    if (!IsSoundingNoteOn(*event))
      continue;
    const int32_t t = event->EventTime();
    // The near level starts at the first note. A single note lies at h itself, so f stays at the
    // near end's time and the note gets the far level.
    if (first && t < h)
      f = t;
    first = false;
    // With h equal to f there is no slope and the division would be by zero, so the neutral level
    // is used. The 64-bit product keeps long spans from overflowing.
    const int level = restore || h == f ? 85 : uint8_t(c + (g - c) * int64_t(t - f) / (h - f));
    ApplyLevel(*event, level, restore);
  }
  return 1;
}

int CMirrorHairpinEvent::RemoveFromTrack(CMidiTrack* track, bool notify, void* view)
{
  // The restore needs both ends linked and in the track, so it runs before the link is cut. The
  // partner's pointer is cleared too, as it would otherwise lead to a removed event.
  ApplyToNotes(true);
  CMidiEvent* partner = m_pPartner;
  if (partner)
    partner->SetPartner(nullptr);
  m_pPartner = nullptr;
  return CMidiEvent::RemoveFromTrack(track, notify, view);
}

CMirrorRampEvent CMirrorRampEvent::Init(uint8_t first, uint8_t second, int32_t duration)
{
  CMirrorRampEvent event;
  event.m_byFirst = first;
  event.m_bySecond = second;
  event.m_nDuration = duration;
  return event;
}

// Works like a hairpin whose two levels and length sit in one event. The start stays at the ramp's
// own time, and just the end is drawn in to a note. A restore finds the range again from the
// current duration, so it has to run before that changes.
int CMirrorRampEvent::ApplyToNotes(bool restore)
{
  CMidiTrack* track = GetTrack();
  if (!track || m_wIndex == 0 || m_wIndex == 0xFFFF || m_nDuration <= 0)
    return 0;
  const int32_t h = EventTime();
  int32_t m = h + m_nDuration;
  int32_t lastOn = h;
  // Notes at the ramp's own time may lie before it in the list.
  uint16_t begin = m_wIndex;
  for (uint16_t i = EarlierIndex(*track, begin); i; i = EarlierIndex(*track, i)) {
    const CMidiEvent* event = track->GetEvent(i);
    if (!event || event->EventTime() != h)
      break;
    begin = i;
  }
  for (uint16_t i = begin; i; i = LaterIndex(*track, i)) {
    const CMidiEvent* event = track->GetEvent(i);
    if (!event || event->EventTime() > m)
      break;
    if (IsSoundingNoteOn(*event))
      lastOn = event->EventTime();
  }
  // The second level is reached at the last note in range: a ramp from 40 to 100 at tick 0 lasting
  // 960, with notes at 0, 240 and 480, ends at 480 and gives 40, 70 and 100. If no note follows
  // the start, the full duration stands.
  if (lastOn > h)
    m = lastOn;
  for (uint16_t i = begin; i; i = LaterIndex(*track, i)) {
    CMidiEvent* event = track->GetEvent(i);
    if (!event || event->EventTime() > m)
      break;
    MarkBar(*event, restore);
    if (!IsSoundingNoteOn(*event))
      continue;
    const int32_t t = event->EventTime();
    const int level = restore ? 85 : m_byFirst + (m_bySecond - m_byFirst) * int64_t(t - h) / std::max(1, m - h);
    ApplyLevel(*event, level, restore);
  }
  return 1;
}

int CMirrorRampEvent::RemoveFromTrack(CMidiTrack* track, bool notify, void* view)
{
  // Must come before the base call, since ApplyToNotes does nothing once the event has no track or
  // index.
  ApplyToNotes(true);
  return CMidiEvent::RemoveFromTrack(track, notify, view);
}

// ---- the marker chain ----

CMirrorNoteEvent* MirrorMarkerAt(const CMidiTrack& track, uint16_t id)
{
  return id == 0 || id == 0xFFFF ? nullptr : AsLinkedEvent(track.GetEvent(id));
}

CMirrorNoteEvent* MirrorFirstMarker(const CMidiTrack& track)
{
  for (uint16_t i = track.Events().TailIndex(); i; i = LaterIndex(track, i))
    if (CMirrorNoteEvent* marker = AsLinkedEvent(track.GetEvent(i)))
      return marker;
  return nullptr;
}

CMirrorNoteEvent* MirrorNextMarker(const CMidiTrack& track, const CMirrorNoteEvent& marker)
{
  for (uint16_t i = LaterIndex(track, marker.m_wIndex); i; i = LaterIndex(track, i))
    if (CMirrorNoteEvent* next = AsLinkedEvent(track.GetEvent(i)))
      return next;
  return nullptr;
}

CMirrorNoteEvent* MirrorPrevMarker(const CMidiTrack& track, const CMirrorNoteEvent& marker)
{
  for (uint16_t i = EarlierIndex(track, marker.m_wIndex); i; i = EarlierIndex(track, i))
    if (CMirrorNoteEvent* previous = AsLinkedEvent(track.GetEvent(i)))
      return previous;
  return nullptr;
}

int MirrorMarkerCount(const CMidiTrack& track)
{
  int count = 0;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(track); m; m = MirrorNextMarker(track, *m)) ++count;
  return count;
}

// Gives a marker an address that MirrorFindByKey can turn back into an index: the third neighbour
// with key 0x01020300 becomes 0x01020303. No marker gives 0, and index 0xFFFF gives -1, which the
// finders read as 0xFFFFFFFF. The 64-bit result keeps -1 apart from keys with the top bit set.
int64_t MirrorKeyAndOrdinal(const CMidiTrack& track, uint16_t id)
{
  if (id == 0xFFFF)
    return -1;
  const CMirrorNoteEvent* marker = MirrorMarkerAt(track, id);
  if (!marker)
    return 0;
  int ordinal = 1;
  for (const CMirrorNoteEvent* p = MirrorPrevMarker(track, *marker); p && p->GetChainKey() == marker->GetChainKey();
       p = MirrorPrevMarker(track, *p))
    ++ordinal;
  // The ordinal has one byte, so markers past the 255th share the value 255 instead of spilling
  // into the key.
  return int64_t(marker->GetChainKey() | uint32_t(std::min(ordinal, 255)));
}

CMirrorNoteEvent* MirrorLastMarker(const CMidiTrack& track)
{
  for (uint16_t i = track.Events().HeadIndex(); i; i = EarlierIndex(track, i))
    if (CMirrorNoteEvent* marker = AsLinkedEvent(track.GetEvent(i)))
      return marker;
  return nullptr;
}

// Searches walk back from the last marker: the markers of the system being
// converted or edited lie near the end, so a conversion stays linear.
CMirrorNoteEvent* MirrorFirstAtOrAfterKey(const CMidiTrack& track, uint32_t key, CMirrorNoteEvent** before)
{
  // The low byte is dropped, so callers may pass a key that still holds an ordinal.
  key &= 0xFFFFFF00u;
  CMirrorNoteEvent* first = nullptr;
  CMirrorNoteEvent* m = MirrorLastMarker(track);
  // Stops at the first smaller key, which is right only while the chain is in key order. That
  // marker, or null, goes to before; the result is null when the last marker's key is already
  // smaller.
  while (m && m->GetChainKey() >= key) {
    first = m;
    m = MirrorPrevMarker(track, *m);
  }
  if (before)
    *before = m;
  return first;
}

uint16_t MirrorFindByKey(const CMidiTrack& track, uint32_t keyAndOrdinal)
{
  // Ordinals start at 1, so a zero low byte names no marker.
  if ((keyAndOrdinal & 0xFF) == 0)
    return 0;
  if (keyAndOrdinal == 0xFFFFFFFFu)
    return 0xFFFF;
  const uint32_t key = keyAndOrdinal & 0xFFFFFF00u;
  CMirrorNoteEvent* m = MirrorFirstAtOrAfterKey(track, key, nullptr);
  for (uint32_t ordinal = 1; m && m->GetChainKey() == key; m = MirrorNextMarker(track, *m), ++ordinal)
    if (ordinal == (keyAndOrdinal & 0xFF))
      return m->m_wIndex;
  return 0;
}

// Unlike MirrorFindByKey, this falls through to the next marker when the ordinal is too high.
// Asked for 0x01020303 with two markers of that key followed by one of key 0x01020400, it returns
// the latter, whose address is 0x01020401.
uint16_t MirrorFindAtOrAfterKey(const CMidiTrack& track, uint32_t keyAndOrdinal)
{
  if ((keyAndOrdinal & 0xFF) == 0)
    return 0;
  if (keyAndOrdinal == 0xFFFFFFFFu)
    return 0xFFFF;
  CMirrorNoteEvent* m = MirrorFirstAtOrAfterKey(track, keyAndOrdinal, nullptr);
  uint32_t key = 0xFFFFFFFFu;
  uint32_t ordinal = 0;
  for (; m; m = MirrorNextMarker(track, *m)) {
    ordinal = m->GetChainKey() == key ? ordinal + 1 : 1;
    key = m->GetChainKey();
    if ((key | std::min<uint32_t>(ordinal, 255)) >= keyAndOrdinal)
      return m->m_wIndex;
  }
  return 0;
}

int MirrorCountKey(const CMidiTrack& track, uint32_t key)
{
  // Every marker is looked at: while a conversion moves measures, a later
  // system may still start before the end of the one before, so the chain
  // is not yet in key order.
  key &= 0xFFFFFF00u;
  int count = 0;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(track); m; m = MirrorNextMarker(track, *m))
    count += m->GetChainKey() == key ? 1 : 0;
  return count;
}

// Finds the first marker strictly later than time, not the one at it. With markers at 0 and 960,
// time 0 gives the one at 960; time 960 has none later and gives the last marker. An empty chain
// gives 0.
uint16_t MirrorFindAtTime(const CMidiTrack& track, int32_t time)
{
  CMirrorNoteEvent* last = nullptr;
  for (CMirrorNoteEvent* m = MirrorFirstMarker(track); m; m = MirrorNextMarker(track, *m)) {
    if (m->EventTime() > time)
      return m->m_wIndex;
    last = m;
  }
  return last ? last->m_wIndex : 0;
}

// Moves the marker to time, at least 0, and shifts the later ones by the same amount, which it
// returns. Moving a marker from 1920 to 2400 takes the next one from 3840 to 4320.
int32_t MirrorShiftChainTime(CMidiTrack& track, CMirrorNoteEvent& marker, int32_t time)
{
  const int32_t shift = std::max(0, time) - marker.EventTime();
  if (shift == 0)
    return 0;
  // What moves: the marker and every later marker with its measure. Events
  // in between that belong to none of them keep their time and are put back
  // into time order afterwards.
  std::vector<CMidiEvent*> stay;
  std::vector<CMirrorNoteEvent*> moved;
  for (uint16_t i = marker.m_wIndex; i; i = LaterIndex(track, i)) {
    CMidiEvent* event = track.GetEvent(i);
    if (!event || IsEnd(*event))
      continue;
    if (CMirrorNoteEvent* m = AsLinkedEvent(event)) {
      moved.push_back(m);
      continue;
    }
    bool owned = false;
    // Every marker met so far is tested, not just the nearest, because an owned event such as a
    // note-off may lie beyond the next marker.
    for (CMirrorNoteEvent* m : moved) owned = owned || OwnedBy(*event, *m);
    if (!owned)
      stay.push_back(event);
  }
  int32_t latest = 0;
  for (CMirrorNoteEvent* m : moved) {
    m->UndoRecordModify(nullptr);
    // Only the markers' own times are written; events they own follow through their owner.
    // GetAbsTime() is taken off because m_nTime is stored relative to it.
    m->m_nTime = std::max(0, m->EventTime() + shift) - m->GetAbsTime();
    latest = std::max(latest, m->EventTime());
  }
  // Notes may reach past the last marker, so the latest remaining event counts too before the end
  // of the track is pushed back.
  for (uint16_t i = track.Events().HeadIndex(); i; i = EarlierIndex(track, i)) {
    const CMidiEvent* event = track.GetEvent(i);
    if (event && !IsEnd(*event)) {
      latest = std::max(latest, event->EventTime());
      break;
    }
  }
  KeepEndLatest(track, latest);
  for (CMidiEvent* event : stay) track.Reposition(*event);
  // Children keep their order; a negative shift may carry them past the
  // events of the measure before.
  if (shift < 0)
    for (CMirrorNoteEvent* m : moved) track.Reposition(*m);
  return shift;
}

// Gives the distance as a positive number, or kMirrorNoDistance when there is no neighbour or the
// pair does not qualify. A previous marker 960 ticks back yields 960 if some event lies between
// the two, but kMirrorNoDistance if they are adjacent in the list.
int32_t MirrorNeighbourDistance(const CMidiTrack& track, const CMirrorNoteEvent& marker, bool towardPrevious)
{
  const CMirrorNoteEvent* other = towardPrevious ? MirrorPrevMarker(track, marker) : MirrorNextMarker(track, marker);
  if (!other)
    return kMirrorNoDistance;
  const int32_t d = other->EventTime() - marker.EventTime();
  const uint16_t adjacent = towardPrevious ? EarlierIndex(track, marker.m_wIndex) : LaterIndex(track, marker.m_wIndex);
  const CMirrorNoteEvent& later = towardPrevious ? marker : *other;
  const bool nonAdjacentGap = d != 0 && adjacent != other->m_wIndex;
  // Two markers at one time yield 0 if their keys differ or the later one has a measure length of
  // 0 or more.
  const bool sameTime = d == 0 && (later.m_nMeasureLength >= 0 || other->GetChainKey() != marker.GetChainKey());
  if (nonAdjacentGap || sameTime)
    return towardPrevious ? -d : d;
  return kMirrorNoDistance;
}

int MirrorDeleteChildren(CMidiTrack& track, CMirrorNoteEvent& marker)
{
  // Indexes are gathered first because removing events during the walk would break the links it
  // follows.
  std::vector<uint16_t> doomed;
  for (uint16_t i = LaterIndex(track, marker.m_wIndex); i; i = LaterIndex(track, i)) {
    CMidiEvent* event = track.GetEvent(i);
    if (!event || AsLinkedEvent(event) || IsEnd(*event))
      break;
    if (event->m_pOwner == &marker && !(event->IsNote() && event->IsNoteOff()))
      doomed.push_back(i);
  }
  // Note-offs go with their note-ons; a note-off past the next marker is
  // reached through its partner.
  int removed = 0;
  for (uint16_t index : doomed) {
    // Looked up again, as an earlier removal may have taken this event with it.
    CMidiEvent* event = track.GetEvent(index);
    if (event && event->m_pOwner == &marker) {
      event->RemoveFromTrack(&track, false, nullptr);
      ++removed;
    }
  }
  return removed;
}

// Places a copy of the marker by time, then key, and returns the copy's track index, or 0 on
// failure. The marker passed in is not linked itself.
uint16_t MirrorInsertInScoreOrder(CMidiTrack& track, const CMirrorNoteEvent& marker)
{
  const int32_t time = std::max(0, marker.EventTime());
  const uint32_t key = marker.GetChainKey();
  // A marker made again goes before the one it stood before (its index
  // field names it) when that one shares its time and key.
  const CMirrorNoteEvent* following = marker.m_wIndex ? MirrorMarkerAt(track, marker.m_wIndex) : nullptr;
  if (following && (following->EventTime() != time || following->GetChainKey() != key))
    following = nullptr;
  // From the latest event: the first that must lie before the new marker.
  uint16_t anchor = 0;
  // Starting just before the following marker puts the copy ahead of it; otherwise it goes behind
  // markers of the same time whose key is equal or smaller. Other events at that time are passed
  // over, so they come after the copy and can be handed to it below.
  for (uint16_t i = following ? EarlierIndex(track, following->m_wIndex) : track.Events().HeadIndex(); i;
       i = EarlierIndex(track, i)) {
    const CMidiEvent* event = track.GetEvent(i);
    if (!event || IsEnd(*event))
      continue;
    const int32_t t = event->EventTime();
    if (t > time)
      continue;
    if (t < time) {
      anchor = i;
      break;
    }
    if (const CMirrorNoteEvent* other = AsLinkedEvent(const_cast<CMidiEvent*>(event)); other && other->GetChainKey() <= key) {
      anchor = i;
      break;
    }
  }
  KeepEndLatest(track, time);
  // A copy of the marker's own class (a link marker stays one).
  std::unique_ptr<CMidiEvent> copy = marker.CloneEvent();
  if (!copy)
    return 0;
  // Without an owner the copy's m_nTime can take the track time directly.
  copy->m_pOwner = nullptr;
  copy->m_nTime = time;
  copy->m_wSelIndex = 0;
  // Later side of the anchor; without one, the earliest place.
  const uint16_t index = copy->LinkToTrack(track, true, anchor);
  auto* placed = MirrorMarkerAt(track, index);
  if (!placed)
    return 0;
  placed->UndoRecordInsert(nullptr);
  CMirrorNoteEvent* previous = MirrorPrevMarker(track, *placed);
  if (previous) {
    // The copy takes over the clef, key, time signature and slur state in force at the previous
    // marker, so inserting it changes none of them for what follows.
    placed->m_byFlags = uint8_t((placed->m_byFlags & ~CMirrorNoteEvent::kClefMask) | previous->GetClef());
    placed->m_chKey = previous->m_chKey;
    placed->m_byNumerator = previous->m_byNumerator;
    placed->m_byDenomPower = previous->m_byDenomPower;
    placed->m_byState = uint8_t((placed->m_byState & ~CMirrorNoteEvent::kSlurMask) |
                                (previous->m_byState & CMirrorNoteEvent::kSlurMask));
    // Markers of one time stand for one barline: they share its flags.
    if (previous->EventTime() == time)
      placed->m_byFlags = previous->m_byFlags;
  }
  // Runs after the previous marker's values are copied, so a next marker at the same time has the
  // last word on flags and slur state.
  if (CMirrorNoteEvent* next = MirrorNextMarker(track, *placed); next && next->EventTime() == time) {
    placed->m_byFlags = next->m_byFlags;
    placed->m_byState = uint8_t((placed->m_byState & ~CMirrorNoteEvent::kSlurMask) |
                                (next->m_byState & CMirrorNoteEvent::kSlurMask));
  }
  // The new marker splits the previous one's stretch. With a previous marker at 0 and its notes at
  // 0, 480 and 960, a copy placed at 960 takes over the last note.
  std::vector<CMidiEvent*> children;
  for (uint16_t i = LaterIndex(track, index); i; i = LaterIndex(track, i)) {
    CMidiEvent* event = track.GetEvent(i);
    if (!event || AsLinkedEvent(event) || IsEnd(*event))
      break;
    if (previous && event->m_pOwner == previous)
      children.push_back(event);
  }
  for (CMidiEvent* child : children) child->SetOwner(placed, true, true);
  return index;
}
