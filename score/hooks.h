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

#include "platform/core/scoped_service.h"

class ScoreHeaderBuffer;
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

  /// Number of enabled MIDI output ports (the bits set in the "OutDevs" mask).
  virtual int EnabledOutputPortCount();
  virtual int PortOrdinalToDevice(int ordinal);
  virtual int DeviceToPortOrdinal(int device);
  /// Name of a program in a bank (at most size - 1 characters); its length, 0
  /// when it has none.
  virtual int GetInstrumentNameText(int bank, int program, std::string& out);
  virtual int GetDrumNameText(int kit, int note, std::string& out);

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
