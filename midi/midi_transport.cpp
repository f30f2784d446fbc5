/*
 * Turns timing-library messages into document position, tempo and channel values, and carries
 * transport commands to the player. OnTimerMessage is the entry for messages; taken and refill
 * messages lead to FillBuffer, and a failed fill leads to a loop or a stop. Commands choose their
 * action from the player and recorder states together with m_bRecordMode. The document's
 * m_nPosition is shared by both sides, and a full stop sets it to kUnset, so code that needs the
 * old place must save it first.
 */
#include "midi/midi_transport.h"

#include <algorithm>

#include "midi/meta_events.h"
#include "midi/midi_item.h"
#include "midi/midi_song.h"
#include "midi/song_doc.h"
#include "midi/timer_binding.h"

using kv::midi::TimingLibrary;

// doc and host are kept as references and used up to the destructor, so both must outlive the
// transport.
MidiTransport::MidiTransport(MidiSongDoc& doc, MidiTransportHost& host, uint32_t window)
    : m_Player(doc, host, window), m_Recorder(window), m_doc(doc), m_host(host)
{
}

MidiTransport::~MidiTransport()
{
  ReleasePlayer();
}

int MidiTransport::OnTimerMessage(uint32_t message, uint32_t wParam, int32_t lParam)
{
  ScopedMidiDoc current(m_doc);
  switch (message) {
    case kv::midi::WM_TAKENEVENT:
    case kv::midi::kMsgRefill:
    case kv::midi::WM_INPUTEVENT: {
      // One at a time: a message that arrives while another is handled (a
      // handler that lets events through) waits its turn rather than being
      // dropped, which would leave it unanswered and stall playing.
      m_deferred.push_back({message, wParam, lParam});
      if (m_inTakenHandler)
        return 1;
      m_inTakenHandler = true;
      // The loop goes by index and reads the size anew each round, because a handler may append
      // messages while it runs. The entry is copied for the same reason: growing the vector would
      // invalidate a reference into it. Messages are handled in order of arrival.
      for (size_t next = 0; next < m_deferred.size(); ++next) {
        const auto [kind, w, l] = m_deferred[next];
        // The recorder's input handler has nothing to do: no recording runs.
        if (kind != kv::midi::WM_INPUTEVENT)
          OnTakenEvent(w, l, kind == kv::midi::WM_TAKENEVENT);
      }
      m_deferred.clear();
      m_inTakenHandler = false;
      return 1;
    }
    case kv::midi::WM_PERIOD:
      OnPositionMessage(int(wParam), lParam);
      return 1;
    case kv::midi::kMsgPosition:
      SetCurrentTick(wParam, lParam);
      return 1;
    case kv::midi::kMsgTempoPlayed:
      OnTempoMessage(wParam, uint32_t(lParam));
      return 1;
    case kv::midi::kMsgProgramPlayed:
      OnProgramMessage(wParam, lParam);
      return 1;
    case kv::midi::kMsgVolumePlayed:
      OnVolumeMessage(wParam, lParam);
      return 1;
    case kv::midi::kMsgPanPlayed:
      OnPanMessage(wParam, lParam);
      return 1;
    case kv::midi::kMsgPendingChannel:
      SetPendingChannel(wParam, lParam);
      return 1;
    default:
      return 0;
  }
}

void MidiTransport::OnPositionMessage(int ack, int32_t tick)
{
  // Late positions are ignored once nothing plays. kUnset still passes, since StopPlayback sends
  // it after the player has stopped; during an audition neither does.
  if (!(IsPlaying() || tick == kUnset) || m_Player.m_bAudition)
    return;
  if (tick == kUnset) {
    m_doc.m_nPosition = kUnset;
    m_host.RefreshPositionDisplay();
  } else if (tick < 0) {
    m_doc.m_nPosition = 0;
  } else {
    m_doc.m_nPosition = tick;
    m_host.RefreshPositionDisplay();
  }
  // With ack 0 the buffer's WM_PERIOD pending state is set back to 0. Calls from within the
  // transport pass 1, as they answer no message.
  if (ack == 0 && m_Player.m_hBuffer)
    if (TimingLibrary* lib = TimerLib())
      lib->SetPending_WM_PERIOD(m_Player.m_hBuffer, 0);
}

