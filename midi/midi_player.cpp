/*
 * Feeds a song's events through a circular buffer to the timing library and steers playback
 * through play, pause, resume, jump and stop. Play builds a merge cursor over the tracks, fills a
 * new buffer from it and only then starts the clock; FillBuffer later tops the buffer up and
 * returns 0 once neither buffer nor cursor has anything left. Pause keeps cursor and buffer for
 * Resume, while Stop drops both and unsets the document position. A small recorder class at the
 * end checks whether a track and entry are among its targets.
 */
#include "midi/midi_player.h"

#include <algorithm>

#include "midi/midi_item.h"
#include "midi/midi_song.h"
#include "midi/midi_transport.h"
#include "midi/song_doc.h"
#include "midi/timer_binding.h"
#include "platform/core/settings.h"

using kv::midi::TimerBufferRecord;
using kv::midi::TimingLibrary;

namespace {

// Every channel, channel-less events, and track 0 in front.
constexpr uint32_t kPlayChannels = kAllChannels | kWithTrackZero;
constexpr int kLastTrack = 0x7FFF;
constexpr uint32_t kAuditionPeriod = 0x0FFFFFFF;

// Packs the track into the top byte and the node index into the low 16 bits: track 3, index 5
// gives 0x03000005. The cast through uint8_t keeps a negative track from spreading its sign bits
// over the index.
int32_t EventId(const CMidiEvent& event, int direction)
{
  return int32_t(uint32_t(uint8_t(event.m_chTrack)) << 24 | event.GetIndex(direction));
}

}  // namespace

uint32_t PlayerOutputMaskFromProfile()
{
  // A missing setting counts as 1. A stored 6 is used as it is, but 5 has bit 0 set and is reduced
  // to 1.
  const int32_t stored = kv::CurrentSettings().ReadInt("Midi Devs", "OutDevs").value_or(1);
  // The mapper excludes the other devices.
  if (stored == 0 || (stored & 1))
    return 1;
  return uint32_t(stored);
}

CMidiPlayer::CMidiPlayer(MidiSongDoc& doc, MidiTransportHost& host, uint32_t window)
    : m_window(window), m_dwOutputMask(PlayerOutputMaskFromProfile()), m_doc(doc), m_host(host)
{
}

// Only the library side is released here; unlike Stop, nothing is reported to the host and the
// document is left as it is.
CMidiPlayer::~CMidiPlayer()
{
  if (TimingLibrary* lib = TimerLib(); lib && m_hBuffer) {
    lib->StopTimer();
    lib->DisableSound();
    lib->FreeCircularBuffer(m_hBuffer);
  }
}

CMidiPlayer::BarValues CMidiPlayer::BarAt(int32_t tick) const
{
  // A negative result from FindBar is clamped to the first bar, and beats is kept at 1 or more
  // because StartClock divides by it.
  BarValues values;
  const CBarMap& map = m_doc.m_barMap;
  const int index = std::max(map.FindBar(tick), 0);
  if (const BAR_INFO* bar = map.At(index)) {
    values.start = bar->start;
    values.length = bar->length;
    values.beats = std::max<int>(bar->beats, 1);
    values.power = bar->DenominatorPower();
  } else {
    // Without a bar map: 4/4 bars of the song's time base from tick 0.
    values.length = std::max<uint32_t>(m_doc.m_wTimeBase, 1);
    // Rounds down to a multiple of the length: with a time base of 192, tick 1000 gives 960. Ticks
    // at or below 0 give 0.
    values.start = tick > 0 ? tick - tick % int32_t(values.length) : 0;
  }
  return values;
}

// The set position wins over the loop start, and 0 is the last resort. The result can be negative,
// so callers clamp it where a song tick is needed.
int32_t CMidiPlayer::StartPosition() const
{
  if (m_doc.m_nPosition != kUnset)
    return m_doc.m_nPosition;
  if (m_doc.m_nLoopStart != kUnset)
    return m_doc.m_nLoopStart;
  return 0;
}

