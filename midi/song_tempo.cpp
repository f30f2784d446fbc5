// Tempo, signatures and the bar map of CMidiSong: conductor meta events in
// track 0 (tempo 0x51, time signature 0x58, key signature 0x59, SMPTE
// offset 0x54).
#include <algorithm>
#include <vector>

#include "midi/bar_map.h"
#include "midi/meta_events.h"
#include "midi/midi_doc_context.h"
#include "midi/midi_song.h"

namespace {

// Walks a track from the earliest event on, while events lie at or before
// tick, and returns the last one for which pick() holds.
template <typename Pick>
CMidiEvent* LastAtOrBefore(const CMidiTrack& track, int32_t tick, Pick pick)
{
  // Stays null when nothing qualifies. A later match replaces an earlier one, so of two matches on
  // the same tick the one walked last wins.
  CMidiEvent* found = nullptr;
  uint16_t position = track.Events().TailIndex();
  while (auto* event = static_cast<CMidiEvent*>(track.Events().GetNext(position, 1))) {
    // Stopping here is valid only because the track is kept in time order.
    if (event->GetAbsoluteTime() > tick)
      break;
    if (pick(*event))
      found = event;
  }
  return found;
}

}  // namespace

// Puts the current values back to what the header's division gives, dropping any tempo LocateTempo
// had set. A division of 96 gives a time base of 384 and a tick rate of 192.
void CMidiSong::ReadTempoMap()
{
  m_time = tempo_map::FromDivision(m_header.m_wDivision);
  m_curTimeBase = m_time.timeBase;
  m_curTickRate = m_time.tickRate;
  // Divisions above 16383 are refused before this point, so both fit.
  MidiSetTimeBase(uint16_t(std::min<uint32_t>(m_time.timeBase, 0xFFFF)));
  MidiSetTempo(uint16_t(std::min<uint32_t>(m_time.tickRate, 0xFFFF)));
}

// Works from m_time, which LocateTempo changes only for tick 0, so a tempo located further into
// the song does not reach the header.
void CMidiSong::WriteDivision()
{
  m_header.m_wDivision = tempo_map::ToDivision(m_time);
}

// Looks for the last usable tempo event at or before tick; without one, the tempo is worked back
// from the song's time base and tick rate.
uint32_t CMidiSong::GetTempoAt(int32_t tick) const
{
  const CMidiTrack* conductor = GetTrack(0);
  const CMidiEvent* tempo = conductor
                                ? LastAtOrBefore(*conductor, tick,
                                                 [](const CMidiEvent& e) {
                                                   // Three bytes are required because data[0] to
                                                   // data[2] are read below. Events with an absolute
                                                   // link id of -1 are passed over.
                                                   return e.IsMetaType(kMetaTempo) &&
                                                          e.GetDataLength() >= 3 && e.GetAbsLinkId() != -1;
                                                 })
                                : nullptr;
  if (tempo) {
    const uint8_t* data = tempo->GetData();
    // The highest byte comes first: 07 A1 20 is 500000.
    uint32_t value = uint32_t(data[0]) << 16 | uint32_t(data[1]) << 8 | data[2];
    return tempo_map::SanitizeTempo(value);
  }
  uint64_t base = m_time.timeBase ? m_time.timeBase : tempo_map::kDefaultTimeBase;
  uint64_t rate = m_time.tickRate ? m_time.tickRate : tempo_map::kDefaultTickRate;
  // A quarter is base / 4 ticks, so its microseconds are base / 4 * 1000000 / rate: 384 * 250000 /
  // 192 = 500000. The clamp keeps the result nonzero and within three bytes.
  return uint32_t(std::clamp<uint64_t>(base * 250000 / rate, 1, tempo_map::kMaxTempo));
}

