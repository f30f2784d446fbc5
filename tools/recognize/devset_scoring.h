// Scoring recognised notes against the development set's truth, ignoring
// parts and staves (the set's tracks need not follow the score's staves):
// by onset (pitch equal, onset and duration within a 64th note) and by
// sequence (longest common subsequence of (pitch, duration) with both lists
// in onset order, so that one early mistake does not move every later note).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "recognition/notes/note_listing.h"

struct DevSetScore {
  int recognised = 0;
  int truth = 0;
  int matched = 0;
  double F1() const { return recognised + truth ? 2.0 * matched / (recognised + truth) : 1.0; }
};

// A notes.tsv of the set: a header line, then "track channel onset_q dur_q
// pitch" per note; the track becomes the part, the staff is 1. Empty when the
// file is missing or holds no notes.
std::vector<ListedNote> LoadDevSetNotes(const std::filesystem::path& file);

DevSetScore ScoreByOnset(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth);
DevSetScore ScoreBySequence(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth);

// Where the recognised onsets first part from the truth's for good: the
// sequence alignment's first matched note whose onset is off by more than a
// 64th while most of the next few matches are off by the same amount (a
// measure that came out too long or too short), with the notes of both lists
// from the last note still in time up to a quarter past that note.
struct DevSetDrift {
  bool found = false;
  double truthOnset = 0, recognisedOnset = 0;  // of the first shifted note, in quarters
  double shift = 0;                            // recognised minus truth onset from there on
  std::vector<ListedNote> truthNotes, recognisedNotes;
  // Every run of aligned notes that share one shift: (truth onset of its
  // first note, shift, notes in it).
  struct Run {
    double truthOnset, shift;
    int notes;
  };
  std::vector<Run> runs;
};
DevSetDrift FindFirstDrift(const std::vector<ListedNote>& recognised, const std::vector<ListedNote>& truth);

// The set's pieces: every folder of root with a notes.tsv, by name.
std::vector<std::filesystem::path> DevSetPieces(const std::filesystem::path& root);

struct DevSetPageResult {
  std::string piece;
  std::string image;  // the image file's name
  DevSetScore onset, sequence;
  std::string error;  // recognition's message, if any
  DevSetDrift drift;
};

// Recognises one image of a piece and scores it against the piece's notes.
DevSetPageResult RecognizeDevSetImage(const std::filesystem::path& piece, const std::string& image);