void MidiTransport::SetCurrentTick(uint32_t /*ignored*/, int32_t tick)
{
  m_doc.m_nPosition = tick;
}

// The high byte of code tells tempo from time signature. For a tempo, either the time base or the
// tempo is held and the other computed: a time base of 480 and a value of 500000 give a tempo of
// 240, and that tempo gives 480 back. The 64-bit products keep large values from overflowing, and
// a value of 0 is dropped before it can divide.
void MidiTransport::OnTempoMessage(uint32_t code, uint32_t value)
{
  switch (code & 0xFF00) {
    case kv::midi::kTempoPlayed:
      if (value == 0)
        return;
      if (m_doc.m_bTimeBaseFollowsTempo)
        m_doc.m_wCurTimeBase = uint16_t((uint64_t(m_doc.m_wCurTempo) * 4 * value + 500000) / 1000000);
      else
        m_doc.m_wCurTempo = uint16_t((uint64_t(m_doc.m_wCurTimeBase) * 1000000 + 500000) / (4 * uint64_t(value)));
      break;
    case kv::midi::kTimeSignaturePlayed:
      // For 6/8 the value holds 6 in bits 16 to 23 and 3 in bits 8 to 15, the denominator being 2
      // to the power 3.
      m_doc.m_nCurNumerator = uint8_t(value >> 16);
      m_doc.m_nCurDenomPower = uint8_t(value >> 8);
      break;
    default:
      return;
  }
  m_host.RefreshTempoDisplay();
}

void MidiTransport::OnChannelMessage(uint32_t keyAndValue, int32_t tick, MidiTransportHost::ChannelValue which)
{
  // A key set by SetPendingChannel takes precedence over the one in the message. Otherwise 0x2540
  // means key 37 (0x25) with value 64 (0x40).
  const uint16_t key = m_wPendingChannel != 0xFFF ? m_wPendingChannel : uint16_t((keyAndValue >> 8) & 0xFFF);
  m_doc.m_nPosition = tick;
  // Keys of 512 and above name no channel record.
  if (key < 512)
    m_host.StoreChannelValue(key, which, uint8_t(keyAndValue & 0xFF));
  // A pending key serves one message only; 0xFFF stands for none.
  m_wPendingChannel = 0xFFF;
}

void MidiTransport::OnProgramMessage(uint32_t keyAndValue, int32_t tick)
{
  OnChannelMessage(keyAndValue, tick, MidiTransportHost::ChannelValue::Program);
}

void MidiTransport::OnVolumeMessage(uint32_t keyAndValue, int32_t tick)
{
  OnChannelMessage(keyAndValue, tick, MidiTransportHost::ChannelValue::Volume);
}

void MidiTransport::OnPanMessage(uint32_t keyAndValue, int32_t tick)
{
  OnChannelMessage(keyAndValue, tick, MidiTransportHost::ChannelValue::Pan);
}

// Must arrive before the program, volume or pan message it is meant for, as OnChannelMessage uses
// up the key.
void MidiTransport::SetPendingChannel(uint32_t key, int32_t /*ignored*/)
{
  m_wPendingChannel = uint16_t(key & 0xFFF);
}

void MidiTransport::OnTakenEvent(uint32_t wParam, int32_t id, bool taken)
{
  TimingLibrary* lib = TimerLib();
  if (taken) {
    if (id == -1) {
      m_host.ClearHighlight();
    } else {
      // The id packs the track into its top byte and the event index into its low 16 bits:
      // 0x03000012 is event 18 of track 3. The event is looked up afresh, so an id whose event no
      // longer exists highlights nothing.
      const int track = int8_t(uint32_t(id) >> 24);
      const CMidiSong& song = m_doc.m_song;
      if (track < song.SlotCount())
        if (CMidiTrack* owner = song.GetTrack(track))
          if (CMidiEvent* event = owner->GetEvent(uint16_t(id & 0xFFFF));
              event && (event->IsNote() || event->IsMetaType(kMetaLyric)))
            m_host.HighlightTakenEvent(*event, wParam);
    }
  }
  if (m_Player.m_bAudition) {
    // An audition ends with its buffer.
    if (!taken)
      m_Player.Stop(true);
  } else if (m_Player.m_hBuffer && !m_Player.FillBuffer()) {
    // FillBuffer gave false, so there is nothing more to play.
    OnEndOfSong();
  }
  // The buffer is tested again because the stop or restart above may have changed it.
  if (lib && m_Player.m_hBuffer)
    lib->SetPending_WM_TAKENEVENT(m_Player.m_hBuffer, 0);
}

