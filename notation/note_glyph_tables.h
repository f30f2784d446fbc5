// The glyphs of notes, rests and accidentals by value code and accidental
// code, and the note, rest and accidental tools.
//
// Value codes (stem byte 16): 1 breve .. 9 = 1/128; bit 7 marks a
// multiple-measure rest. Accidental codes: 0x80 sharp, 0xC0 double sharp,
// 0x20 flat, 0x30 double flat, 0x08 natural, bit 0x04 in parentheses.
#pragma once

#include <optional>

struct NoteGlyphs {
  int head;
  int flag;  ///< up-stem flag glyph, -1 for none
};

/// By value code; a code outside 1..9 takes the breve's row.
NoteGlyphs NoteGlyphsFor(int valueCode, bool grace);
/// The flag glyph of a down stem for an up-stem flag glyph (-1 stays -1).
int DownFlagGlyph(int upFlag, bool grace);
/// Rest glyph 43..51 for codes 1..9, 91 for a multiple-measure rest (bit 7);
/// other codes take the breve rest.
int RestGlyphFor(int valueCode);
/// The accidental glyph (normal or grace size); nothing for an unknown code.
std::optional<int> AccidentalGlyphFor(int accidental, bool grace);
/// Flat and double flat glyphs sit a quarter of their height higher.
bool IsFlatGlyph(int glyph);

/// A note or rest tool: the value code and the glyph the tool shows.
struct NoteTool {
  int valueCode;
  int glyph;
};
/// Tools 16400..16408 notes, 16422..16430 rests, 16431 multiple-measure rest.
std::optional<NoteTool> NoteToolFor(int toolId);
/// Tools 16416..16420: sharp, double sharp, flat, double flat, natural.
std::optional<int> AccidentalToolCode(int toolId);