// A tempo of 0 means the one in force at tick. If either numerator or power is 0, both are looked
// up again, so a power of 0 passed in is not taken as given.
void CMidiSong::LocateTempo(int32_t tick, uint32_t tempo, int numerator, int power)
{
  uint32_t q = tempo ? tempo : GetTempoAt(tick);
  // With SMPTE the tick rate is fixed and the tempo changes the ticks per whole note; in metrical
  // time it is the reverse. At a time base of 384, going from 500000 to 250000 microseconds raises
  // the tick rate from 192 to 384.
  if (m_time.smpte) {
    if (!m_curTickRate)
      m_curTickRate = m_time.tickRate;
    m_curTimeBase = tempo_map::TimeBaseFor(m_curTickRate, q);
  } else {
    if (!m_curTimeBase)
      m_curTimeBase = m_time.timeBase;
    m_curTickRate = tempo_map::TickRateFor(m_curTimeBase, q);
  }
  if (numerator == 0 || power == 0)
    GetTimeSignatureAt(&numerator, &power, nullptr, nullptr, tick);
  m_curNumerator = numerator;
  m_curPower = power;
  MidiDocContext& doc = MidiCurrentDoc();
  doc.m_wCurTempo = uint16_t(std::min<uint32_t>(m_curTickRate, 0xFFFF));
  doc.m_wCurTimeBase = uint16_t(std::min<uint32_t>(m_curTimeBase, 0xFFFF));
  // The console counts beats of this meter until playback reports one.
  doc.m_nCurNumerator = uint8_t(std::clamp(numerator, 1, 255));
  doc.m_nCurDenomPower = uint8_t(std::clamp(power, 0, 255));
  // Tick 0 also sets the song's opening values, which WriteDivision and the fallback in GetTempoAt
  // use later.
  if (tick == 0) {
    m_time.tickRate = m_curTickRate;
    m_time.timeBase = m_curTimeBase;
    doc.m_nNumerator = doc.m_nCurNumerator;
    doc.m_nDenomPower = doc.m_nCurDenomPower;
  }
}

// Places the event in track 0, with a negative tick moved to 0. Without a track 0 it returns
// 0xFFFF before any undo mark is added.
uint16_t CMidiSong::AddConductorEvent(CMidiEvent& event, int32_t tick)
{
  CMidiTrack* conductor = GetTrack(0);
  if (!conductor)
    return 0xFFFF;
  event.m_nTime = std::max(tick, 0);
  // The group's end is added before the placement and its beginning after, so going back from the
  // newest undo record meets the beginning first.
  MidiUndoAddGroupEnd(nullptr, 1);
  MidiPlacement placement;
  placement.track = conductor;
  placement.fromEarliest = false;
  placement.replace = true;
  uint16_t index = event.AddToTrack(placement);
  MidiUndoAddGroupBegin(nullptr, 1);
  return index;
}

// Returns the index of the placed event, or 0xFFFF if the tempo is refused or not placed. A tempo
// of 0 is stored as the default 500000.
uint16_t CMidiSong::SetTempo(uint32_t microsPerQuarter, int32_t tick, bool notify)
{
  if (microsPerQuarter == 0)
    microsPerQuarter = tempo_map::kDefaultTempo;
  // A larger value would not fit the three data bytes.
  if (microsPerQuarter > tempo_map::kMaxTempo || !GetTrack(0))
    return 0xFFFF;
  const uint8_t data[3] = {uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                           uint8_t(microsPerQuarter)};
  CMidiMetaEvent tempo(kMetaTempo, data, 3);
  // Tempos under 4 microseconds keep link id -1; the others go in with 1 and get 0 once placed.
  // The second step must work on the event fetched from the track, not on this local one.
  tempo.m_nLinkId = microsPerQuarter < 4 ? -1 : 1;
  uint16_t index = AddConductorEvent(tempo, tick);
  if (index && microsPerQuarter >= 4)
    if (CMidiEvent* placed = GetTrack(0)->GetEvent(index))
      placed->m_nLinkId = 0;
  MidiDocContext& doc = MidiCurrentDoc();
  // Bars carry their own tick rate, so the map is rebuilt whether or not notify is set.
  doc.RebuildBarMap();
  if (notify && !doc.m_bViewsSuspended)
    doc.UpdateConsoles(kConsolePlayStopped);  // the consoles load the tempo again
  return index ? index : 0xFFFF;
}

void CMidiSong::SetTimeSignature(int numerator, int power, int clocks, int thirtySeconds, int32_t tick)
{
  // A numerator of 0 alone keeps the power: 0 with power 3 becomes 4/8, while 0 with power 0
  // becomes 4/4.
  if (numerator == 0) {
    numerator = 4;
    if (power == 0)
      power = 2;
  }
  // The bit test also catches small negative values such as -1.
  if (power & 0x80)
    power = 2;
  power = tempo_map::SanitizePower(uint8_t(power));
  if (clocks == 0) {
    uint32_t base = m_time.timeBase ? m_time.timeBase : tempo_map::kDefaultTimeBase;
    // Ticks of one beat, cut to a byte: a time base of 384 with power 2 gives 96.
    clocks = int(std::max<uint32_t>(base >> power, 1) & 0xFF);
  }
  if (thirtySeconds == 0)
    thirtySeconds = 8;
  const uint8_t data[4] = {uint8_t(numerator), uint8_t(power), uint8_t(clocks), uint8_t(thirtySeconds)};
  CMidiMetaEvent signature(kMetaTimeSignature, data, 4);
  AddConductorEvent(signature, tick);
}

