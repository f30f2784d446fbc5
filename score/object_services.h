// Services the object model needs from higher subsystems (layout, the editor,
// guitar chords, formatted text, voice colours). The store never calls them
// directly: the owner installs an implementation at start-up; until then the
// null implementation below answers "nothing done".
// The installed services live in the score subsystem's globals
// (store_globals.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/scoped_service.h"

class ScoreSessionCore;
class CTextStyleTable;

class IObjectServices {
 public:
  virtual ~IObjectServices() = default;

  // First entry of the program's voice colour table (0x00BBGGRR).
  virtual uint32_t FirstVoiceColour() { return 0; }
  // True when the score of the context has an editor (a document shows it).
  virtual bool HasEditor(ScoreSessionCore&) { return false; }
  // Lays out a tempo mark again after it was pasted at a new place.
  virtual void RelayoutTempoMarking(ScoreSessionCore&, int /*row*/, int /*offset*/, int /*left*/) {}
  // Gives a pasted chord symbol the chord-symbol box of its new staff at
  // its left edge (staff-relative).
  virtual void RelayoutGuitarChord(ScoreSessionCore&, int /*row*/, int /*offset*/, int /*left*/) {}
  // Sizes a staff mark (pedal, fingering, bowing, breath) from its symbol.
  virtual void RelayoutStaffMark(ScoreSessionCore&, int /*row*/, uint32_t /*tag*/, int /*offset*/) {}
  // Measures a text block again; -1 when it cannot (the record keeps its box).
  virtual int EditTextBlock(ScoreSessionCore&, int /*row*/, int /*offset*/) { return -1; }
  // Moves a record to its place in x order; the record's new end offset, or
  // 0 or less when it stayed where it was.
  virtual int MoveRecordToXOrder(ScoreSessionCore&, int /*row*/, int /*offset*/) { return 0; }
  // Lays out the note group of the chord at chordOffset; -1 on failure.
  virtual int LayoutNoteGroup(ScoreSessionCore&, int /*row*/, int /*chordOffset*/, int /*mode*/)
  {
    return -1;
  }
  // Passes a change of a chord text on to the lyrics line of the editor.
  virtual void RefreshLyricsLine(ScoreSessionCore&, int /*value*/) {}
  // Fills a new guitar-chord record with its defaults for the two display
  // options; the null form leaves the stamped record as it is.
  virtual void InitGuitarChord(uint8_t* /*record72*/, int /*option1*/, int /*option2*/) {}
  // The SMuFL code point of a music-font glyph code; 0 for none. The null
  // form knows the note heads, flags and dot of tempo marks.
  virtual char32_t MusicGlyphCodePoint(int code);
};

// The installed services, or the null implementation.
IObjectServices& ObjectServices();
// Installs services (not owned; null restores the null ones); returns the
// previous ones.
IObjectServices* InstallObjectServices(IObjectServices* services);

// Installs services for a scope.
using ScopedObjectServices = kv::ScopedService<IObjectServices, InstallObjectServices>;
