/*
 * Matches recognised words against a fixed table of musical terms, tolerating a few misread
 * letters in longer texts. MatchMusicTerm scores the first word alone and, unless that is exact,
 * joins it with the words after it when it resembles the start of a longer term; TextMatchDistance
 * supplies the scores. The cursor position saved in slot 0, just after the first word, is where
 * each look-ahead begins and where the cursor returns afterwards. The mode then decides whether a
 * match is only reported or also inserted and its words removed.
 */
#include "recognition/text/music_terms.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "recognition/text/text_recognizer.h"

// Order settles ties, because a later entry wins only with a strictly smaller distance: "Sfx" is 1
// away from "Sf", "Sfp" and "Sfz", and "Sf" is taken.
const std::array<MusicTerm, 35> MusicTermTable = {{
    {"Lento", 16518, TermKind::Tempo},
    {"Largo", 16519, TermKind::Tempo},
    {"Adagio", 16520, TermKind::Tempo},
    {"Andante", 16521, TermKind::Tempo},
    {"Allegro", 16522, TermKind::Tempo},
    {"Allegretto", 16523, TermKind::Tempo},
    {"Presto", 16524, TermKind::Tempo},
    {"Prestissimo", 16525, TermKind::Tempo},
    {"pppp", 16554, TermKind::Dynamic},
    {"ppp", 16508, TermKind::Dynamic},
    {"pp", 16509, TermKind::Dynamic},
    {"p", 16510, TermKind::Dynamic},
    {"mf", 16512, TermKind::Dynamic},
    {"mp", 16511, TermKind::Dynamic},
    {"f", 16513, TermKind::Dynamic},
    {"ff", 16514, TermKind::Dynamic},
    {"fff", 16515, TermKind::Dynamic},
    {"ffff", 16555, TermKind::Dynamic},
    {"Sf", 16516, TermKind::Dynamic},
    {"Sfp", 16516, TermKind::Dynamic},
    {"Sfz", 16517, TermKind::Dynamic},
    {"d.c. al coda", 16462, TermKind::Repeat},
    {"d.s. al coda", 16464, TermKind::Repeat},
    {"d.c. al fine", 16463, TermKind::Repeat},
    {"d.c. al segno", 16465, TermKind::Repeat},
    {"Fine", 16466, TermKind::Repeat},
    {"d.s. al fine", 16470, TermKind::Repeat},
    {"To Coda", 16472, TermKind::Repeat},
    {"Rit.", 16526, TermKind::Change},
    {"Ritenuto", 16526, TermKind::Change},
    {"Accel.", 16527, TermKind::Change},
    {"Accelerando", 16527, TermKind::Change},
    {"Decel.", 16552, TermKind::Change},
    {"crescendo", 16506, TermKind::Change},
    {"decrescendo", 16507, TermKind::Change},
}};

// The counts include the first word. "d.c." and "d.s." are 1 apart, so either reading passes the
// first-word test of both entries.
const std::array<MultiWordTermStart, 3> MultiWordTermStarts = {{{"d.c.", 3}, {"d.s.", 3}, {"To", 2}}};

