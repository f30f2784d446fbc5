#include "score/edit_sync.h"

int ScoreEditServices::SetMidiSyncEnabled(int)
{
  return 0;
}

int32_t ScoreEditServices::GetMirrorEventTime(ScoreBuffer*, int, int, uint16_t)
{
  return -1;
}

int ScoreEditServices::SolveMeasure(ScoreBuffer*, int, int)
{
  return 0;
}

EditSyncGlobals& EditSync()
{
  static EditSyncGlobals globals;
  return globals;
}

ScoreEditServices& CurrentScoreEditServices()
{
  static ScoreEditServices base;
  ScoreEditServices* installed = EditSync().services;
  return installed ? *installed : base;
}

ScoreEditServices* InstallScoreEditServices(ScoreEditServices* services)
{
  ScoreEditServices* previous = EditSync().services;
  EditSync().services = services;
  return previous;
}

int EnableScoreMidiSync(int on)
{
  const bool wasOn = !EditSync().suspended;
  EditSync().suspended = on == 0;
  CurrentScoreEditServices().SetMidiSyncEnabled(on != 0 ? 1 : 0);
  return wasOn ? 1 : 0;
}

bool IsScoreMidiSyncSuspended()
{
  return EditSync().suspended;
}

int SolveMeasureAt(ScoreBuffer* score, int row, int offset)
{
  if (EditSync().suspended)
    return 0;
  return CurrentScoreEditServices().SolveMeasure(score, row, offset);
}
