/*
 * Routes measure solving and mirror calls through one installed service object, with a built-in
 * base as fallback. The installed pointer and the suspended flag live in the store globals, so
 * both apply to the whole program.
 */
#include "score/edit_sync.h"

#include "score/measure_solver.h"
#include "score/store_globals.h"

int ScoreEditServices::SetMidiSyncEnabled(int)
{
  return 0;
}

int32_t ScoreEditServices::GetMirrorEventTime(ScoreBuffer*, int, int, uint16_t)
{
  return -1;
}

// The store's own rhythm solver; the editor may install one that also
// relays out what the solve changed.
int ScoreEditServices::SolveMeasure(ScoreBuffer* score, int row, int offset)
{
  // The leading :: picks the free function; without it the method would call itself.
  return ::SolveMeasure(score, row, offset);
}

ScoreEditServices& CurrentScoreEditServices()
{
  static ScoreEditServices base;
  ScoreEditServices* installed = StoreGlobals().editServices;
  return installed ? *installed : base;
}

ScoreEditServices* InstallScoreEditServices(ScoreEditServices* services)
{
  ScoreEditServices* previous = StoreGlobals().editServices;
  StoreGlobals().editServices = services;
  return previous;
}

int EnableScoreMidiSync(int on)
{
  const bool wasOn = !StoreGlobals().editSyncSuspended;
  // The flag is not a nesting count, so an inner caller must restore the value it was given, not
  // simply pass 1.
  StoreGlobals().editSyncSuspended = on == 0;
  CurrentScoreEditServices().SetMidiSyncEnabled(on != 0 ? 1 : 0);
  return wasOn ? 1 : 0;
}

bool IsScoreMidiSyncSuspended()
{
  return StoreGlobals().editSyncSuspended;
}

uint32_t SolvedMeasureCount()
{
  return StoreGlobals().measuresSolved;
}

int SolveMeasureAt(ScoreBuffer* score, int row, int offset)
{
  if (StoreGlobals().editSyncSuspended)
    return 0;
  return CurrentScoreEditServices().SolveMeasure(score, row, offset);
}
