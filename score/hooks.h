// Services of higher subsystems that the score store calls.
//
// Each is a small abstract class named as its owner names the service; the
// owner installs the real one at start-up. The base classes answer as a
// program without that subsystem would (no MIDI mirror, no open document, no
// tempo list), and carry the pure helpers (channel stepping) whose defaults
// are the documented behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scoped_service.h"

class ScoreHeaderBuffer;
struct MeasureWorkTable;
struct ScoreBuffer;

/// What the store tells the MIDI mirror about one record it created.
struct MirrorNoteRequest {
  int flagA = 0;
  int flagB = 0;
  int part = 0;
  int page = 0;
  int system = 0;
  int staff = 0;
  int track = 0;
  int32_t time = 0;
  int16_t identifier = 0;  // the record's identifier word (byte 16), 0 for a new one
  int staffIndex = 0;
  int recordOffset = 0;  // stream offset of the record
  uint8_t ending = 0;    // a barline's ending byte (first ending low, ended endings high)
  uint8_t endingCount = 0;  // and its repeat count
};

/// One staff measure as the rhythm solver hands it to the MIDI mirror.
struct MirrorMeasureRequest {
  int part = 0;
  int page = 0;
  int system = 0;
  int staff = 0;
  int track = 0;
  int row = 0;                // the cursor row open at the staff
  int16_t openingOffset = 0;  // stream offset of the opening "sbeg" or "barl"
  int16_t closingOffset = 0;  // stream offset of the closing "barl" or "send"
  int16_t openingId = 0;      // identifier words (byte 16) of both
  int16_t closingId = 0;
  uint32_t lengthTicks = 0;  // with flag bits 29 (rest over measures) and 30 (whole-measure rest)
  // The measure lasts exactly as long as its content, not a whole number of
  // beats: a cadenza, a section's upbeat printed without a barline of its own.
  bool exactLength = false;
  int numerator = 4;
  int denominator = 4;
  int clef = 1;
  int key = 0;  // sharps positive, flats negative
  // What the measure hands on at its closing record: the clef, key and
  // meter in force there and the jump bits of its "repe" records.
  int endClef = 0;  // 0: not known
  int endKey = 0;
  int endNumerator = 0;
  int endDenominator = 0;
  uint32_t repeatFlags = 0;
};

/// A measure boundary record of a staff: where it stands and its offset.
struct MirrorBoundary {
  int part = 0;
  int page = 0;
  int system = 0;
  int staff = 0;
  int offset = 0;
};

/// The note events of one voice cell of a solved measure.
struct MirrorVoiceRequest {
  int16_t stemOffset = 0;
  int16_t chordOffset = 0;
  int voice = 0;
  int32_t timeTicks = 0;      // from the measure start
  int32_t durationTicks = 0;  // clipped to the measure
  int clef = 1;
  int key = 0;
  int octaveShift = 0;
  bool tied = false;  // a head of the stem is tied on: no articulation timing
  bool rest = false;
  bool fixedVelocity = false;  // after a "dyns" of code 11 or 12
  int row = -1;  // the cursor row whose staff holds the stem; -1: the measure's
};

/// The marks gathered before one column (stream offsets, 0 = none).
struct MirrorColumnMarks {
  int16_t chordOffset = 0;
  int32_t timeTicks = 0;
  int16_t symbol = 0;
  int16_t special = 0;
  int16_t pedal = 0;
  int16_t hairpinStart = 0;
  int16_t hairpinEnd = 0;
  int16_t tempo = 0;
  int16_t trill = 0;
  int32_t durationTicks = 0;  // the column's first sounding chord, 0 when none
};

/// The score-MIDI link table and facade of the MIDI subsystem.
class ScoreMidiFacade {
 public:
  virtual ~ScoreMidiFacade() = default;

  /// Makes sure the mirror has a track for the part; 1, or 0 when it cannot.
  virtual int PrepareScoreTrack(ScoreHeaderBuffer* header, ScoreBuffer* score, int partIndex, int track);
  /// Creates or updates the mirror events of one record; returns the
  /// identifier to store in the record's byte 16 (0 without a mirror).
  virtual int16_t MirrorNote(ScoreHeaderBuffer* header, ScoreBuffer* score, const MirrorNoteRequest& request);
  /// A barline with that identifier left staff `staff` of the part's track:
  /// its event goes, the events it opened join the measure before.
  virtual void MirrorMoveEvent(ScoreHeaderBuffer* header, ScoreBuffer* score, int part, int track,
                               int identifier, int staff);
  /// Rebuilds what the mirror plays from (its bar map with the repeat
  /// structure) after a barline column changed, unless it is playing; 1, 0
  /// without a mirror.
  virtual int RebuildScoreTrackList(ScoreHeaderBuffer* header, ScoreBuffer* score);
  /// Mirrors the row's staff of its system again from its markers on, the
  /// state in force where the system begins taken from the marker before;
  /// 0 without a mirror (nothing done).
  virtual int SyncStaffOfSystem(ScoreBuffer* score, int row);
  /// Mirrors one staff again from the system of a start position to that of
  /// an end position of the part (an end offset with bit 15 set: to the
  /// part's end), across system ends; 0 without a mirror (nothing done).
  virtual int SyncBarRangeToMidi(ScoreBuffer* score, int row, int staff, int startOffset, int startSystem,
                                 int startPage, int part, int endOffset, int endSystem, int endPage, int endPart);

