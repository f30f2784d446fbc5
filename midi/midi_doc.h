// CMidDoc: the MIDI document. It owns a song with its bar map and keyboard
// model, the playback state of every (output port, channel), and drives the
// channels of the output ports: program, volume and pan for each used
// channel, the all-controllers reset, solo and mute, and the remapping of
// track ports to the selected output ports. It also holds the system-wide
// MIDI device tables.
//
// The document reads and writes its song as a Standard MIDI File (plain or
// RMID) and is written back in the form it was read in. It owns its
// transport (player and recorder) and is the transport's host. It is
// engine-side: the timing library, the consoles and the score view are
// reached through MidiDocOutput, whose default sends to the timing library,
// and the user interface's message pump through MidiTransportRouter.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "midi/device_masks.h"
#include "midi/keyboard.h"
#include "midi/midi_transport.h"
#include "midi/name_sets.h"
#include "midi/song_doc.h"

/// Playback state of one (port, channel).
struct ChannelState {
  static constexpr uint8_t kProgramLocked = 0x01;
  static constexpr uint8_t kVolumeLocked = 0x02;
  static constexpr uint8_t kPanLocked = 0x04;
  static constexpr uint8_t kMuted = 0x80;

  uint16_t wBank = 0;
  uint8_t byProgram = 255;  // 255: none sent
  uint8_t byVolume = 100;
  uint8_t byPan = 64;
  int8_t chTranspose = 0;
  uint8_t byReserved = 0;
  uint8_t byFlags = 0;

  bool operator==(const ChannelState&) const = default;
};

/// What the document needs of the play side. The default sends to the bound
/// timing library and primes the document's own player; without one,
/// messages go nowhere and nothing is primed.
class MidiDocOutput {
 public:
  virtual ~MidiDocOutput() = default;
  /// A timing-library message (code, value).
  virtual void SendMessage(uint32_t code, uint32_t value) = 0;
  /// Prepares the player for the document's song at its start and stops
  /// it again (a new or opened document).
  virtual void PrimePlayer(class CMidDoc& /*doc*/) {}
  /// Stops the player and recorder of a document that goes away.
  virtual void ReleasePlayer(class CMidDoc& /*doc*/) {}
  /// The playback console and mini console of the current document.
  virtual void ShowConsole(bool /*show*/) {}
  virtual void ShowMiniConsole(bool /*show*/) {}
  /// Posts a message to a score view window.
  virtual void PostToView(void* /*window*/, uint32_t /*message*/, uint32_t /*wParam*/, int32_t /*lParam*/) {}
  /// Strips of the consoles that show a channel key (4095: all).
  virtual void NotifyTrackStrips(uint16_t /*key*/, int /*first*/, int /*last*/) {}
};

/// The MIDI devices as the device layer lists them. The default lists the
/// devices of the bound timing library.
class MidiDeviceSource {
 public:
  virtual ~MidiDeviceSource() = default;
  virtual int InputCount() const = 0;
  virtual int OutputCount() const = 0;
  virtual MidiInCaps InputCaps(int device) const = 0;
  virtual MidiOutCaps OutputCaps(int device) const = 0;
};

/// Track and channel settings written back into a mirror's score: the
/// score instrument, part slot and staff slot they belong to, and the
/// values, each with its "unchanged" mark.
struct TrackScoreValues {
  int instrument = -1;
  int partSlot = -1;
  int staffSlot = -1;
  int voice = 255;     // 255: all voices of the staff slot
  int64_t patch = -1;  // -1: unchanged
  int32_t colour = -1;  // the voice's instrument colour, 0x00BBGGRR; -1: unchanged
  const char* name = nullptr;  // the staff slot's instrument name; null: unchanged
  // 255: unchanged.
  int port = 255;
  int channel = 255;
  int program = 255;
  int mute = 255;
  int solo = 255;
  int volume = 255;
  int lock = 255;  // the voice's channel lock: 0 free, 1 locked
  // 127: unchanged.
  int pan = 127;
  int transpose = 127;
};