// Needs m_pSong, so BeginPlaying has to come first. It also runs before StartClock, which derives
// its periods from the document's current tempo.
void CMidiPlayer::SendTempoAt(int32_t tick)
{
  TimingLibrary* lib = TimerLib();
  m_pSong->LocateTempo(tick, 0, 0, 0);
  if (lib)
    lib->MidiMessage(kv::midi::kCodeTimeBase << 24 | uint32_t(m_doc.m_wCurTimeBase) << 8 |
                         (m_doc.m_bTimeBaseFollowsTempo ? 1u : 0u),
                     0);
  MidiSetTempo(m_doc.m_wCurTempo);
  // The tick rate is a whole number; the tempo itself keeps the clock exact
  // (a tick rate of 208 for 130 quarters a minute would drift 0.01 %).
  if (lib && !m_doc.m_bTimeBaseFollowsTempo)
    lib->MidiMessage(kv::midi::kCodeTempo << 24 | (m_pSong->GetTempoAt(tick) & 0xFFFFFF),
                     0x80000000u | uint32_t(tick));
  m_host.RefreshTempoDisplay();
}

// The caller must already have checked that the timing library exists, since it is used here
// without a test. The divisions drop fractions: at rate 192 a bar of 768 ticks and 4 beats gives a
// bar period of 4000 and a beat period of 1000.
void CMidiPlayer::StartClock(const BarValues& bar, int32_t startTime, bool prepareOnly, int32_t position)
{
  TimingLibrary* lib = TimerLib();
  const uint32_t rate = std::max<uint32_t>(m_doc.m_wCurTempo, 1);
  const uint32_t tickPeriod = uint32_t(m_nTickUnit) * 1000 / rate;
  const uint32_t barPeriod = uint32_t(uint64_t(bar.length) * 1000 / rate);
  const uint32_t beatPeriod = barPeriod / uint32_t(bar.beats);
  // Gives 24 clocks per beat for power 2 and 12 for power 3, so a beat period of 1000 at power 2
  // yields 41. From power 6 on the shift leaves 0, which must become 1 before the division.
  uint32_t divisor = (32u >> std::min(bar.power, 31)) * 3;
  if (divisor == 0)
    divisor = 1;
  const uint32_t clockPeriod = beatPeriod / divisor;
  // Preparing loads the periods and moves to the position without enabling sound or starting the
  // timer, and leaves the player paused.
  if (prepareOnly) {
    lib->SetTimerData(tickPeriod, barPeriod, beatPeriod, clockPeriod, startTime, m_window, m_hBuffer, m_wFlags,
                      m_dwOutputMask);
    lib->GoToTime(position, m_window, m_hBuffer, 1);
    m_bPaused = 1;
  } else {
    lib->EnableSound(m_dwOutputMask);
    lib->StartTimer(tickPeriod, barPeriod, beatPeriod, clockPeriod, startTime, m_window, m_hBuffer, m_wFlags,
                    m_dwOutputMask);
    m_bPaused = 0;
  }
}

// Sets the song, restart value and tick unit that JumpTo later passes back to Play; Stop does not
// clear them.
void CMidiPlayer::BeginPlaying(TimingLibrary& lib, CMidiSong* song, int restartValue, int tickUnit)
{
  lib.MidiMessage(kv::midi::kStartPlayingMessage, 0);
  m_host.SetHighlightId(0);
  m_pSong = song;
  m_nRestartValue = restartValue;
  m_nTickUnit = tickUnit;
  m_wFlags = 0;
}

