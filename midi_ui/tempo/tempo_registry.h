// The score-level functions of the tempo list: each finds the list of the
// score's engine context among the live lists and acts only when it exists
// and is enabled (the editor switches it, CScoreEditor::EnableTempoBuffer).
#pragma once

#include <cstdint>
#include <memory>

#include "editor/editor_hooks.h"
#include "score/hooks.h"

class CGrCtTempoBuffer;
class CScoreSession;
struct ScoreBuffer;
struct TempoRangeState;

void RegisterTempoBuffer(CGrCtTempoBuffer* list);
void UnregisterTempoBuffer(CGrCtTempoBuffer* list);

CGrCtTempoBuffer* GetScoreTempoBuffer(ScoreBuffer* score);
int HasTempoBuffer(ScoreBuffer* score);
int GetTempoAt(ScoreBuffer* score, int part, int first, int end, int* index, uint32_t* offset, int* tempo,
               TempoRangeState* state);
/// Rebuilds the derived entries of one staff (the row's current staff).
int UpdateTempoFromStave(ScoreBuffer* score, const uint8_t* staff, int part, int row, int first, int end,
                         int sign);
int RebuildTempoAt(ScoreBuffer* score, int partIndex, int phase);
int ReloadTempoBuffer(ScoreBuffer* score);

/// The store's service, answered by the score-level functions.
class ScoreTempoListService : public TempoListService {
 public:
  int HasTempoBuffer(ScoreBuffer* score) override;
  void RebuildTempoAt(ScoreBuffer* score, int partIndex, int phase) override;
  /// Derives the entries of the row's staff for the measures, then answers
  /// the entries of those measures that the staff plays: the stored ones and
  /// its own derived ones (positions in tenths of ticks). Measure 1 first
  /// answers the score's starting tempo.
  std::vector<TempoEntry> UpdateTempoFromStave(ScoreBuffer* score, int row, int firstMeasure,
                                               int lastMeasure) override;
  int ReloadTempoBuffer(ScoreBuffer* score) override;
};

/// A tempo list for an engine context, for the editor services to hand out.
std::unique_ptr<ITempoBuffer> CreateScoreTempoBuffer(CScoreSession& owner);

/// Editor services that give every engine context its tempo list.
class TempoListEditorServices : public EditorServices {
 public:
  std::unique_ptr<ITempoBuffer> CreateTempoBuffer(CScoreSession& owner) override
  {
    return CreateScoreTempoBuffer(owner);
  }
};