/// The score side of a mirror, installed by the score-MIDI link library;
/// without it a mirror reads no instruments and writes nothing back.
class MidiScoreSide {
 public:
  virtual ~MidiScoreSide() = default;
  /// The instrument's default transposition, 0 without a score or for an
  /// index out of range.
  virtual int InstrumentTranspose(CMidDoc& doc, int instrument) = 0;
  /// The instrument's colour (0x00BBGGRR), none without a score or for an
  /// index out of range.
  virtual std::optional<uint32_t> InstrumentColour(CMidDoc& /*doc*/, int /*instrument*/) { return std::nullopt; }
  /// The number of the score's instruments, 0 without a score.
  virtual int InstrumentCount(const CMidDoc& /*doc*/) { return 0; }
  virtual void ApplyTrack(CMidDoc& doc, const TrackScoreValues& values) = 0;
  /// The score instrument of a voice of a part's staff slot, -1 for none.
  virtual int SlotInstrument(CMidDoc& doc, int partSlot, int staffSlot, int voice) = 0;
  /// The only assigned voice of the staff slot that plays on a part's
  /// track (255: none or several); 1 when two assigned voices of that slot
  /// differ in their settings.
  virtual int SlotSingleVoice(CMidDoc& /*doc*/, int /*partSlot*/, int /*track*/, int& voice)
  {
    voice = 255;
    return 0;
  }
  /// Whether the voice keeps its channel (locked), false without a score.
  virtual bool VoiceLocked(CMidDoc& /*doc*/, int /*partSlot*/, int /*staffSlot*/, int /*voice*/) { return false; }
  /// A mirror track was named: the staff of the part that plays on that
  /// track takes the name as its instrument name.
  virtual void TrackName(CMidDoc& /*doc*/, int /*partSlot*/, int /*track*/, std::string_view /*name*/) {}
  /// The score's port volumes (one per selected output port, in port
  /// order) and general transposition take these values where they differ
  /// (only compared unless write); true when any differs.
  virtual bool PlaybackSettings(CMidDoc& /*doc*/, const std::vector<uint8_t>& /*volumes*/,
                                int8_t /*transposition*/, bool /*write*/)
  {
    return false;
  }
  /// The score's tempo (quarter notes per minute) becomes bpm, keeping the
  /// sign of the stored tempo (a hidden mark); false when it was already.
  virtual bool Tempo(CMidDoc& /*doc*/, int /*bpm*/, bool /*write*/) { return false; }
  /// The score is converted into its mirror again, keeping the staff data.
  virtual void Reconvert(CMidDoc& /*doc*/) {}
  /// The score note a mirror note-on comes from keeps the velocity the
  /// event sends.
  virtual void EventVelocity(CMidDoc& /*doc*/, const CMidiEvent& /*event*/) {}
};

/// Installs the play side and the device list (not owned; null removes);
/// the previous one. The current device list (null when removed).
MidiDocOutput* MidiSetDocOutput(MidiDocOutput* output);
MidiDeviceSource* MidiSetDeviceSource(MidiDeviceSource* devices);
MidiDeviceSource* MidiCurrentDeviceSource();
MidiScoreSide* MidiSetScoreSide(MidiScoreSide* side);

constexpr uint16_t kNoChannelKey = 4095;

// The system-wide device tables, filled by every document's construction
// (the counts are MidiInputDeviceCount and MidiOutputPortCount, the chosen
// devices InputDeviceMaskByte and OutputPortMaskByte).
extern std::array<MidiInCaps, kMaxMidiPorts> g_MidiInCaps;
extern std::array<MIDIPORTINFO, kMaxMidiPorts> g_MidiPortInfo;

class CMidDoc : public MidiSongDoc, public MidiTransportHost {
 public:
  /// Registers its transport with the installed router for the timing
  /// library's messages.
  CMidDoc();
  ~CMidDoc() override;

  // Document life.
  /// A new empty song; 0 when it cannot be made.
  int InitNewDocument(bool showConsole);
  /// Reads a Standard MIDI File (plain or RMID); 0 when it cannot be read
  /// (the reader has told the user why).
  int OpenMidiFile(const std::filesystem::path& path, bool showConsole);
  /// Writes the song in the form it was read in (format 0 or 1, plain or
  /// RMID); 1/0.
  int SaveDocument(const std::filesystem::path& path);
  /// The save mode for the form the song was read in.
  int GetSaveMode() const;
  /// Empties the document: consoles hidden, controllers reset, song and bar
  /// map cleared.
  void DeleteContents();

  /// A document path is only taken when it is not empty.
  void SetPathName(const std::filesystem::path& path);
  const std::filesystem::path& GetPathName() const { return m_path; }
  const std::string& GetTitle() const { return m_title; }
  /// The song changed: the window holding the document is told.
  void SetModifiedFlag() override
  {
    if (onModified)
      onModified();
  }

