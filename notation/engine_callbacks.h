// Layout on demand for the engine, recognition, the clipboard and the MIDI
// conversion: plain entry points on the engine context of the score, working
// on its cursor row 0, and the record removal they share.
#pragma once

#include <array>
#include <cstdint>

#include "platform/core/painter.h"
#include "score/signatures.h"

class ScoreSessionCore;
struct ScoreBuffer;

/// The chord's note group with beams in their plain mode.
int EngineCallbackLayoutNoteGroup(ScoreSessionCore& context, int chordOffset);
/// The beam group of the stem laid out again; flipChoice -1 lets a
/// conflicting up stem turn over, +1 a conflicting down stem, 0 none.
int EngineCallbackLayoutBeamGroup(ScoreSessionCore& context, int stemOffset, int flipChoice);
/// A tie between page points (x2, y2 the second head; y2 is not used).
int EngineCallbackLayoutTieCurve(ScoreSessionCore& context, int startRecord, int endRecord, int x1, int y1, int x2,
                                 int y2, bool below);

/// The clef, key signature or time signature at offset of the row's staff
/// laid out from the staff-relative x; offset, or -1.
int EngineCallbackRelayoutClef(ScoreSessionCore& context, int offset, int x, int row);
int EngineCallbackRelayoutKeySig(ScoreSessionCore& context, int offset, int x, int row);
int EngineCallbackRelayoutTimeSig(ScoreSessionCore& context, int offset, int x, int row);

/// The store's signature refresh re-places key and time signatures through
/// these layouts; install it at start-up (InstallSignatureEditServices).
class NotationSignatureServices : public SignatureEditServices {
 public:
  void RelayoutSignature(ScoreBuffer* score, int row, int offset, int x) override;
};

/// Removes the record at offset on the row's staff; offset, or 0.
int DeleteRecordAtOffset(ScoreBuffer* score, int row, int offset);
