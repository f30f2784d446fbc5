/*
 * Routes a MIDI document's transport commands to its MidiTransport and reports how each command
 * should look at the moment. OnCommand turns an id into transport calls, and UpdateCommand reads
 * the same transport to give the enabled, checked and text state. The two are kept apart, so
 * OnCommand runs an id without testing whether UpdateCommand would enable it. The play range
 * methods convert between the document's loop positions in ticks and the bar numbers, counted from
 * 1, that a dialog shows.
 */
#include "midi_ui/invis_view.h"

#include <algorithm>

#include "midi/bar_map.h"
#include "midi/midi_transport.h"
#include "midi/song_doc.h"
#include "platform/core/resources.h"

namespace {
constexpr uint32_t kStringPlay = 24614;
constexpr uint32_t kStringPause = 24615;
}  // namespace

CInvisView::CInvisView(MidiTransport& transport, QWidget* parent) : QWidget(parent), m_transport(transport)
{
  hide();
}

void CInvisView::OnPlay()
{
  m_transport.OnPlay(this);
}

void CInvisView::OnRewind()
{
  m_transport.RestartPlayback();
}

void CInvisView::OnStop()
{
  // In record mode a stop only clears the mode and leaves StopPlayback uncalled; playback is
  // stopped by a stop that finds the mode off. The consoles are told in both cases.
  if (m_transport.m_bRecordMode)
    m_transport.m_bRecordMode = 0;
  else
    m_transport.StopPlayback();
  m_transport.NotifyConsoles(kConsoleTransportChanged);
}

bool CInvisView::OnCommand(int id)
{
  MidiTransport& t = m_transport;
  switch (id) {
    case kCmdStartPlayback:
      t.StartPlayback(this, 0, 0);
      return true;
    case kCmdResume:
      t.m_Player.Resume();
      return true;
    // A paused song matches neither branch, so nothing happens; kCmdResume continues it.
    case kCmdPauseOrPlay:
      if (t.IsActivelyPlaying()) {
        t.m_Player.Pause();
      } else if (!t.IsPlaying()) {
        // Play starts at the first bar; with an empty bar map it falls back to position 0 and tick
        // rate 192.
        const BAR_INFO* first = t.Doc().m_barMap.At(0);
        t.Doc().m_nPosition = first ? first->start : 0;
        t.m_Player.Play(&t.Doc().m_song, first ? int(first->tickRate) : 192, 1, false);
      }
      return true;
    case kCmdStopPlayback:
      t.StopPlayback();
      return true;
    case kCmdAutoShuttle:
    case kCmdLoop:
      t.ToggleLoop();
      return true;
    case kCmdFollow:
      t.ToggleFollow();
      return true;
    case kCmdPlay:
      OnPlay();
      return true;
    case kCmdStop:
      OnStop();
      return true;
    case kCmdRewind:
      OnRewind();
      return true;
    case kCmdShuttle:
      t.OnShuttle();
      return true;
    default:
      return false;
  }
}

// Both ends round inward to whole bars. A start exactly on the start of bar index 4 gives from =
// 5, while one tick later gives 6. An end inside bar index 4 gives to = 4, leaving out the bar it
// only partly covers.
void CInvisView::GetPlayRangeBars(int& from, int& to) const
{
  constexpr int32_t kUnset = MidiTransport::kUnset;
  MidiSongDoc& doc = m_transport.Doc();
  CBarMap& map = doc.m_barMap;
  map.Lock();
  from = 0;
  to = 0;
  const int32_t start = doc.m_nLoopStart;
  const int32_t end = doc.m_nLoopEnd;
  if (start != kUnset) {
    const int bar = std::max(map.FindBar(start), 0);
    from = bar + (map.GetBarStart(bar) < start ? 1 : 0) + 1;
  } else if (end != kUnset) {
    from = 1;
  }
  // An end that does not lie after the start is ignored, and to stays 0.
  if (end != kUnset && (start == kUnset || end > start)) {
    const int bar = std::max(map.FindBar(end), 0);
    to = bar + (end >= map.GetBarEnd(bar) ? 1 : 0);
    // An end inside the first bar would give 0, which means no end, so it is raised to 1.
    to = std::max(to, 1);
  }
  map.Unlock();
}

void CInvisView::SetPlayRangeBars(int from, int to, bool loop)
{
  m_transport.m_Player.m_bLoop = loop ? 1 : 0;
  m_transport.Doc().SetLoopBars(from, to);
  m_transport.NotifyConsoles(kConsolePlayStopped);
}

CommandState CInvisView::UpdateCommand(int id) const
{
  const MidiTransport& t = m_transport;
  const bool recording = t.IsRecording();
  CommandState state;
  switch (id) {
    case kCmdStartPlayback:
      state.enabled = !t.IsPlaying() && !recording;
      break;
    case kCmdResume:
      state.enabled = t.IsPaused() && !recording;
      break;
    case kCmdPauseOrPlay:
      state.enabled = !t.IsPaused() && !recording;
      break;
    case kCmdStopPlayback:
      state.enabled = t.IsPlaying() && !recording;
      break;
    case kCmdAutoShuttle:
      state.enabled = !recording;
      state.checked = t.IsLoopOn();
      break;
    case kCmdFollow:
      state.enabled = !t.IsPlaying() && !recording;
      state.checked = t.m_Player.m_bFollow != 0;
      break;
    case kCmdPlay: {
      const bool pause = t.IsActivelyPlaying() || (recording && !t.m_Recorder.IsRecordPaused());
      state.text = QString::fromUtf8(kv::LoadString(pause ? kStringPause : kStringPlay));
      state.enabled = t.CanPlay();
      break;
    }
    case kCmdStop:
      state.enabled = t.IsBusy();
      break;
    case kCmdRewind:
    case kCmdInstrumentSettings:
    case kCmdSetPlayRange:
      state.enabled = true;
      break;
    case kCmdShuttle:
      state.enabled = t.ShuttleEnabled();
      state.checked = t.ShuttleChecked();
      break;
    case kCmdLoop:
      state.enabled = t.CanRecord();
      state.checked = t.IsLoopOn();
      break;
    // Ids without a case keep the defaults: enabled, unchecked and with their text unchanged.
    default:
      break;
  }
  return state;
}
