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

// The set's pieces: every folder of root with a notes.tsv, by name.
std::vector<std::filesystem::path> DevSetPieces(const std::filesystem::path& root);

struct DevSetPageResult {
  std::string piece;
  std::string image;  // the image file's name
  DevSetScore onset, sequence;
  std::string error;  // recognition's message, if any
};

// Recognises one image of a piece and scores it against the piece's notes.
DevSetPageResult RecognizeDevSetImage(const std::filesystem::path& piece, const std::string& image);
