// Page text placement: the words the text recogniser read on a page go into
// the score. Syllables under note columns become lyrics (up to four verses,
// with hyphens and extenders), words matching a musical term become tempo
// marks, dynamics or repeat instructions, and the remaining lines free text
// objects with a matching or new text style; the lyric style takes the fonts
// of the placed syllables. Placed words leave the recogniser's list.
//
// Reads: the page's systems and staves (their page rectangles), the note
// columns ("vrte") of each staff, the page's run-length image for hyphen and
// extender lines. Writes: "vrte" texts and styles, "text" records, the text
// style table of the session, and (through the inserter) marks.
#pragma once

#include <cstdint>
#include <functional>

#include "recognition/page/rect16.h"
#include "recognition/text/music_terms.h"

class CTextRecognizer;
class ScoreSessionCore;
struct PageContext;
struct Rect16List;

struct TextPlacementState {
  Rect16 staff{}, previousStaff{};  // page pixels
  Rect16 lyricRegion{}, textRegion{};
  int verse = -1;
  bool newLine = false;
  bool hyphen = false;     // the last syllable ended with a hyphen
  int lastColumn = -1;     // stream offset of the last syllable's note column
  Rect16 lastSyllable{};   // its box
  bool firstRegion = false, lastRegion = false;
  // The placed syllables.
  long sizeSum = 0;
  int count = 0, serif = 0, italic = 0, bold = 0, underline = 0;
};

// Lyric line formats of a note column's text.
inline constexpr uint8_t kLyricPlain = 13, kLyricJoined = 14, kLyricExtender = 15;

struct TextPlacementOptions {
  // 0x20 when the program's lyric option is set: the formats gain 16.
  int lyricOption = 0;
  // Inserts matched tempo words, dynamics and repeat instructions; none
  // leaves them out (their words are still consumed).
  TermInserter insert;
  // Told after each system of the page (systems done, systems of the page).
  std::function<void(int done, int total)> progress;
};

// Words read over music are no text: a word meeting a box of the list (the
// ruled grids found around the staves) drops to quality 0, and a word whose
// surroundings meet one to half its quality, so that placement passes them
// over. 0 when the recogniser is not ready.
int FilterOcrSymbolRects(CTextRecognizer& words, const Rect16List& boxes);

// Places the recogniser's words into row 0's page of the session's score.
// page: the page's recognition context (its run-length image), or null to
// look for no hyphen or extender lines. 0 when the recogniser is not ready.
int PlaceRecognizedText(ScoreSessionCore& session, CTextRecognizer& words, PageContext* page,
                        const TextPlacementOptions& options = {});

// Drops verse lines used by at most one note column of row's staff, and
// lines far thinner than the fullest; state.verse becomes the lines kept.
int CountLyricLines(ScoreSessionCore& session, int row, TextPlacementState& state);
