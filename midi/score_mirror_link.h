// How the score side finds the MIDI mirror of a score. The score-MIDI link
// table installs itself here; until one is installed no score has a mirror,
// and the score window shows its playback commands disabled.
#pragma once

#include <cstdint>

#include "platform/core/scoped_service.h"

class CMidDoc;
class CMidiEvent;
class ScoreHeaderBuffer;
struct ScoreBuffer;

class ScoreMirrorLink {
 public:
  virtual ~ScoreMirrorLink() = default;
  /// The mirror of a score, named by its engine context (the key) and its
  /// current score; null when the score has none.
  virtual CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* score) = 0;
  /// Where a mirror's event stands in its score: the record offset in its
  /// staff's stream and the staff's packed address (part << 24 | page << 16
  /// | system << 8 | staff); false for an event of no score object.
  virtual bool FindEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address) = 0;
};

/// Installs the link (not owned; null removes it); the previous one.
ScoreMirrorLink* InstallScoreMirrorLink(ScoreMirrorLink* link);
using ScopedScoreMirrorLink = kv::ScopedService<ScoreMirrorLink, InstallScoreMirrorLink>;
/// The mirror of a score through the installed link; null without one.
CMidDoc* FindScoreMirror(ScoreHeaderBuffer* context, ScoreBuffer* score);
/// The score address of a mirror event through the installed link; false
/// without one.
bool FindScoreMirrorEventAddress(const CMidiEvent& event, uint32_t& recordOffset, uint32_t& address);
