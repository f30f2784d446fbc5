// The object model's services that symbol layout owns: the SMuFL code
// points of the music font's characters and the layout of pasted staff
// marks and tempo markings.
//
// Install it at start-up (InstallObjectServices, score/object_services.h);
// the editor's services derive from it and add what the editor owns.
#pragma once

#include "score/object_services.h"

class NotationObjectServices : public IObjectServices {
 public:
  /// code: a character byte of the music font, as tempo marks draw them;
  /// the first code point of its glyph's form. Characters outside the glyph
  /// table keep the plain answer (the tempo-mark heads 0x3E and 0x40).
  char32_t MusicGlyphCodePoint(int code) override;
  /// Sizes the staff mark at offset on the row's staff from its symbol.
  void RelayoutStaffMark(ScoreSessionCore& context, int row, uint32_t tag, int offset) override;
  /// Places the tempo marking at offset from its staff-relative left edge.
  void RelayoutTempoMarking(ScoreSessionCore& context, int row, int offset, int left) override;
  void RelayoutGuitarChord(ScoreSessionCore& context, int row, int offset, int left) override;
  /// Lays out the chord at chordOffset on the row's staff, beams with mode.
  int LayoutNoteGroup(ScoreSessionCore& context, int row, int chordOffset, int mode) override;
};

/// The record of the given tag at a stream offset of the row's staff, whole
/// inside the stream; null otherwise.
uint8_t* FindStaffRecord(ScoreSessionCore& context, int row, int offset, uint32_t tag);
