// The edit sync switch and the services of the MIDI mirror and the rhythm
// solver that edits of beams and tuplets call.
//
// EnableScoreMidiSync suspends, for the whole program, the measure solver and
// the score-to-MIDI mirroring during bulk edits: save its result, switch it
// off, and switch it back with the saved value.
#pragma once

#include <cstdint>

#include "score/hooks.h"

struct ScoreBuffer;

/// What the edits need of the MIDI mirror and the rhythm solver; the owners
/// install the real ones. The base answers as a program without a mirror and
/// solves with the store's own solver.
class ScoreEditServices {
 public:
  virtual ~ScoreEditServices() = default;
  /// Turns score-to-MIDI mirroring on (1) or off (0); the previous state.
  virtual int SetMidiSyncEnabled(int on);
  /// The mirror's time in ticks of the event with the identifier on the
  /// staff's track; -1 when there is none.
  virtual int32_t GetMirrorEventTime(ScoreBuffer* score, int staff, int part, uint16_t identifier);
  /// Solves the measure that holds the record at offset on the row's staff.
  virtual int SolveMeasure(ScoreBuffer* score, int row, int offset);
};

ScoreEditServices& CurrentScoreEditServices();
/// Installs services (not owned; null restores the base); the previous ones.
ScoreEditServices* InstallScoreEditServices(ScoreEditServices* services);
using ScopedScoreEditServices = ScopedService<ScoreEditServices, InstallScoreEditServices>;

/// Sets the suspended flag to the opposite of on, passes on to the mirror and
/// returns whether the sync was on before the call.
int EnableScoreMidiSync(int on);
bool IsScoreMidiSyncSuspended();
/// Runs the solver on the measure of the record, unless the sync is off.
int SolveMeasureAt(ScoreBuffer* score, int row, int offset);
/// Counts the measure solves that ran (the sync on): an edit that ran none
/// did not reach the mirror.
uint32_t SolvedMeasureCount();
