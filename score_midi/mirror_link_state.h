// What the mirror modules share beside the public link functions: the state
// the link keeps per mirror, the busy count scope and the track mapping.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "score_midi/note_expansion.h"
#include "midi/tempo_map.h"

class CMidDoc;
class ScoreHeaderBuffer;
struct ScoreBuffer;

struct MirrorLinkState {
  bool liveUpdates = true;
  std::string title;
  /// Accidentals running through the measure being converted.
  note_expansion::RunningAccidentals running;
  /// The trills trill lines sound, carried into the notes tied on under
  /// them (across barlines too, whichever measure is solved first).
  std::vector<note_expansion::HeldTrill> heldTrills;
  /// Where the last search for open trill lines stopped, kept while the
  /// measures of one staff are solved in order; reused for a later offset
  /// of the same stream while no record was added or removed.
  struct TrillScan {
    bool active = false;
    const uint8_t* stream = nullptr;
    uint32_t edits = 0;
    int reached = 0;
    std::vector<std::pair<int16_t, uint8_t>> open;  // line id, accidental code
  };
  TrillScan trillScan;
};

/// The link's state of a mirror (a scratch one for a document outside the
/// table).
MirrorLinkState& LinkState(CMidDoc& doc);

/// Raises the mirror's busy count for a scope.
class BusyScope {
 public:
  explicit BusyScope(CMidDoc& doc);
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CMidDoc& m_doc;
};

/// The context of a score: the current one when it has a mirror, else the
/// one whose data the score is.
ScoreHeaderBuffer* ContextOfScore(ScoreBuffer* score);
/// The voice track index of (slot, track), -1 when not yet known.
int VoiceTrackIndex(const CMidDoc& doc, int slot, int track);
/// The link markers' repeat data, in time order.
std::vector<tempo_map::RepeatMark> CollectRepeatMarks(CMidDoc& doc);
