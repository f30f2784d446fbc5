// The transport of a MIDI document: play, pause, stop, rewind, locate,
// shuttle, loop and follow, and the handlers of the messages the timing
// library posts while it plays (position, taken events and refills, tempo,
// program, volume and pan now playing).
//
// MidiTransport works on a MidiSongDoc (song, bar map, position, loop
// bounds, tick rate and time base) and owns the document's player and
// recorder. What it needs of the rest of the document (channel set-up, the
// channel state records, consoles, the linked score) it asks of a
// MidiTransportHost. Ticks: 0x7FFFFFFF (INT_MAX) = unset.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "midi/midi_player.h"
#include "midi/song_doc.h"

class CMidiEvent;

/// What the transport needs of its document.
class MidiTransportHost {
 public:
  enum class ChannelValue { Program, Volume, Pan };

  virtual ~MidiTransportHost() = default;
  /// Sends program, volume and pan in force at tick to every channel the
  /// tracks use (only what changed, or all with force); 1.
  virtual int SendTrackSetup(int32_t tick, int force, int writeBack) = 0;
  /// A channel key now plays this program, volume or pan: store it in the
  /// key's channel state and tell the console strips.
  virtual void StoreChannelValue(uint16_t key, ChannelValue which, uint8_t value) = 0;

  // Consoles (a document without consoles ignores these).
  virtual void UpdateConsoles(int /*code*/, int /*value*/) {}
  virtual void RefreshPositionDisplay() {}
  virtual void RefreshTempoDisplay() {}
  /// Shows or hides the playback console and the mini console.
  virtual void ShowConsoles(bool /*console*/, bool /*mini*/, bool /*userAction*/) {}

  // The linked score (a stand-alone document has none).
  /// Re-converts the score into the mirror before playing.
  virtual void RefreshFromScore() {}
  /// The id of the score object last highlighted.
  virtual void SetHighlightId(int32_t /*id*/) {}
  /// Message 0x605 to the score view: no note is highlighted any more.
  virtual void ClearHighlight() {}
  /// A taken note-on or note-off of a score-linked note: highlight message
  /// 0x601..0x604 to the score view (wParam: the verse of a lyric).
  virtual void HighlightTakenEvent(CMidiEvent& /*event*/, uint32_t /*wParam*/) {}
  /// Play toggle of a mirror: hands command 32922 to the score view; false
  /// when the document has no linked score.
  virtual bool PostPlayToggleToScore() { return false; }
};

class MidiTransport {
 public:
  static constexpr int32_t kUnset = INT_MAX;

  MidiTransport(MidiSongDoc& doc, MidiTransportHost& host, uint32_t window);
  ~MidiTransport();
  MidiTransport(const MidiTransport&) = delete;
  MidiTransport& operator=(const MidiTransport&) = delete;

  /// The main window's handling of a timing-library message: 1 when it was
  /// for the document. Taken events, refills and input events that arrive
  /// while one of them is handled are handled after it.
  int OnTimerMessage(uint32_t message, uint32_t wParam, int32_t lParam);

  // Message handlers.
  void OnPositionMessage(int ack, int32_t tick);
  void SetCurrentTick(uint32_t ignored, int32_t tick);
  void OnTempoMessage(uint32_t code, uint32_t value);
  void OnProgramMessage(uint32_t keyAndValue, int32_t tick);
  void OnVolumeMessage(uint32_t keyAndValue, int32_t tick);
  void OnPanMessage(uint32_t keyAndValue, int32_t tick);
  void SetPendingChannel(uint32_t key, int32_t ignored);
  /// WM_TAKENEVENT (taken = true) and 0x508: highlight, refill, end of song.
  void OnTakenEvent(uint32_t wParam, int32_t id, bool taken);

  // Transport.
  void StartPlayback(void* window, int prepare, int refresh);
  void StopPlayback();
  void ReleasePlayer();
  void OnPlayPause(void* window, int refresh);
  void OnPlay(void* window);
  int CanPlay() const;
  void RestartPlayback();
  void OnStop();
  void StopAll();
  int IsBusy() const;
  int CanRecord() const;
  int CanChangeDevices() const;
  void Locate(int32_t tick);
  int ToggleFollow();
  int ToggleLoop();
  int IsLoopOn() const { return m_Player.m_bLoop; }
  void OnShuttle();
  bool ShuttleEnabled() const { return !IsRecording(); }
  bool ShuttleChecked() const { return m_bShuttle != 0; }
  void TogglePlay(int refresh);
  void OnPlayToggle();

  // Transport states.
  bool IsPlaying() const { return m_Player.IsActive(); }
  bool IsPaused() const { return IsPlaying() && m_Player.IsPaused(); }
  bool IsActivelyPlaying() const { return IsPlaying() && !m_Player.IsPaused(); }
  bool IsRecording() const { return m_Recorder.IsRecording(); }
  bool IsActivelyRecording() const { return IsRecording() && !m_Recorder.IsRecordPaused(); }

  /// The window token the player and recorder post to.
  void SetWindow(uint32_t window);
  uint32_t Window() const { return m_Player.m_window; }

  MidiSongDoc& Doc() { return m_doc; }
  const MidiSongDoc& Doc() const { return m_doc; }
  /// Tells the consoles, unless view updates are suspended.
  void NotifyConsoles(int code);

  int m_bRecordMode = 0;
  int m_bConsoleShown = 0;
  int m_bMiniConsoleShown = 0;
  int m_bShuttle = 0;
  uint16_t m_wPendingChannel = 0xFFF;
  CMidiPlayer m_Player;
  CMidiRecorder m_Recorder;

 private:
  void PrimePlayer();
  int FirstBarRestartValue() const;
  void ApplyConsoleFlags(bool userAction);
  void OnChannelMessage(uint32_t keyAndValue, int32_t tick, MidiTransportHost::ChannelValue which);
  void OnEndOfSong();

  MidiSongDoc& m_doc;
  MidiTransportHost& m_host;
  bool m_inTakenHandler = false;
  struct Deferred {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
  };
  std::vector<Deferred> m_deferred;
};

/// Delivers the timing library's posted messages to the transports (the
/// user interface's message pump installs itself here).
class MidiTransportRouter {
 public:
  virtual ~MidiTransportRouter() = default;
  /// A fresh window token for the transport's messages.
  virtual uint32_t Register(MidiTransport& transport) = 0;
  virtual void Unregister(uint32_t window) = 0;
};

/// Installs the router (not owned; null removes); the previous one.
MidiTransportRouter* MidiSetTransportRouter(MidiTransportRouter* router);
MidiTransportRouter* MidiCurrentTransportRouter();