void MidiTransport::OnEndOfSong()
{
  // The loop flag is read when the end is reached, so ToggleLoop during playing takes effect at
  // the next end.
  if (m_Player.m_bLoop) {
    // Around again from the loop start.
    m_Player.Stop(false);
    m_Player.Play(&m_doc.m_song, FirstBarRestartValue(), 1, false);
    return;
  }
  StopPlayback();
}

void MidiTransport::NotifyConsoles(int code)
{
  if (!m_doc.m_bViewsSuspended)
    m_host.UpdateConsoles(code, 0);
}

// Uses the tick rate of the first bar, or the document's tempo when the bar map is empty.
int MidiTransport::FirstBarRestartValue() const
{
  const BAR_INFO* bar = m_doc.m_barMap.At(0);
  return int(bar ? bar->tickRate : m_doc.m_wTempo);
}

// Same call as StartPlayback with prepare set, but without touching the follow window or the
// score.
void MidiTransport::PrimePlayer()
{
  m_Player.Play(&m_doc.m_song, FirstBarRestartValue(), 1, true);
}

void MidiTransport::ApplyConsoleFlags(bool userAction)
{
  m_host.ShowConsoles(m_bConsoleShown != 0, m_bMiniConsoleShown != 0, userAction);
}

void MidiTransport::StartPlayback(void* window, int prepare, int refresh)
{
  ScopedMidiDoc current(m_doc);
  // The window is chosen from m_bFollow as it stands at the start; ToggleFollow does not change it
  // afterwards.
  m_Player.m_pFollowWindow = m_Player.m_bFollow ? window : nullptr;
  if (m_doc.m_bScoreMirror && refresh)
    m_host.RefreshFromScore();
  m_Player.Play(&m_doc.m_song, FirstBarRestartValue(), 1, prepare != 0);
}

void MidiTransport::StopPlayback()
{
  ScopedMidiDoc current(m_doc);
  m_Player.Stop(true);
  // Comes after the stop and leaves m_nPosition at kUnset.
  OnPositionMessage(1, kUnset);
  m_Player.m_pFollowWindow = nullptr;
}

// Leaves the stored position alone, unlike StopPlayback.
void MidiTransport::ReleasePlayer()
{
  ScopedMidiDoc current(m_doc);
  m_Player.Stop(true);
}

// Starts or resumes but does not pause: while playing it returns at once. OnPlay is the one that
// alternates between playing and pausing.
void MidiTransport::OnPlayPause(void* window, int refresh)
{
  ScopedMidiDoc current(m_doc);
  ApplyConsoleFlags(false);
  if (m_bRecordMode && m_Recorder.m_dwInputMask != 0) {
    // The recorder's steps have nothing to do: no recording is started.
    return;
  }
  if (IsActivelyPlaying())
    return;
  if (IsPaused())
    m_Player.Resume();
  else if (!IsPlaying() && !IsRecording())
    StartPlayback(window, 0, refresh);
}

void MidiTransport::OnPlay(void* window)
{
  ScopedMidiDoc current(m_doc);
  ApplyConsoleFlags(false);
  if (m_bRecordMode)
    return;
  if (IsActivelyPlaying())
    m_Player.Pause();
  else if (IsPaused())
    m_Player.Resume();
  else if (!IsRecording())
    StartPlayback(window, 0, 0);
}

int MidiTransport::CanPlay() const
{
  return IsActivelyPlaying() || IsRecording() || !m_bRecordMode;
}

void MidiTransport::RestartPlayback()
{
  ScopedMidiDoc current(m_doc);
  if (IsPlaying()) {
    m_Player.Stop(true);
    OnPositionMessage(1, kUnset);
  }
  m_doc.m_nPosition = kUnset;
  PrimePlayer();
  ApplyConsoleFlags(false);
}