// Without a track 0 the outputs are left untouched, so the caller must set them beforehand. Each
// pointer may be null.
void CMidiSong::GetTimeSignatureAt(int* numerator, int* power, int* clocks, int* thirtySeconds,
                                   int32_t tick) const
{
  const CMidiTrack* conductor = GetTrack(0);
  if (!conductor)
    return;
  // Exactly four bytes are asked for, so all four reads below stay inside the data.
  const CMidiEvent* signature = LastAtOrBefore(*conductor, tick, [](const CMidiEvent& e) {
    return e.IsMetaType(kMetaTimeSignature) && e.GetDataLength() == 4;
  });
  int n = 4, p = 2, c = 0, t = 8;
  if (signature) {
    const uint8_t* data = signature->GetData();
    n = data[0];
    p = data[1];
    c = data[2];
    t = data[3];
  }
  // These repairs match those in SetTimeSignature, so a numerator or power read from a file gets
  // the same treatment as one set here.
  if (n == 0) {
    n = 4;
    if (p == 0)
      p = 2;
  }
  if (p & 0x80)
    p = 2;
  p = tempo_map::SanitizePower(uint8_t(p));
  if (c == 0) {
    uint32_t base = m_time.timeBase ? m_time.timeBase : tempo_map::kDefaultTimeBase;
    c = int(base >> p);
  }
  if (t == 0)
    t = 8;
  if (numerator)
    *numerator = n;
  if (power)
    *power = p;
  if (clocks)
    *clocks = c;
  if (thirtySeconds)
    *thirtySeconds = t;
}

void CMidiSong::SetKeySignature(int sharps, bool minor, int32_t tick)
{
  if (!GetTrack(0))
    return;
  // Flats are negative and stored in two's complement: -3 becomes 0xFD.
  const uint8_t data[2] = {uint8_t(int8_t(std::clamp(sharps, -7, 7))), uint8_t(minor ? 1 : 0)};
  CMidiMetaEvent key(kMetaKeySignature, data, 2);
  AddConductorEvent(key, tick);
}

void CMidiSong::SetSmpteOffset(int hours, int minutes, int seconds, int frames, int fractions)
{
  const uint8_t data[5] = {uint8_t(hours), uint8_t(minutes), uint8_t(seconds), uint8_t(frames),
                           uint8_t(fractions)};
  CMidiMetaEvent offset(kMetaSmpteOffset, data, 5);
  AddConductorEvent(offset, 0);
}

// Returns 0 with the map unchanged while views are suspended or track 0 is absent, and also when
// not all bars fitted.
int CMidiSong::BuildBarMap(CBarMap& map)
{
  MidiDocContext& doc = MidiCurrentDoc();
  const CMidiTrack* conductor = GetTrack(0);
  if (doc.m_bViewsSuspended || !conductor)
    return 0;
  std::vector<tempo_map::Change> changes;
  // Index 0 ends the walk, so the channel-only track yields no changes and its bars take the
  // default meter.
  uint16_t position = conductor == m_channelOnlyTrack ? 0 : conductor->Events().TailIndex();
  while (position != 0) {
    // Compact entries are channel events: no tempo, meter or key.
    if (conductor->IsCompact(position)) {
      // The tail is the earliest event, so the previous index is the next one in time. GetNext
      // below moves position itself, which is why the later continue does not repeat an event.
      position = conductor->Events().PrevIndex(position);
      continue;
    }
    auto* event = static_cast<CMidiEvent*>(conductor->Events().GetNext(position, 1));
    if (!event)
      break;
    int32_t time = 0, tempo = 0;
    int numerator = 0, power = 0, key = 0, minor = 0;
    if (!event->GetMetaValues(&time, &tempo, &numerator, &power, &key, &minor))
      continue;
    tempo_map::Change change;
    change.time = time;
    if (event->IsMetaType(kMetaTempo)) {
      change.kind = tempo_map::Change::kTempo;
      // Counted per whole note, unlike the value from GetTempoAt. A negative tempo becomes 0,
      // which tempo_map::BuildBarMap replaces with its default.
      change.value = uint32_t(std::max(tempo, 0));
    } else if (event->IsMetaType(kMetaTimeSignature)) {
      change.kind = tempo_map::Change::kTimeSignature;
      change.numerator = uint8_t(numerator);
      change.power = uint8_t(power);
    } else {
      change.kind = tempo_map::Change::kKeySignature;
      change.key = int8_t(key);
      change.minor = minor != 0;
    }
    changes.push_back(change);
  }
  return tempo_map::BuildBarMap(map, changes, doc.m_nSongEnd, m_time) ? 1 : 0;
}