  /// Number of enabled MIDI output ports (the bits set in the "OutDevs" mask).
  virtual int EnabledOutputPortCount();
  virtual int PortOrdinalToDevice(int ordinal);
  virtual int DeviceToPortOrdinal(int device);
  /// Name of a program in a bank (at most size - 1 characters); its length, 0
  /// when it has none.
  virtual int GetInstrumentNameText(int bank, int program, std::string& out);
  virtual int GetDrumNameText(int kit, int note, std::string& out);

  // The measure rhythm solver's side of the mirror. Without a mirror the
  // measure holds the length it is given and no events are kept.
  /// 1 when the mirror is out of sync and has been marked for a full rebuild.
  virtual int InvalidateScoreMidi(ScoreBuffer* score);
  /// The score changed where no measure was solved: the mirror is out of
  /// step and converts the score again at its next look.
  virtual void MarkScoreMidiChanged(ScoreBuffer* score);
  /// The measure's stored starting state (clef, key, meter); 0 when the mirror
  /// does not know the measure and the staff's records decide.
  virtual int GetMeasureAttributes(ScoreBuffer* score, MirrorMeasureRequest& request);
  /// Removes the events of the measure before it is emitted again.
  virtual void DeleteMeasureEvents(ScoreBuffer* score, const MirrorMeasureRequest& request);
  /// Stores the measure's length and meter; returns the length in ticks the
  /// mirror now holds (flag bits removed).
  virtual uint32_t MirrorStaffEvents(ScoreBuffer* score, const MirrorMeasureRequest& request);
  virtual void MirrorColumnMarks(ScoreBuffer* score, const MirrorMeasureRequest& measure, const ::MirrorColumnMarks& marks);
  virtual void EmitStaffObjectsToMidi(ScoreBuffer* score, const MirrorMeasureRequest& measure,
                                      const MirrorVoiceRequest& voice);
  virtual void MirrorAddLyric(ScoreBuffer* score, const MirrorMeasureRequest& measure, int16_t textHandle,
                              int32_t timeTicks);
  /// Every event of the measure has been emitted.
  virtual void FinishMeasureEvents(ScoreBuffer* score, const MirrorMeasureRequest& measure);
  /// Records inserted or removed inside the measure moved its closing
  /// barline to objectOffset: its marker and the later markers of its
  /// system follow.
  virtual void ShiftClosingMarker(ScoreBuffer* score, const MirrorMeasureRequest& measure, int objectOffset);
  /// A tempo change at a position (tenths of ticks) inside the measure.
  virtual void MirrorSetTempo(ScoreBuffer* score, const MirrorMeasureRequest& measure, int32_t position, int bpm);
  virtual void SetInitialTempo(ScoreBuffer* score, int bpm);
  /// Ends the batch of mirror changes of one solve.
  virtual void FinishScoreMidDocUpdate(ScoreBuffer* score);
  /// Where the measure next to this one across a system break lies, as the
  /// mirror orders them (measures that take no time passed over): with
  /// next, the record opening the measure after the closing "send"; else
  /// the record closing the measure before the opening "sbeg". 0 when
  /// there is none.
  virtual int FindMeasureAcrossSystems(ScoreBuffer* score, const MirrorMeasureRequest& measure, bool next,
                                       MirrorBoundary& boundary);
  /// The channels, programs, pans and (phase 1) volumes of the voices of
  /// the row's staff: phase 1 before a measure is solved, phase 0 after.
  virtual void SyncPartControllers(ScoreBuffer* score, int row, int phase);
  // Conversion option 2 (the measure paired with the neighbour staff).
  /// 1 when the mirror links the measure's closing event to the neighbour
  /// staff's measure, which is then solved with it.
  virtual int IsMeasureEndLinked(ScoreBuffer* score, const MirrorMeasureRequest& measure);
  /// Solves the neighbour staff's measure on pairRow with the second table;
  /// 0 when that failed.
  virtual int SyncChordSymbolToMidi(ScoreBuffer* score, int row, int pairRow, MeasureWorkTable& table,
                                    MeasureWorkTable& pairTable, int retries);
  /// Conversion option 2: puts each chord's heads highest first and places
  /// the measure's grace notes for playback (their voices, times and
  /// durations, and those of the chords they take time from) once its length
  /// is known; flags the measure when the measure before plays some of them.
  virtual void SortChordNotesForMidi(ScoreBuffer* score, MeasureWorkTable& table);
  /// Conversion option 3: the mirror's own timing of the measure's voices
  /// (it may change column times, durations and the table's slots).
  virtual void AssignVoiceSlots(ScoreBuffer* score, MeasureWorkTable& table);
  /// Gives the chord at a page point of the edit cursor's staff a voice
  /// (1..4) and solves its measure again: its offset, negative when there
  /// is no chord there.
  virtual int SetChordVoiceAtPoint(ScoreBuffer* score, int x, int y, int voice);

