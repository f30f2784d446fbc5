// How the score side finds the MIDI mirror of a score. The score-MIDI link
// table installs itself here; until one is installed no score has a mirror,
// and the score window shows its playback commands disabled.
#pragma once

class CMidDoc;
class ScoreHeaderBuffer;
struct ScoreBuffer;

class ScoreMirrorLink {
 public:
  virtual ~ScoreMirrorLink() = default;
  /// The mirror of a score, named by its engine context (the key) and its
  /// current score; null when the score has none.
  virtual CMidDoc* FindScoreMidDoc(ScoreHeaderBuffer* context, ScoreBuffer* score) = 0;
};

/// Installs the link (not owned; null removes it); the previous one.
ScoreMirrorLink* InstallScoreMirrorLink(ScoreMirrorLink* link);
/// The mirror of a score through the installed link; null without one.
CMidDoc* FindScoreMirror(ScoreHeaderBuffer* context, ScoreBuffer* score);
