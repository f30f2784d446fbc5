// CMidiPlayer turns a document's song into timed records for the timing
// library: from the bar that holds the play position it merges the tracks
// (following repeats), keeps the library's circular buffer filled, and
// starts, pauses, resumes, stops and repositions the library's clock.
// CMidiRecorder holds the chosen input devices; nothing starts a recording.
//
// Both work on the document given at construction (MidiSongDoc: song, bar
// map, position, loop bounds, tick rate) and reach the consoles and the
// channel set-up through its MidiTransportHost. Ticks: 0x7FFFFFFF = unset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "midi/midi_doc_context.h"
#include "midi/midi_object.h"
#include "midi/play_cursor.h"
#include "platform/midi/timer_protocol.h"

class CMidiSong;
class MidiSongDoc;
namespace kv::midi {
class TimingLibrary;
}
class MidiTransportHost;

class CMidiPlayer : public CMidiObject {
 public:
  static constexpr int32_t kUnset = 0x7FFFFFFF;
  /// Cursor steps per fill: one message never blocks the interface long.
  static constexpr int kMaxStepsPerFill = 100;
  /// Fills when playing starts or resumes: the buffer then runs well ahead
  /// (2000 records, a second of a dense song) before the first message can
  /// ask for more, so a busy user interface does not starve the clock.
  static constexpr int kStartFills = 20;

  /// window: the token the library posts its messages to.
  CMidiPlayer(MidiSongDoc& doc, MidiTransportHost& host, uint32_t window);
  ~CMidiPlayer() override;
  CMidiPlayer(const CMidiPlayer&) = delete;
  CMidiPlayer& operator=(const CMidiPlayer&) = delete;

  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return nullptr; }
  int CopyFrom(const CMidiObject& /*source*/) override { return 0; }

  /// Starts playing from the document's position (else the loop start,
  /// else 0), or with prepareOnly only sets the clock up there, paused.
  void Play(CMidiSong* song, int restartValue, int tickUnit, bool prepareOnly);
  /// 1 while something is left to play, 0 when the song has run out.
  int FillBuffer();
  /// FillBuffer repeated up to kStartFills times while the buffer has room.
  int Prefill();
  void Pause();
  void Resume();
  void Stop(bool notify);
  /// Plays on from tick when it lies within the loop bounds; a paused
  /// player stays paused there.
  void JumpTo(int32_t tick);
  /// Plays a buffer the caller filled (an audition), one tick per
  /// millisecond.
  void PlayBuffer(CMidiSong* song, uint32_t buffer, int restartValue, int tickUnit);

  /// The player has a play queue.
  bool IsActive() const { return m_pCursor != nullptr; }
  bool IsPaused() const { return m_bPaused != 0; }

  uint32_t m_hBuffer = 0;
  std::unique_ptr<CMergeCursor> m_pCursor;
  uint32_t m_window;
  int m_bPaused = 0;
  int m_nRestartValue = 0;
  int m_nTickUnit = 0;
  int m_bLoop = 0;
  CMidiSong* m_pSong = nullptr;  // not owned
  // Following the score while playing: the flag and the window to follow.
  int m_bFollow = 0;
  void* m_pFollowWindow = nullptr;  // not owned
  int m_nLastDirection = 1;
  uint16_t m_wFlags = 0;
  uint32_t m_dwOutputMask = 1;
  int m_bAudition = 0;

 private:
  struct BarValues {
    int32_t start = 0;
    uint32_t length = 384;
    int beats = 4;
    int power = 2;
  };
  /// What every start does first: the start-of-playing command, no
  /// highlight, the song and values kept.
  void BeginPlaying(kv::midi::TimingLibrary& lib, CMidiSong* song, int restartValue, int tickUnit);
  BarValues BarAt(int32_t tick) const;
  int32_t StartPosition() const;
  void SendTempoAt(int32_t tick);
  void StartClock(const BarValues& bar, int32_t startTime, bool prepareOnly, int32_t position);
  bool PutMarkers(kv::midi::TimingLibrary& lib);
  void Resynchronise(kv::midi::TimingLibrary& lib, int direction);

  MidiSongDoc& m_doc;
  MidiTransportHost& m_host;
};

class CMidiRecorder : public CMidiObject {
 public:
  explicit CMidiRecorder(uint32_t window);

  size_t GetSize() const override { return sizeof(*this); }
  std::unique_ptr<CMidiObject> Clone() const override { return nullptr; }
  int CopyFrom(const CMidiObject& /*source*/) override { return 0; }

  bool IsRecording() const { return m_bRecording != 0; }
  bool IsRecordPaused() const { return m_bRecordPaused != 0; }
  /// Whether a track's channel entry is one of the targets.
  bool IsTarget(int track, int entry) const;

  /// A track (song slot 0..254) and channel entry (0..15) recorded into.
  struct Target {
    static constexpr uint8_t kNone = 0xFF;
    uint8_t track = kNone;
    uint8_t entry = kNone;
  };

  uint32_t m_window;
  uint32_t m_dwInputMask = 1;
  // Nothing starts a recording: both stay 0.
  int m_bRecording = 0;
  int m_bRecordPaused = 0;
  // Unused targets keep kNone; nothing fills them while no recording starts.
  std::array<Target, 16> m_targets{};
};

/// The output mask the player starts with: the stored "OutDevs", forced to
/// 1 (the mapper alone) when it is 0 or holds the mapper.
uint32_t PlayerOutputMaskFromProfile();