void CMidiPlayer::Play(CMidiSong* song, int restartValue, int tickUnit, bool prepareOnly)
{
  TimingLibrary* lib = TimerLib();
  if (!lib || !song)
    return;
  ScopedMidiDoc current(m_doc);
  BeginPlaying(*lib, song, restartValue, tickUnit);

  int32_t start = StartPosition();
  const BarValues bar = BarAt(start);
  const int32_t from = std::max(start, 0);
  SendTempoAt(from);
  m_host.SendTrackSetup(from, 0, 0);

  const int32_t loopStart = m_doc.m_nLoopStart == kUnset ? 0 : m_doc.m_nLoopStart;
  const int32_t loopEnd = m_doc.m_nLoopEnd;
  m_pCursor = std::make_unique<CMergeCursor>(*song, &m_doc.m_barMap, 0, kLastTrack, kPlayChannels, from, loopStart,
                                             loopEnd, 0, 0, true);
  if (m_hBuffer)
    lib->FreeCircularBuffer(m_hBuffer);
  m_hBuffer = lib->AllocCircularBuffer(kv::midi::kPlayBufferRecords);
  m_nLastDirection = lib->CBufGetDir(m_hBuffer);
  // This empty record goes in before Prefill so that it precedes the song's events. A prepared
  // start passes its position through GoToTime instead.
  if (!prepareOnly) {
    TimerBufferRecord record;
    record.time = start;
    record.messageForward = record.messageBackward = kv::midi::kNopMessage;
    lib->PutEvent(m_hBuffer, &record);
  }
  // Nothing to play: everything set up so far is torn down and the clock is not started.
  if (!Prefill()) {
    Stop(true);
    if (!m_doc.m_bViewsSuspended)
      m_host.UpdateConsoles(kConsoleTransportChanged, 0);
    return;
  }
  // The clock starts at the bar; the start record names the position.
  const int32_t position = start;
  if (start >= 0)
    start = bar.start;
  StartClock(bar, start, prepareOnly, position);
  if (!m_doc.m_bViewsSuspended)
    m_host.UpdateConsoles(kConsoleTransportChanged, 0);
}

// After a change of direction, walks the cursor the new way until it meets the last event put,
// then one step further, so that this event is not put twice. When the library reports no last
// event, m_nLastDirection stays old and the next fill tries again.
void CMidiPlayer::Resynchronise(TimingLibrary& lib, int direction)
{
  TimerBufferRecord last;
  if (!lib.GetLastPutEvent(m_hBuffer, &last))
    return;
  for (int guard = 0; guard < 0x10000; ++guard) {
    CMidiEvent* event = direction > 0 ? m_pCursor->CurrentForward() : m_pCursor->CurrentBackward();
    if (!event)
      break;
    if (EventId(*event, 1) == last.idForward) {
      if (direction > 0)
        m_pCursor->StepForward();
      else
        m_pCursor->StepBackward();
      break;
    }
    if (!(direction > 0 ? m_pCursor->StepForward() : m_pCursor->StepBackward()))
      break;
  }
  m_nLastDirection = direction;
}

bool CMidiPlayer::PutMarkers(TimingLibrary& lib)
{
  CMergeCursor& cursor = *m_pCursor;
  if (cursor.m_pendingJump == CTrackCursor::kNoTime)
    return false;
  // The jump record is timed at the end of the repeat and carries the target in its low 24 bits;
  // the tempo records follow at the target. With target 768 and shift -1152 the jump sits at 1920.
  // Clearing m_pendingJump makes each jump produce its markers once.
  const int32_t target = cursor.m_pendingJump;
  const int32_t repeatEnd = target - cursor.m_jumpShift;
  cursor.m_pendingJump = CTrackCursor::kNoTime;
  TimerBufferRecord record;
  record.time = repeatEnd;
  record.messageForward = record.messageBackward = kv::midi::kCodeJump << 24 | (uint32_t(target) & 0xFFFFFF);
  lib.PutEvent(m_hBuffer, &record);
  record.time = target;
  record.messageForward = record.messageBackward = kv::midi::kCodeTempo << 24 | 1;
  lib.PutEvent(m_hBuffer, &record);
  record.messageForward = record.messageBackward = kv::midi::kCodeTempo << 24 | (m_pSong->GetTempoAt(target) & 0xFFFFFF);
  lib.PutEvent(m_hBuffer, &record);
  return true;
}

