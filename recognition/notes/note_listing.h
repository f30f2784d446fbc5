// The notes of a score as a list: part, staff within its system, onset and
// duration in quarter notes from the start of the score, MIDI pitch (clef,
// key signature and the accidentals of the measure applied, tied notes
// merged). Measures are as long as their meter, or whole measures of it
// where a barline was missed; content that disagrees does not move the
// measures after it. A short measure keeps its length at the score's start,
// where a double or repeat barline splits a measure between a section's end
// and the next section's upbeat, and where it closes at a repeat sign making
// up the measure with the section's upbeat (a first ending). A staff whose own meter is shorter than the measure
// its barlines share with the other staves has its values stretched to it.
#pragma once

#include <string>
#include <vector>

struct ScoreBuffer;

struct ListedNote {
  int part = 1;   // from 1
  int staff = 1;  // from 1, within the system
  double onset = 0;
  double duration = 0;
  int pitch = 0;
};

// Walks the whole score with cursor row 3.
std::vector<ListedNote> ListScoreNotes(ScoreBuffer* score);

// Grace notes are not listed, and a main chord after grace chords is listed
// where they begin (the solver starts it after them by a share of their
// values). Whether the note record at noteOffset of a staff of the score
// (read with row 3) is a grace note's.
bool IsGraceNote(ScoreBuffer* score, int part, int page, int system, int staff, int noteOffset);

// The MIDI pitch of a staff step (128 the bottom line) under a clef kind,
// before accidentals: its diatonic number (7 per octave, C4 = 28) and pitch.
int DiatonicOfStep(int clef, int step);
int PitchOfDiatonic(int diatonic, int alter);
// The alteration a key signature (sharps > 0, flats < 0) gives a diatonic.
int KeyAlteration(int key, int diatonic);

// One line per note: part, staff, onset, duration, pitch, tab-separated.
std::string FormatNoteLine(const ListedNote& n);