  void RebuildBarMap() override;
  /// The song's bar map grown to the song end; 1/0.
  int ExtendBarMapToEnd();

  // Mirror tracks: slot 0..31 is a score part slot, sub the track in it.
  int GetMirrorTrackIndex(int slot, int sub);
  void GetMirrorTrackSlot(int index, int& slot, int& sub) const;

  /// Counts a highlight message posted to the score view; at 40 pending
  /// posting stops and 0x605 is posted once. The posting flag.
  int IncPendingUpdates();
  /// A highlight message was handled; posting resumes at 20 pending.
  int DecPendingUpdates();

  // Channel set-up.
  /// Sends program, volume and pan of every used channel key as the song
  /// has them at tick (INT_MAX: the play position); only what differs from
  /// what was last sent unless force. 1.
  int SendTrackSetup(int32_t tick, int force, int writeBack) override;
  void StoreChannelValue(uint16_t key, ChannelValue which, uint8_t value) override;
  void ResetAllControllers(bool keepTranspose);
  uint16_t FindSoloChannel();
  void SetSoloChannel(uint16_t key);
  void ClearSolo();
  int CountChannelUsers(uint16_t key) const;
  /// Moves the track's entries on ports not selected for output to a port
  /// (255: the lowest selected port).
  void RemapTrackPorts(CMidiTrack& track, uint8_t portByte);
  void RemapAllTrackPorts();
  void PlaceNewTrack(CMidiTrack& track) override { RemapTrackPorts(track, 255); }
  /// Takes a new choice of devices (the MIDI Devices dialog's result):
  /// the player's and recorder's masks, the MIDI-in monitor unless
  /// recording, the track ports and the timing library.
  void ApplyDeviceSelection(uint32_t inputMask, uint32_t outputMask);
  /// Whether the devices may change now (nothing actively plays or records).
  int CanChangeDevices() const { return m_transport.CanChangeDevices(); }
  /// 3 and 16 for a stand-alone document. A mirror's mode comes from the
  /// score views' colour mode (console::ScoreColorMode): 1, 2, 3 as they
  /// are, 5 for 0; its count is the score's instrument count in mode 2, 4
  /// in mode 5, else 16.
  int GetChannelMode() const;
  int GetChannelCount() const;
  /// The bank a channel key plays: its port's bank table entry for the
  /// key's bank (a port at or above the port count means port 0, a bank
  /// beyond the port's table bank 0).
  BANKINFO GetKeyBank(uint16_t key) const override;
  bool AssignsChannelKeys() const override { return !m_pScore && !m_bScoreMirror; }
  void SetUpMovedKey(uint16_t key, uint8_t program, uint8_t volume, uint8_t pan) override;
  MidiChannelSetup GetChannelSetup(uint16_t key) const override
  {
    const ChannelState& state = m_aChannelState[key & 0x1FF];
    return {state.byFlags, state.byProgram, state.byVolume, state.byPan};
  }

  // The linked score (a mirror), through the installed score side.
  /// The score instrument of a voice of a part's staff slot, -1 for none.
  int GetSlotInstrument(int partSlot, int staffSlot, int voice);
  /// Whether a mirror's score voice keeps its channel; false otherwise.
  bool IsVoiceLocked(int partSlot, int staffSlot, int voice);
  int GetInstrumentTranspose(int instrument);
  /// The score instrument's colour (0x00BBGGRR); none for a standalone
  /// document or an instrument the score does not have.
  std::optional<uint32_t> GetInstrumentColour(int instrument);
  /// Writes track and channel settings into the score; nothing without a
  /// score or with an instrument, part slot or staff slot that is negative
  /// or 255.
  void ApplyTrackToScore(const TrackScoreValues& values);
  /// The name of a track (its index; 127 none, negative an extra track) goes
  /// to the score as the instrument name of the track's staff.
  void SyncTrackNameToScore(int index);
  /// A mirror's score takes the port volumes of the selected output ports
  /// and the general transposition (write), or they are only compared;
  /// true when the score's differ.
  bool SyncScoreInstruments(bool write = true);
  /// A mirror's score takes the tempo (quarter notes per minute) (write),
  /// or it is only compared; true when the score's differs.
  bool SetScoreTempo(int quartersPerMinute, bool write = true);
  /// A mirror note's velocity is written into its score note.
  void ApplyEventToScore(const CMidiEvent& event) override;
  /// A mirror is converted from its score again, keeping the staff data;
  /// the play range stays (Refresh MIDI).
  void ReconvertFromScore();
  /// Before a mirror plays: converted again when its score changed since
  /// the last conversion.
  void RefreshFromScore() override;
  /// A changed track name (hint 26) reaches the score.
  void NotifyViews(const MidiHintRecord& record) override;
  /// Tells the console strips showing a channel key (4095: all).
  void NotifyStrips(uint16_t key, int first, int last);
  void NotifyChannelStrips(int code, int track, int entry) override;
  int GetScoreVoiceOfTrack(int track, int& voice) override;
  /// Timing-library messages go to the installed play side.
  void SendTimerMessage(uint32_t code, uint32_t value) override;