// Returns 1 while the buffer holds records or the cursor still has an event, otherwise 0, which
// Play and Resume take as a reason to stop. One call takes at most kMaxStepsPerFill cursor steps.
// A direction of 0 yields no event and ends the loop after one pass.
int CMidiPlayer::FillBuffer()
{
  TimingLibrary* lib = TimerLib();
  if (!lib || !m_hBuffer || !m_pCursor)
    return 0;
  ScopedMidiDoc current(m_doc);
  const int direction = lib->CBufGetDir(m_hBuffer);
  if (direction != m_nLastDirection)
    Resynchronise(*lib, direction);
  CMergeCursor& cursor = *m_pCursor;
  bool stepped = !cursor.m_atEnd;
  for (int step = 0; step < kMaxStepsPerFill && stepped && !lib->IsBufFull(m_hBuffer); ++step) {
    CMidiEvent* event = direction > 0 ? cursor.CurrentForward() : direction < 0 ? cursor.CurrentBackward() : nullptr;
    if (event) {
      // Markers go in ahead of the event, so the library meets the jump before the first event
      // that follows it.
      PutMarkers(*lib);
      TimerBufferRecord record;
      record.time = event->EventTime();
      record.messageForward = event->GetPlayMessage(1);
      record.messageBackward = event->GetPlayMessage(-1);
      record.idForward = EventId(*event, 1);
      record.idBackward = EventId(*event, -1);
      if (event->IsMetaType(5))
        record.messageForward = record.messageBackward = uint32_t(cursor.CurrentPass());
      // An event whose message is 0 in either direction is left out of the buffer, but the cursor
      // still moves past it.
      if (record.messageForward != 0 && record.messageBackward != 0)
        lib->PutEvent(m_hBuffer, &record);
    }
    stepped = (direction > 0 ? cursor.StepForward() : direction < 0 ? cursor.StepBackward() : 0) != 0;
  }
  if (!lib->IsBufEmpty(m_hBuffer))
    return 1;
  if (cursor.m_atEnd)
    return 0;
  return (direction > 0 ? cursor.CurrentForward() : direction < 0 ? cursor.CurrentBackward() : nullptr) ? 1 : 0;
}

// Repeats the fill up to kStartFills times, because a single call may use up its steps before the
// buffer is full.
int CMidiPlayer::Prefill()
{
  int more = FillBuffer();
  TimingLibrary* lib = TimerLib();
  for (int fill = 1; more && fill < kStartFills && lib && !lib->IsBufFull(m_hBuffer); ++fill) more = FillBuffer();
  return more;
}

void CMidiPlayer::Pause()
{
  if (TimingLibrary* lib = TimerLib()) {
    lib->StopTimer();
    lib->DisableSound();
  }
  m_bPaused = 1;
  if (!m_doc.m_bViewsSuspended)
    m_host.UpdateConsoles(kConsoleTransportChanged, 0);
  m_host.ClearHighlight();
}

// Works only on the cursor and buffer that Pause left in place; after Stop both are gone and this
// does nothing.
void CMidiPlayer::Resume()
{
  TimingLibrary* lib = TimerLib();
  if (!lib || !m_pCursor || !m_hBuffer)
    return;
  ScopedMidiDoc current(m_doc);
  if (!Prefill()) {
    Stop(true);
    return;
  }
  lib->MidiMessage(kv::midi::kStartPlayingMessage, 0);
  const int32_t position = StartPosition();
  const BarValues bar = BarAt(position);
  SendTempoAt(std::max(position, 0));
  // The buffer keeps what was put before the pause; the library goes on
  // from where it stopped.
  StartClock(bar, bar.start, false, position);
  if (!m_doc.m_bViewsSuspended)
    m_host.UpdateConsoles(kConsoleTransportChanged, 0);
}