  static void InitChannelPort(uint8_t& port, uint8_t& channel, int& direction);
  /// The next (port, channel) of the hand-out walk: channel 9 is skipped, and
  /// the walk turns at port 0 channel 0 and at the last enabled port.
  void StepChannelPort(uint8_t& port, uint8_t& channel, int& direction);
};

/// Services of the score document: staff swap files through the editor.
class ScoreDocumentServices {
 public:
  virtual ~ScoreDocumentServices() = default;
  /// Writes all staff blocks of the header's current score to a new swap
  /// file and returns its path in path; non-zero on success (0 without an
  /// open document; path is then empty).
  virtual int SwapOutStaffDataForScore(ScoreHeaderBuffer* header, std::string& path);
  /// Reads them back, all or nothing; non-zero on success.
  virtual int SwapInStaffDataForScore(ScoreHeaderBuffer* header, std::string_view path);
};

/// The score's tempo list kept by the graphical controllers.
class TempoListService {
 public:
  virtual ~TempoListService() = default;
  virtual int HasTempoBuffer(ScoreBuffer* score);
  /// Phase 1 before a part's measures are renumbered, 0 after.
  virtual void RebuildTempoAt(ScoreBuffer* score, int partIndex, int phase);

  struct TempoEntry {
    bool scoreStart = false;  // the score's initial tempo
    int32_t position = 0;     // tenths of ticks from the measure start
    int bpm = 0;
  };
  /// The tempo entries of the measures firstMeasure..lastMeasure (end
  /// excluded) after the list was brought up to date from the current staff
  /// of the cursor row.
  virtual std::vector<TempoEntry> UpdateTempoFromStave(ScoreBuffer* score, int row, int firstMeasure,
                                                       int lastMeasure);
  /// Empties the list and loads the score's stored entries again (before a
  /// whole score is converted); the number of entries it then holds, 0
  /// without a list.
  virtual int ReloadTempoBuffer(ScoreBuffer* score);
};

ScoreMidiFacade& CurrentScoreMidiFacade();
ScoreDocumentServices& CurrentScoreDocumentServices();
TempoListService& CurrentTempoListService();

/// Install a service (not owned; nullptr restores the default); each returns
/// the previous one.
ScoreMidiFacade* InstallScoreMidiFacade(ScoreMidiFacade* facade);
ScoreDocumentServices* InstallScoreDocumentServices(ScoreDocumentServices* services);
TempoListService* InstallTempoListService(TempoListService* service);

/// Installs a service for a scope and puts the previous one back.
using kv::ScopedService;
using ScopedScoreMidiFacade = ScopedService<ScoreMidiFacade, InstallScoreMidiFacade>;
using ScopedScoreDocumentServices = ScopedService<ScoreDocumentServices, InstallScoreDocumentServices>;
using ScopedTempoListService = ScopedService<TempoListService, InstallTempoListService>;


/// The new-score document settings that a new page's geometry comes from.
/// The defaults are those of a program without stored settings.
struct NewPageSettings {
  int16_t paperSize = 1;
  int16_t format = 1;
  int16_t unit = 3;
  int16_t resolution = 300;  // dots per inch
  int16_t staffSize = 3;     // staff size class
  int16_t width = 2550;      // pixels
  int16_t height = 3300;
};

/// The application's settings as the store reads them.
class ScoreSettingsService {
 public:
  virtual ~ScoreSettingsService() = default;
  virtual NewPageSettings NewPage();
};

ScoreSettingsService& CurrentScoreSettingsService();
ScoreSettingsService* InstallScoreSettingsService(ScoreSettingsService* service);
using ScopedScoreSettingsService = ScopedService<ScoreSettingsService, InstallScoreSettingsService>;
