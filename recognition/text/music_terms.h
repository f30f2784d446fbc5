// Musical terms read on a page: the fuzzy match of recognised words against
// the table of tempo words, dynamics, repeat instructions and tempo changes.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "recognition/page/rect16.h"

class CTextRecognizer;

enum class TermKind { Tempo = 1, Dynamic = 2, Repeat = 3, Change = 4 };

struct MusicTerm {
  std::string_view text;
  int tool;  // palette tool id
  TermKind kind;
};

inline constexpr int kToCodaTool = 16472;

extern const std::array<MusicTerm, 35> MusicTermTable;

// Terms of several words, matched from their first word.
struct MultiWordTermStart {
  std::string_view first;
  int words;
};
extern const std::array<MultiWordTermStart, 3> MultiWordTermStarts;

// A distance between two texts (ASCII case ignored) for matching within a
// limit d: d + 1 when either text has 16 or more characters.
int TextMatchDistance(std::string_view a, std::string_view b, int limit);

enum class TermMode {
  Test = 0,     // match only; 0
  IsWord = 1,   // 1 for a matched term longer than 3 characters (the cursor steps over its further words)
  IsToCoda = 2, // 1 for "To Coda"
  Insert = 3,   // insert the matched term, remove its words; 1 for any match
};

// Inserts a matched term at the centre of its box (page pixels); called in
// Insert mode for every match.
using TermInserter = std::function<void(const MusicTerm& term, int x, int y)>;

// Matches the word just taken from the recogniser (the cursor stands after
// it) against the table. box: the word's box.
int MatchMusicTerm(CTextRecognizer& words, Rect16 box, TermMode mode, const TermInserter& insert = {});