void CMidiPlayer::Stop(bool notify)
{
  ScopedMidiDoc current(m_doc);
  if (TimingLibrary* lib = TimerLib()) {
    lib->StopTimer();
    lib->DisableSound();
    if (m_hBuffer)
      lib->FreeCircularBuffer(m_hBuffer);
  }
  // These resets run even without a timing library, so the player's own state ends up stopped
  // either way.
  m_bAudition = 0;
  m_hBuffer = 0;
  m_pCursor.reset();
  m_bPaused = 0;
  m_doc.m_nPosition = kUnset;
  MidiSetTempo(192);
  if (notify && !m_doc.m_bViewsSuspended) {
    m_host.UpdateConsoles(kConsoleTransportChanged, 0);
    m_host.UpdateConsoles(kConsolePlayStopped, 0);
  }
  m_host.ClearHighlight();
}

void CMidiPlayer::JumpTo(int32_t tick)
{
  // An unset loop bound sets no limit, and a tick exactly on either bound is accepted.
  const bool afterStart = m_doc.m_nLoopStart == kUnset || tick >= m_doc.m_nLoopStart;
  const bool beforeEnd = m_doc.m_nLoopEnd == kUnset || tick <= m_doc.m_nLoopEnd;
  if (!afterStart || !beforeEnd || !m_pSong)
    return;
  // Read before Stop, which clears m_bPaused; the position is likewise set after Stop because Stop
  // unsets it. Play then prepares only if the player was paused.
  const bool paused = m_bPaused != 0;
  Stop(false);
  m_doc.m_nPosition = tick;
  Play(m_pSong, m_nRestartValue, m_nTickUnit, paused);
}

void CMidiPlayer::PlayBuffer(CMidiSong* song, uint32_t buffer, int restartValue, int tickUnit)
{
  TimingLibrary* lib = TimerLib();
  if (!lib || !song)
    return;
  ScopedMidiDoc current(m_doc);
  BeginPlaying(*lib, song, restartValue, tickUnit);
  song->LocateTempo(0, 0, 0, 0);
  // At a rate of 1000, the tick period formula of StartClock reduces to the tick unit itself.
  MidiSetTempo(1000);
  if (m_hBuffer && m_hBuffer != buffer)
    lib->FreeCircularBuffer(m_hBuffer);
  // The player takes over the caller's buffer: a later Stop frees it like one of its own. Passing
  // the handle already held must not free it first, hence the test above.
  m_hBuffer = buffer;
  m_nLastDirection = lib->CBufGetDir(buffer);
  TimerBufferRecord record;
  record.time = 0;
  record.messageForward = record.messageBackward = kv::midi::kNopMessage;
  lib->PutEvent(buffer, &record);
  lib->EnableSound(m_dwOutputMask);
  lib->StartTimer(uint32_t(tickUnit) * 1000 / 1000, kAuditionPeriod, kAuditionPeriod, kAuditionPeriod, 0, m_window,
                  buffer, 0, m_dwOutputMask);
  m_bPaused = 0;
}

// The input mask is read once, at construction. Unlike the output mask it is used as stored, so a
// 0 stays 0.
CMidiRecorder::CMidiRecorder(uint32_t window)
    : m_window(window),
      m_dwInputMask(uint32_t(kv::CurrentSettings().ReadInt("Midi Devs", "InpDevs").value_or(1)))
{
}

bool CMidiRecorder::IsTarget(int track, int entry) const
{
  // Extra tracks (negative slots) and the unused mark are never targets.
  if (track < 0 || track >= Target::kNone || entry < 0 || entry >= 16)
    return false;
  // Track and entry must match within the same target; a track from one target and an entry from
  // another do not count.
  for (const Target& target : m_targets)
    if (target.track == track && target.entry == entry)
      return true;
  return false;
}
