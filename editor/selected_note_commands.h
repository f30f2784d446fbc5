// Commands on the selected notes of the edit cursor's part: Beam Notes,
// Flip Stem and Split Voices. A stem takes part when it (or its chord) is
// selected or its system is marked as a whole. Each walks every page,
// system and staff of the part and puts cursor row 0 back; the document
// wraps it in one undo step and brings the MIDI mirror up to date.
//
// Reads and writes the stems' flags (byte 18), beam sides (byte 20), flip
// bit (byte 27), the heads' sides (byte 10), the chords' stem counts and
// the beam records after the stems; chords changed are laid out again.
#pragma once

class CScoreEditor;

/// Beams every run of two or more taking-part stems of eighths or shorter
/// inside one measure (rests do not break a run): a "beam" after the first
/// stem, a "bea~" after each later one. The number of groups made, -1 when
/// a staff cannot take the records.
int BeamSelectedNotes(CScoreEditor& editor);

/// Turns every taking-part stem with heads the other way, its heads to the
/// other side; the number of stems flipped.
int FlipStems(CScoreEditor& editor);

/// Splits every taking-part stem with exactly two heads into two stems, the
/// upper head on a stem up, the lower on a new stem down; the number of
/// stems split, -1 when a staff cannot take a new stem.
int SplitVoices(CScoreEditor& editor);

/// Vertical Alignment: joins each selected chord to the selected chord of
/// the same kind (grace or not) before it when their selected stems stand
/// within a little more than two stem widths of each other: its stems go
/// into the earlier chord, the records between the two move in front of
/// that chord, and a third overlapping chord joins as well. The chords
/// joined, -1 when a staff cannot be rewritten. With layoutJoined (Align
/// Joined Voices) a joined chord is laid out again with its stems in order
/// from the highest; otherwise it only takes both chords' boxes.
int AlignStems(CScoreEditor& editor, bool layoutJoined = false);

/// Puts the stems of the chord at offset on row 0's staff (each with its
/// heads and hanging records) in order of their middles, the highest on the
/// page first; false when the chord's records do not read whole.
bool SortChordStems(CScoreEditor& editor, int chordOffset);

/// Keeps the accidentals of notes tied across a barline in step with the
/// notes they are tied from, on every staff of row's part: with show, a
/// tied-to note in a later measure is given the accidental of its tie's
/// start (so that pitch edits read it as sounding); without, that
/// accidental is taken off again where it equals the start's. Row is put
/// back.
void SyncTiedAccidentals(CScoreEditor& editor, int row, bool show);