// Repeated stops go in steps. While playing at tick 1920 the first pauses, the second stops and
// sends the channel setup for 1920, and a third, with nothing playing, primes the player. In
// record mode it leaves that mode instead, unless a recording is actively running.
void MidiTransport::OnStop()
{
  ScopedMidiDoc current(m_doc);
  if (m_bRecordMode) {
    if (IsActivelyRecording())
      return;
    m_bRecordMode = 0;
    NotifyConsoles(kConsoleTransportChanged);
    Locate(kUnset);
    return;
  }
  if (IsActivelyPlaying()) {
    m_Player.Pause();
  } else if (!IsPlaying()) {
    PrimePlayer();
  } else {
    // Paused: stop, then set the channels up for the stored position.
    const int32_t position = m_doc.m_nPosition;
    // The position was saved above because this call resets it; Locate does not store it back.
    StopPlayback();
    Locate(position);
  }
}

// Stops at once, without the pause step of OnStop; in record mode it only leaves that mode.
void MidiTransport::StopAll()
{
  ScopedMidiDoc current(m_doc);
  if (m_bRecordMode)
    m_bRecordMode = 0;
  else
    StopPlayback();
  NotifyConsoles(kConsoleTransportChanged);
}

int MidiTransport::IsBusy() const
{
  return IsPlaying() || IsRecording();
}

int MidiTransport::CanRecord() const
{
  return !m_bRecordMode && !IsRecording();
}

// Paused playing or recording still allows a change, although IsBusy counts it as busy.
int MidiTransport::CanChangeDevices() const
{
  return !IsActivelyRecording() && !IsActivelyPlaying();
}

void MidiTransport::Locate(int32_t tick)
{
  ScopedMidiDoc current(m_doc);
  // kUnset means the document's position, or tick 0 if that is unset too.
  if (tick == kUnset)
    tick = m_doc.m_nPosition == kUnset ? 0 : m_doc.m_nPosition;
  m_host.SendTrackSetup(tick, 0, 0);
  m_doc.m_song.LocateTempo(tick, 0, 0, 0);
  m_host.RefreshTempoDisplay();
}

int MidiTransport::ToggleFollow()
{
  m_Player.m_bFollow = !m_Player.m_bFollow;
  return m_Player.m_bFollow;
}

int MidiTransport::ToggleLoop()
{
  m_Player.m_bLoop = !m_Player.m_bLoop;
  return m_Player.m_bLoop;
}

// Switching on primes an idle player. Switching off stops only a paused one, so active playing
// goes on.
void MidiTransport::OnShuttle()
{
  ScopedMidiDoc current(m_doc);
  m_bShuttle = !m_bShuttle;
  if (m_bShuttle) {
    if (!IsPlaying() && !IsRecording())
      PrimePlayer();
  } else if (IsPaused() && !IsRecording()) {
    StopPlayback();
  }
}

void MidiTransport::TogglePlay(int refresh)
{
  // OnStop pauses active playing, so the next toggle resumes it through OnPlayPause.
  if (IsActivelyPlaying() || IsActivelyRecording()) {
    OnStop();
    return;
  }
  if (m_bRecordMode && !IsRecording())
    return;
  OnPlayPause(nullptr, refresh);
}

void MidiTransport::OnPlayToggle()
{
  // The linked score gets the command first; the transport acts itself only if the host did not
  // take it.
  if (!m_host.PostPlayToggleToScore())
    TogglePlay(0);
}

// Both tokens must stay equal, since Window reports only the player's.
void MidiTransport::SetWindow(uint32_t window)
{
  m_Player.m_window = window;
  m_Recorder.m_window = window;
}

namespace {

// Null until a router is installed, so users of MidiCurrentTransportRouter have to check for it.
MidiTransportRouter* g_router = nullptr;

}  // namespace

// Handing back the previous router lets a temporary installer restore it.
MidiTransportRouter* MidiSetTransportRouter(MidiTransportRouter* router)
{
  MidiTransportRouter* previous = g_router;
  g_router = router;
  return previous;
}

MidiTransportRouter* MidiCurrentTransportRouter()
{
  return g_router;
}