  // Transport hooks.
  void UpdateConsoles(int code, int value) override;
  void UpdateConsoles(int code) override { UpdateConsoles(code, 0); }
  void RefreshPositionDisplay() override;
  void RefreshTempoDisplay() override;
  void ShowConsoles(bool console, bool mini, bool userAction) override;
  void SetHighlightId(int32_t id) override { m_nHighlightId = id; }
  void ClearHighlight() override;
  /// Posts 0x605 (catch up) to the highlight window and counts it pending.
  void PostCatchUp();
  void HighlightTakenEvent(CMidiEvent& event, uint32_t wParam) override;
  /// A taken lyric of a score chord: note-on highlight 0x601 with the
  /// chord's record and its verse (1..4) in bits 29..31 of the address.
  void HighlightTakenLyric(CMidiEvent& event);
  bool PostPlayToggleToScore() override;

  // Transport.
  MidiTransport& Transport() { return m_transport; }
  const MidiTransport& Transport() const { return m_transport; }
  void OnPlay(void* window) { m_transport.OnPlay(window); }
  void OnStop() { m_transport.OnStop(); }
  void StopAll() { m_transport.StopAll(); }
  void Locate(int32_t tick) { m_transport.Locate(tick); }
  void ReleasePlayer() { m_transport.ReleasePlayer(); }
  int IsBusy() const { return m_transport.IsBusy(); }

  ChannelState& Channel(uint16_t key) { return m_aChannelState[key & 0x1FF]; }

  /// Called with each console notification code (12 transport changed, 17
  /// play stopped) until the consoles are built.
  std::function<void(int code)> onTransportChanged;
  /// Called whenever the song or its playback settings were changed.
  std::function<void()> onModified;

  int32_t m_nTimeOrigin = 0;
  int32_t m_nBarMapEnd = 10000;
  std::array<ChannelState, kMaxMidiPorts * 16> m_aChannelState{};
  uint16_t m_wSoloKey = kNoChannelKey;
  // The channels muted by the user when a solo began; ending the solo
  // brings them back rather than unmuting everything.
  std::bitset<kMaxMidiPorts * 16> m_mutedBeforeSolo;
  bool m_bSoloActive = false;
  int8_t m_nTransposition = 0;
  CKeyBoard m_KeyBoard;
  // The transport; its player holds the output ports, its recorder the
  // input devices, and it keeps the transport state.
  MidiTransport m_transport{*this, *this, 0};
  CMidiPlayer& m_Player = m_transport.m_Player;
  CMidiRecorder& m_Recorder = m_transport.m_Recorder;
  int& m_bRecordMode = m_transport.m_bRecordMode;
  int& m_bConsoleShown = m_transport.m_bConsoleShown;
  int& m_bMiniConsoleShown = m_transport.m_bMiniConsoleShown;
  int& m_bShuttle = m_transport.m_bShuttle;
  // The link to a score (a mirror); none for a stand-alone document.
  void* m_pScoreKey = nullptr;
  void* m_pScore = nullptr;
  int m_nBusy = 0;
  int m_bInSync = 1;
  void* m_hHighlightWnd = nullptr;
  std::array<uint8_t, 32> m_abSlotTracks{};
  int m_nPendingUpdates = 0;
  int m_bPostUpdates = 1;
  int8_t m_nSmpteFrames = 0;
  int32_t m_nHighlightId = 0;
  int32_t m_nDirectChannel = -1;
  int32_t m_nDirectPort = -1;
  uint16_t& m_wPendingChannel = m_transport.m_wPendingChannel;

 private:
  void PrepareSong(bool showConsole);
  void Send(uint32_t code, uint32_t value);
  void SendController(uint16_t key, int controller, int value);
  void EnumerateDevices();
  void PublishThruState();

  std::filesystem::path m_path;
  std::string m_title;
  uint32_t m_window = 0;  // the router's token, 0 without one
};