namespace {

// Row and column 0 use one slot, so texts of up to 15 characters fit. A longer term added to the
// table would never match; the longest now, "d.c. al segno", has 13.
constexpr int kTableSize = 16;

char Lower(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The index of the term-start entry a term begins with.
std::optional<int> WordsOfTerm(const MusicTerm& term)
{
  int words = 1;
  // Spaces plus one: "d.c. al coda" has two and gives 3. A single word gives nullopt, and each
  // caller supplies its own fallback.
  for (char c : term.text) words += c == ' ' ? 1 : 0;
  if (words == 1)
    return std::nullopt;
  return words;
}

}  // namespace

int TextMatchDistance(std::string_view a, std::string_view b, int limit)
{
  const int la = int(a.size()), lb = int(b.size());
  // The difference in length is already over the limit, so the texts are rejected without filling
  // the table.
  if (std::abs(la - lb) > limit)
    return std::abs(la - lb);
  if (la >= kTableSize || lb >= kTableSize)
    return limit + 1;
  // Row 0 and column 0 stay 0; the table is as wide as the longest text.
  uint8_t t[kTableSize][kTableSize] = {};
  for (int i = 1; i <= lb; ++i)
    for (int j = 1; j <= la; ++j) {
      // Each cell carries the larger neighbour onward and grows by one only where both neighbours
      // agree and the letters match. "Lenlo" against "Lento" ends at 4, so the distance is 5 - 4 =
      // 1.
      const int left = t[i][j - 1], above = t[i - 1][j];
      if (left < above)
        t[i][j] = uint8_t(above);
      else if (left > above)
        t[i][j] = uint8_t(left);
      else
        t[i][j] = uint8_t(Lower(a[size_t(j - 1)]) == Lower(b[size_t(i - 1)]) ? above + 1 : above);
    }
  return std::max(la, lb) - t[lb][la];
}

int MatchMusicTerm(CTextRecognizer& words, Rect16 box, TermMode mode, const TermInserter& insert)
{
  words.SavePos(0);
  // Steps back over the word just taken so that Take returns it again and leaves the cursor after
  // it.
  if (!words.Step(false, true))
    return 0;
  const OcrWord* taken = words.Take(true);
  if (!taken)
    return 0;
  const std::string text = taken->text;
  int quality = taken->quality;

  struct Best {
    int term = -1;
    int distance = 0;
    int multi = -1;  // the multi-word start it came from, -1 for a single word
  } best;
  std::string candidate = text;
  int multi = -1;
  auto round = [&] {
    // One letter must be exact (4 / 5 = 0), two to six may be 1 off, and seven to eleven 2 off.
    const int limit = (int(candidate.size()) + 3) / 5;
    for (int k = 0; k < int(MusicTermTable.size()); ++k) {
      const int distance = TextMatchDistance(candidate, MusicTermTable[size_t(k)].text, limit);
      // The best match survives from round to round, so a joined candidate replaces the single
      // word's match only by being closer.
      if (distance <= limit && (best.term < 0 || distance < best.distance))
        best = {k, distance, multi};
      if (distance == 0 && best.term == k)
        break;
    }
  };
  round();
  int lastWords = 0;  // further words of the multi-word candidate
  // Each pass resumes at the start entry after the one last tried, and the search ends at an exact
  // match or when no entry is left to try.
  while (!(best.term >= 0 && best.distance == 0)) {
    ++multi;
    if (multi >= int(MultiWordTermStarts.size()))
      break;
    bool tried = false;
    for (; multi < int(MultiWordTermStarts.size()); ++multi) {
      const MultiWordTermStart& start = MultiWordTermStarts[size_t(multi)];
      if (TextMatchDistance(text, start.first, 1) > 1)
        continue;
      words.RestorePos(0);
      candidate = text;
      bool complete = true;
      for (int w = 1; w < start.words; ++w) {
        const OcrWord* next = words.Take(true);
        // A term must stay on one line; a missing word or one that begins a new line rules this
        // start out.
        if (!next || next->StartsLine()) {
          complete = false;
          break;
        }
        candidate += ' ';
        candidate += next->text;
      }
      if (!complete)
        continue;
      tried = true;
      lastWords = start.words - 1;
      round();
      break;
    }
    if (!tried)
      break;
  }
  words.RestorePos(0);

  Rect16 area = box;
  if (best.term >= 0 && best.multi >= 0) {
    // The quality and box of a term of several words cover them all.
    std::optional<int> count = WordsOfTerm(MusicTermTable[size_t(best.term)]);
    const int further = count ? *count - 1 : lastWords;
    int sum = quality, n = 1;
    for (int w = 0; w < further; ++w) {
      const OcrWord* next = words.Take(true);
      if (!next)
        break;
      sum += next->quality;
      ++n;
      // Only the right and bottom edges grow; left and top stay those of the first word.
      area.right = int16_t(std::max<int>(area.right, next->right));
      area.bottom = int16_t(std::max<int>(area.bottom, next->bottom));
    }
    quality = sum / n;
    words.RestorePos(0);
  }
  // A near match read with full confidence, or any match read poorly, is
  // not trusted.
  if (best.term >= 0 && ((quality > 90 && best.distance > 0) || quality < 40))
    best.term = -1;
  if (best.term < 0)
    return 0;
  const MusicTerm& term = MusicTermTable[size_t(best.term)];
  const int further = best.multi >= 0 ? WordsOfTerm(term).value_or(1) - 1 : 0;
  switch (mode) {
    case TermMode::Test:
      return 0;
    case TermMode::IsWord:
      // The length is that of the table term, not of the text read, and the cursor has not moved
      // when a short term is refused.
      if (term.text.size() <= 3)
        return 0;
      for (int w = 0; w < further; ++w) words.Step(true, false);
      return 1;
    case TermMode::IsToCoda:
      return term.tool == kToCodaTool ? 1 : 0;
    case TermMode::Insert:
      // Without an inserter the words are still removed and the result is still 1.
      if (insert)
        insert(term, (area.left + area.right) / 2, (area.top + area.bottom) / 2);
      // The term's words go: the one just taken and its further words.
      words.RemovePrevious();
      words.RemoveWords(true, further);
      return 1;
  }
  return 0;
}
