#include "recognition/text/text_placement.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "notation/lyric_drawing.h"
#include "platform/core/cp1252.h"
#include "platform/core/resources.h"
#include "recognition/page/page_context.h"
#include "recognition/page/projections.h"
#include "recognition/text/text_recognizer.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/object_services.h"
#include "score/row_walk.h"
#include "score/score_session_core.h"
#include "score/staff_head_view.h"
#include "score/store_blocks.h"

namespace {

constexpr int kMaxVerses = 4;
constexpr int kLyricStyle = 1;
constexpr uint32_t kStrStyleName = 24740;
constexpr uint8_t kLineMark = 0x04;

bool Meets(const Rect16& a, const Rect16& b)
{
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Meets, or shares an edge.
bool Touches(const Rect16& a, const Rect16& b)
{
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool IsDynamicWord(std::string_view text)
{
  return std::any_of(MusicTermTable.begin(), MusicTermTable.end(), [&](const MusicTerm& term) {
    return term.kind == TermKind::Dynamic && term.text.size() == text.size() &&
           std::equal(text.begin(), text.end(), term.text.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
}

// Expression words printed above or below a staff (in italics), which the
// term table does not list: a word matching one is no syllable. The
// abbreviations keep their period, so that a sung "dim" stays a syllable.
constexpr std::array<std::string_view, 16> kExpressionWords = {
    "cresc.", "decresc.", "dim.", "dimin.", "rit.", "rall.", "accel.", "espress.",
    "smorz.", "string.", "D.C.", "D.S.", "tempo", "poco", "sempre", "simile"};
// Words that join expression words ("a tempo", "poco a poco", "al Fine").
constexpr std::array<std::string_view, 7> kExpressionJoiners = {"a", "al", "e", "il", "con", "Fine", "Coda"};

// An abbreviated expression word ("cresc.", "D.C."). Words without a period
// ("poco", "sempre", "tempo") are sung words too in many languages.
bool IsExpressionWord(std::string_view text)
{
  return std::any_of(kExpressionWords.begin(), kExpressionWords.end(), [&](std::string_view term) {
    if (term.find('.') == std::string_view::npos)
      return false;
    // Long words may be read with a letter wrong ("crese."), short ones not.
    const int limit = text.size() >= 5 ? int(text.size() + 3) / 5 : 0;
    return TextMatchDistance(text, term, limit) <= limit;
  });
}

bool IsExpressionJoiner(std::string_view text)
{
  return std::any_of(kExpressionJoiners.begin(), kExpressionJoiners.end(),
                     [&](std::string_view joiner) { return TextMatchDistance(text, joiner, 0) == 0; });
}

// True when the line of the word at it reads as an expression alone ("a
// tempo", "poco a poco"): expression words, spelled as listed, and joiners.
bool IsExpressionLine(const std::list<OcrWord>& list, std::list<OcrWord>::const_iterator it)
{
  while (!it->StartsLine() && it != list.begin()) --it;
  bool expression = false;
  for (;; ++it) {
    const bool word = IsExpressionWord(it->text) ||
                      std::any_of(kExpressionWords.begin(), kExpressionWords.end(), [&](std::string_view term) {
                        return TextMatchDistance(it->text, term, 0) == 0;
                      });
    if (!word && !IsExpressionJoiner(it->text))
      return false;
    expression |= word;
    if (it->EndsLine() || std::next(it) == list.end())
      return expression;
  }
}

// The letters of a UTF-8 word (an accented letter counts once). Dashes,
// quotes and other punctuation beyond ASCII are no letters: the engine reads
// hairpins and lines as em dashes.
int LettersOf(std::string_view text)
{
  int letters = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x80) {
      letters += std::isalpha(u) ? 1 : 0;
      ++i;
      continue;
    }
    const int length = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : u >= 0xC0 ? 2 : 1;
    uint32_t code = length == 4 ? u & 0x07u : length == 3 ? u & 0x0Fu : length == 2 ? u & 0x1Fu : 0;
    for (int k = 1; k < length && i + size_t(k) < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3Fu);
    // Latin, Greek and Cyrillic letters; not the signs among them.
    const bool latin = code >= 0xC0 && code < 0x250 && code != 0xD7 && code != 0xF7;
    const bool other = code >= 0x370 && code < 0x530;
    letters += latin || other ? 1 : 0;
    i += size_t(length);
  }
  return letters;
}

// A recognised text (UTF-8) as the score keeps texts: Windows-1252, without
// control characters (bytes below 0x20 mark lines and formats).
std::string ScoreText(std::string_view text)
{
  std::string out = kv::Utf8ToCp1252(text);
  out.erase(
      std::remove_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
      out.end());
  return out;
}

Rect16 BoxOf(const OcrWord& w)
{
  return MakeRect16(w.left, w.top, w.right, w.bottom);
}

// The verses of a note column's text, and back.
std::vector<LyricLine> LinesOf(std::optional<std::string_view> text)
{
  return text ? SplitLyricLines(*text) : std::vector<LyricLine>{};
}

std::string JoinLines(const std::vector<LyricLine>& lines)
{
  std::string text;
  for (const LyricLine& line : lines) {
    text += char(kLineMark);
    text += char(line.format);
    text += line.text;
  }
  return text;
}

bool IsExtender(const LyricLine& line)
{
  return (line.format & 0x0F) == kLyricExtender;
}

// A note column of the staff at row 0: its stream offset and bounds on the
// page.
struct NoteColumn {
  int offset = 0;
  Rect16 bounds{};
};

std::vector<NoteColumn> NoteColumnsOf(ScoreSessionCore& session)
{
  std::vector<NoteColumn> columns;
  CVrteObj column(&session, 0, 0);
  column.SetOffset(-1);
  while (column.NextOfType(kVrteTag) >= 0) {
    RECT r{};
    column.GetBoundsRect(r);
    column.RectToPage(r);
    columns.push_back({column.Offset(), MakeRect16(r.left, r.top, r.right, r.bottom)});
  }
  return columns;
}

std::vector<LyricLine> ColumnLines(ScoreSessionCore& session, int offset)
{
  CVrteObj column(&session, 0, offset);
  return LinesOf(column.GetString());
}

void StoreColumnLines(ScoreSessionCore& session, int offset, const std::vector<LyricLine>& lines)
{
  CVrteObj column(&session, 0, offset);
  bool any = false;
  for (const LyricLine& line : lines) any |= !line.text.empty() || IsExtender(line);
  if (!any) {
    column.SetString(std::nullopt);
    return;
  }
  column.SetString(JoinLines(lines));
  column.SetStyle(kLyricStyle);
}

// A syllable of a word read under a staff: its characters [from, to) in the
// word, whether a hyphen joins it to the one before and to the one after.
struct SyllablePart {
  std::string text;
  int from = 0, to = 0;
  bool joinBefore = false, hyphenAfter = false;
};

// Characters no lyric holds: barline and stem strokes, slurs and lines the
// engine read as signs.
bool IsStrayMark(char c)
{
  return c != 0 && std::strchr("|[]{}<>/\\=~@#*^+%&$`", c) != nullptr;
}

// The syllables of a word: runs of hyphens join the parts around them, runs
// with underscores (an extender read as letters, a hyphen among them read
// from the line) and wide gaps between letters (at the offsets in spaces)
// only part them. Stray marks at a part's ends are dropped; a part with
// one inside, or without a letter, is no syllable. A word of hyphens and
// underscores alone has none.
std::vector<SyllablePart> SplitSyllableParts(std::string_view word, const std::vector<int>& spaces = {})
{
  // En and em dashes are extender lines too.
  std::string dashless(word);
  for (const std::string_view dash : {std::string_view("\xE2\x80\x93"), std::string_view("\xE2\x80\x94")})
    for (size_t at = dashless.find(dash); at != std::string::npos; at = dashless.find(dash, at))
      dashless.replace(at, dash.size(), "___");
  const std::string_view text = dashless;
  std::vector<SyllablePart> parts;
  bool join = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == '-' || text[i] == '_') {
      bool dash = false, line = false;
      for (; i < text.size() && (text[i] == '-' || text[i] == '_'); ++i) {
        dash |= text[i] == '-';
        line |= text[i] == '_';
      }
      const bool hyphen = dash && !line;
      join = hyphen;
      if (!parts.empty())
        parts.back().hyphenAfter = hyphen;
      continue;
    }
    size_t to = std::min(text.find_first_of("-_", i), text.size());
    // The dashes' replacement keeps their length, so the offsets hold.
    for (const int space : spaces)
      if (size_t(space) > i && size_t(space) < to)
        to = size_t(space);
    size_t from = i;
    i = to;
    while (from < to && IsStrayMark(text[from])) ++from;
    while (to > from && IsStrayMark(text[to - 1])) --to;
    const std::string_view part = text.substr(from, to - from);
    if (LettersOf(part) == 0 || std::any_of(part.begin(), part.end(), IsStrayMark)) {
      join = false;
      continue;
    }
    parts.push_back({std::string(part), int(from), int(to), join, false});
    join = false;
  }
  return parts;
}

// A hyphen read alone: dashes and nothing else.
bool IsHyphen(std::string_view text)
{
  return !text.empty() && text.find_first_not_of('-') == std::string_view::npos;
}

class Placement {
 public:
  Placement(ScoreSessionCore& session, CTextRecognizer& words, PageContext* page,
            const TextPlacementOptions& options)
      : m_session(session), m_score(session.m_pScore), m_words(words), m_page(page), m_options(options)
  {
  }

  int Run();

 private:
  struct Syllable {
    std::string text;
    Rect16 box{};
    bool hyphenAfter = false;  // a hyphen follows: the next syllable joins it
    bool joinBefore = false;   // it continues the previous syllable
    bool adjacent = true;      // read right after the previous syllable
  };

  Rect16 StaffRectAtRow() const { return StaffHeadView(CursorBlock(m_score, 0, kLevelStaff)).Rect(); }
  void WorkGap(const std::optional<Rect16>& above, const std::optional<Rect16>& below, int aboveSystem,
               int aboveStaff, int belowSystem, int belowStaff, bool gapBetweenSystems);
  void PlaceLyrics(const Rect16& staff, const std::optional<Rect16>& next);
  bool MaySyllable(const OcrWord& word, const Rect16& staff, const std::optional<Rect16>& next) const
  {
    const Rect16 box = BoxOf(word);
    // Ink the music explains (low heads, ledger lines, hairpins) read as
    // letters is no syllable.
    return word.HasBox() && Meets(box, m_state.lyricRegion) && !Meets(box, staff) && !OverMusic(box) &&
           !(next && Meets(box, *next)) && !OnNextStaff(box, staff, next) && LetterShaped(word) &&
           word.quality >= 30 && (LettersOf(word.text) > 0 || word.text.find_first_not_of('-') == std::string::npos);
  }
  // Lyrics stand clear of the staff below theirs: ink reaching down to
  // within half a space of its top line is that staff's slurs, brackets and
  // high notes read as letters.
  static bool OnNextStaff(const Rect16& box, const Rect16& staff, const std::optional<Rect16>& next)
  {
    return next && 8 * (next->top - box.bottom) < staff.bottom - staff.top;
  }
  // Letters are at most about as wide as they are high: a word whose
  // letters are mostly more than twice its height wide (or a word as wide
  // per character, where the engine gave no character boxes) is a slur or
  // beam read as letters. An extender read as a letter is one of several.
  // Hyphens and extender lines are flat and long.
  static bool LetterShaped(const OcrWord& word)
  {
    const int most = 2 * (word.bottom - word.top);
    if (IsHyphen(word.text))
      return true;
    if (word.charSpans.empty())
      return word.right - word.left <= most * std::max<int>(1, int(word.text.size()));
    int letters = 0, wide = 0;
    for (const OcrWord::CharSpan& c : word.charSpans) {
      const size_t at = size_t(c.offset);
      if (at >= word.text.size() || !std::isalpha(static_cast<unsigned char>(word.text[at])))
        continue;
      ++letters;
      wide += c.right - c.left > most ? 1 : 0;
    }
    return 2 * wide <= letters;
  }
  // A word next to an expression word on its line, at most a word's height
  // away, or next to a joiner that is.
  bool InExpression(CTextRecognizer::WordList::iterator at) const
  {
    const auto& list = m_words.Words();
    const int height = at->bottom - at->top;
    for (auto it = at; !it->StartsLine() && it != list.begin();) {
      const auto before = std::prev(it);
      if (before->EndsLine() || it->left - before->right > height)
        break;
      if (IsExpressionWord(before->text))
        return true;
      if (!IsExpressionJoiner(before->text))
        break;
      it = before;
    }
    for (auto it = at; !it->EndsLine() && std::next(it) != list.end();) {
      const auto after = std::next(it);
      if (after->StartsLine() || after->left - it->right > height)
        break;
      if (IsExpressionWord(after->text))
        return true;
      if (!IsExpressionJoiner(after->text))
        break;
      it = after;
    }
    return false;
  }
  // The rows of words under the staff, top to bottom: verse after verse.
  // The engine may read one printed line as several lines in separate
  // blocks, so rows are found by height, not by the engine's lines.
  void FindVerseRows(const Rect16& staff, const std::optional<Rect16>& next);
  bool PlaceSyllable(Syllable syllable, const OcrWord& word, std::vector<NoteColumn>& columns,
                     std::optional<OcrWord> nextWord);
  void DrawExtender(const std::vector<NoteColumn>& columns, size_t chosen, const Rect16& box, int base);
  bool HyphenLineBetween(const Rect16& previous, const Rect16& current, int base, int xHeight) const;
  // True when the last placed syllable's word stands right before the word
  // at it on its line, with at most hyphens and lines read between them.
  bool FollowsLastPlaced(CTextRecognizer::WordList::iterator it) const
  {
    const auto& list = m_words.Words();
    if (!m_lastPlaced || it->StartsLine())
      return false;
    for (auto at = it; at != list.begin();) {
      --at;
      if (&*at == m_lastPlaced)
        return true;
      if (at->StartsLine() || !SplitSyllableParts(at->text).empty())
        return false;
    }
    return false;
  }
  // Rewrites the last placed syllable's line as joined to the next one or
  // as plain.
  void SetLastFormat(bool joined);
  // A syllable of a letter or two may stand beside its note's head rather
  // than under it: the nearest column within a staff space of its middle that
  // has no line in the verse yet, lies after the last syllable's and is not
  // the next word's; -1 when there is none.
  int NearestFreeColumn(const std::vector<NoteColumn>& columns, const Rect16& s, int verse,
                        const std::optional<OcrWord>& nextWord);
  void PlaceTexts(int aboveSystem, int aboveStaff, int belowSystem, int belowStaff, bool hasAbove,
                  bool hasBelow);
  // Gathers the line starting at first and places it when it reads as text;
  // the position after the line.
  CTextRecognizer::WordList::iterator PlaceTextLine(CTextRecognizer::WordList::iterator first);
  int StyleFor(int size, uint16_t style, bool spaced, int averageWidth);
  void SetLyricStyle();
  bool SeekRowStaff(int system, int staff)
  {
    return SeekSystem(m_score, 0, system) == kLevelSystem && SeekStaff(m_score, 0, staff) == kLevelStaff;
  }
  bool OverStaffObject(const Rect16& box);
  // The boxes (page pixels) of the music the row's staff holds: its records
  // other than texts and its note columns with their heads and ledger lines.
  void AddMusicBoxes(std::vector<Rect16>& boxes);
  // A word that music covers for half its height and a quarter of its width
  // is that music read as letters; a box grazing a stem end is not.
  bool OverMusic(const Rect16& box) const
  {
    return std::any_of(m_music.begin(), m_music.end(), [&](const Rect16& m) {
      const int high = std::min(box.bottom, m.bottom) - std::max(box.top, m.top);
      const int wide = std::min(box.right, m.right) - std::max(box.left, m.left);
      return high > 0 && wide > 0 && 2 * high >= box.bottom - box.top && 4 * wide >= box.right - box.left;
    });
  }
  // Barline ends, beams and accents read as words stand on a staff: no text.
  bool TouchesStaff(const Rect16& box) const
  {
    return std::any_of(m_staves.begin(), m_staves.end(), [&](const Rect16& s) { return Touches(box, s); });
  }
  // A barline end or an accent read as a word: on a staff, or near one
  // without a letter.
  bool IsSignWord(const OcrWord& word) const
  {
    const Rect16 box = BoxOf(word);
    return TouchesStaff(box) || (LettersOf(word.text) == 0 && NearStaff(box));
  }
  // Within a staff height above or below a staff: where fermatas, trills,
  // accents and pedal marks stand.
  bool NearStaff(const Rect16& box) const
  {
    return std::any_of(m_staves.begin(), m_staves.end(), [&](const Rect16& s) {
      const int h = s.bottom - s.top;
      return box.left < s.right && s.left < box.right && box.bottom >= s.top - h && box.top <= s.bottom + h;
    });
  }

  ScoreSessionCore& m_session;
  ScoreBuffer* m_score;
  CTextRecognizer& m_words;
  PageContext* m_page;
  const TextPlacementOptions& m_options;
  TextPlacementState m_state;
  struct VerseRow {
    int verse = 0;
    int centre = 0;  // page y of the row's middle
    int words = 0;
  };
  const VerseRow* RowOf(const Rect16& box) const
  {
    const int centre = (box.top + box.bottom) / 2;
    const VerseRow* nearest = nullptr;
    for (const VerseRow& row : m_verseRows)
      if (!nearest || std::abs(row.centre - centre) < std::abs(nearest->centre - centre))
        nearest = &row;
    return nearest;
  }
  std::vector<VerseRow> m_verseRows;  // of the staff whose lyrics are placed
  std::vector<Rect16> m_staves;       // every staff of the page
  std::vector<Rect16> m_music;        // the music of the gap's staves
  const OcrWord* m_lastPlaced = nullptr;  // the word of the last syllable placed
  bool m_ownHyphen = false;               // the join state is that syllable's own hyphen
  int m_lastBase = 0, m_lastXHeight = 0;  // its letters' base row and height
};

int Placement::Run()
{
  if (!m_words.IsReady())
    return 0;
  if (m_words.Language() == -1 || m_words.Words().empty())
    return 1;
  CloseSystem(m_score, 0);
  const int systems = GetSystemCount(m_score, 0);
  for (int s = 0; s < systems; ++s)
    if (SeekSystem(m_score, 0, s) == kLevelSystem)
      for (int t = 0, n = GetStaffCount(m_score, 0); t < n; ++t)
        if (SeekRowStaff(s, t))
          m_staves.push_back(StaffRectAtRow());
  std::optional<Rect16> previous;
  int previousSystem = -1, previousStaff = -1;
  for (int s = 0; s < systems; ++s) {
    if (SeekSystem(m_score, 0, s) != kLevelSystem)
      continue;
    const int staves = GetStaffCount(m_score, 0);
    for (int t = 0; t < staves; ++t) {
      if (!SeekRowStaff(s, t))
        continue;
      const Rect16 staff = StaffRectAtRow();
      m_state.firstRegion = !previous;
      m_state.lastRegion = false;
      WorkGap(previous, staff, previousSystem, previousStaff, s, t, previous && t == 0);
      previous = staff;
      previousSystem = s;
      previousStaff = t;
    }
    if (m_options.progress)
      m_options.progress(s + 1, systems);
  }
  if (previous) {
    m_state.firstRegion = false;
    m_state.lastRegion = true;
    WorkGap(previous, std::nullopt, previousSystem, previousStaff, -1, -1, false);
  }
  SetLyricStyle();
  CloseSystem(m_score, 0);
  return 1;
}

void Placement::WorkGap(const std::optional<Rect16>& above, const std::optional<Rect16>& below,
                        int aboveSystem, int aboveStaff, int belowSystem, int belowStaff,
                        bool gapBetweenSystems)
{
  const int pageBottom = m_page && m_page->PageH() > 0 ? m_page->PageH() - 1 : 32767;
  const int pageRight = m_page && m_page->PageW() > 0 ? m_page->PageW() : 32767;
  // Texts reach beyond the staves: a composer's initials in the margin over
  // an indented first system, a word over the first bar of a system that
  // starts left of the one above it.
  if (!above) {
    const Rect16& staff = *below;
    m_state.textRegion = MakeRect16(0, 0, pageRight, staff.top);
    m_state.lyricRegion = {};
  } else if (below) {
    if (below->top <= above->bottom)
      return;
    m_state.textRegion = MakeRect16(above->left, above->bottom, above->right, below->top);
    m_state.lyricRegion = m_state.textRegion;
    m_state.textRegion.left = std::min(above->left, below->left);
    m_state.textRegion.right = std::max(above->right, below->right);
    // Between systems the lowest third of the gap holds the words of the
    // system below (tempo, dynamics), not lyrics.
    if (gapBetweenSystems)
      m_state.lyricRegion.bottom = int16_t(below->top - (below->top - above->bottom) / 3);
  } else {
    const int height = above->bottom - above->top;
    m_state.textRegion = MakeRect16(0, above->bottom, pageRight, pageBottom);
    m_state.lyricRegion = MakeRect16(above->left, above->bottom, above->right,
                                     std::min(pageBottom, above->bottom + 3 * height / 2));
  }
  m_music.clear();
  if (below && SeekRowStaff(belowSystem, belowStaff))
    AddMusicBoxes(m_music);
  if (above && SeekRowStaff(aboveSystem, aboveStaff)) {
    AddMusicBoxes(m_music);
    m_state.previousStaff = *above;
    m_state.staff = below ? *below : Rect16{};
    PlaceLyrics(*above, below);
  }
  PlaceTexts(aboveSystem, aboveStaff, belowSystem, belowStaff, above.has_value(), below.has_value());
}

void Placement::PlaceLyrics(const Rect16& staff, const std::optional<Rect16>& next)
{
  std::vector<NoteColumn> columns = NoteColumnsOf(m_session);
  m_state.newLine = false;
  FindVerseRows(staff, next);
  m_state.hyphen = false;
  m_state.lastColumn = -1;
  m_lastPlaced = nullptr;
  auto& list = m_words.Words();
  for (auto it = list.begin(); it != list.end(); ++it) {
    OcrWord& word = *it;
    if (word.StartsLine()) {
      m_state.newLine = true;
      m_state.lastColumn = -1;
      m_state.hyphen = false;
      m_lastPlaced = nullptr;
    }
    if (!MaySyllable(word, staff, next))
      continue;
    const Rect16 box = BoxOf(word);
    // A word alone on its line is no syllable unless it stands in a row of
    // syllables (the engine reads some syllables as lines of their own).
    if (word.StartsLine() && word.EndsLine()) {
      const VerseRow* row = RowOf(box);
      if (!row || row->words < 2 ||
          std::abs(row->centre - (box.top + box.bottom) / 2) > (box.bottom - box.top) / 2)
        continue;
    }
    // A dynamic read as it is printed is a mark for the text pass, not a
    // syllable: a row of them under a staff looks like a verse. So are
    // expression words and the short words beside them on their line.
    if (IsDynamicWord(word.text) || IsExpressionWord(word.text) || IsExpressionLine(list, it))
      continue;
    if (IsExpressionJoiner(word.text) && InExpression(it))
      continue;
    // A musical term is no syllable; the walk goes on after its words.
    m_words.SetCurrentPosition(std::next(it));
    if (MatchMusicTerm(m_words, box, TermMode::IsWord)) {
      if (m_words.CurrentPosition() != list.begin())
        it = std::prev(m_words.CurrentPosition());
      continue;
    }
    std::optional<OcrWord> nextWord;
    if (std::next(it) != list.end())
      nextWord = *std::next(it);

    // Hyphens: a lone hyphen joins its neighbours; inner hyphens split the
    // word into syllables placed in turn. Underscores are extender lines
    // read as letters: they part two words without joining them.
    const std::vector<SyllablePart> parts = SplitSyllableParts(word.text, word.spaceBefore);
    // A syllable is joined only to the one read right before it on its
    // line: a word passed over between them breaks the link.
    const bool adjacent = FollowsLastPlaced(it);
    if (parts.empty()) {
      // A hyphen alone joins the syllable before it to the next one; the
      // syllable shows it at once, also at the end of a line.
      if (!(m_ownHyphen && m_state.hyphen)) {
        m_state.hyphen = adjacent && IsHyphen(word.text);
        if (m_state.hyphen)
          SetLastFormat(true);
      }
      word.right = word.left;
      continue;
    }
    // A hyphen read alone joins only the syllables on either side of it; a
    // syllable's own hyphen holds until the next syllable.
    if (!adjacent && !m_ownHyphen)
      m_state.hyphen = false;
    const int length = int(word.text.size());
    const int width = word.right - word.left;
    bool placedAny = false;
    for (size_t p = 0; p < parts.size(); ++p) {
      const SyllablePart& part = parts[p];
      Syllable syllable;
      syllable.text = part.text;
      // The box of the part: its characters' boxes, or its share of the
      // word's characters where the engine gave none.
      syllable.box = box;
      if (part.from > 0)
        syllable.box.left = int16_t(word.left + part.from * width / std::max(1, length));
      if (part.to < length)
        syllable.box.right = int16_t(word.left + part.to * width / std::max(1, length));
      bool first = true;
      for (const OcrWord::CharSpan& c : word.charSpans) {
        if (c.offset < part.from || c.offset >= part.to)
          continue;
        syllable.box.left = int16_t(first ? c.left : std::min<int>(syllable.box.left, c.left));
        syllable.box.right = int16_t(first ? c.right : std::max<int>(syllable.box.right, c.right));
        first = false;
      }
      // A sliver narrower than a quarter of a small letter is a stroke
      // read as a letter, not a syllable.
      if (4 * (syllable.box.right - syllable.box.left) < word.xHeight)
        continue;
      syllable.hyphenAfter = part.hyphenAfter;
      syllable.joinBefore = part.joinBefore;
      syllable.adjacent = adjacent || placedAny;
      if (PlaceSyllable(syllable, word, columns, p == 0 ? nextWord : std::nullopt)) {
        placedAny = true;
        m_lastPlaced = &word;
      }
    }
    // A word is placed once: what is left of it is no text of its own.
    if (placedAny)
      word.right = word.left;
    if (m_state.verse >= kMaxVerses)
      break;
  }
  for (auto it = list.begin(); it != list.end();) it = it->HasBox() ? std::next(it) : m_words.Erase(it);
  CountLyricLines(m_session, 0, m_state);
}

void Placement::FindVerseRows(const Rect16& staff, const std::optional<Rect16>& next)
{
  CountLyricLines(m_session, 0, m_state);
  const int base = std::max(0, m_state.verse);
  struct Mark {
    int centre, half;
  };
  std::vector<Mark> marks;
  for (const OcrWord& w : m_words.Words()) {
    if (MaySyllable(w, staff, next) && !SplitSyllableParts(w.text).empty())
      marks.push_back({(w.top + w.bottom) / 2, std::max(1, (w.bottom - w.top) / 2)});
  }
  std::sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.centre < b.centre; });
  m_verseRows.clear();
  int previous = 0, sum = 0, n = 0;
  for (const Mark& m : marks) {
    if (n > 0 && m.centre - previous > m.half) {
      m_verseRows.push_back({base + int(m_verseRows.size()), sum / n, n});
      sum = n = 0;
    }
    previous = m.centre;
    sum += m.centre;
    ++n;
  }
  if (n > 0)
    m_verseRows.push_back({base + int(m_verseRows.size()), sum / n, n});
}

bool Placement::PlaceSyllable(Syllable syllable, const OcrWord& word, std::vector<NoteColumn>& columns,
                              std::optional<OcrWord> nextWord)
{
  const Rect16& s = syllable.box;
  // The verse is the row the syllable stands in under the staff; a syllable
  // of another row than the last one starts a line.
  if (const VerseRow* row = RowOf(s)) {
    if (row->verse != m_state.verse) {
      m_state.lastColumn = -1;
      m_state.hyphen = false;
    }
    m_state.verse = row->verse;
  } else if (m_state.newLine) {
    m_state.verse = std::min(m_state.verse + 1, kMaxVerses);
  }
  m_state.newLine = false;
  if (m_state.verse >= kMaxVerses || m_state.verse < 0)
    return false;
  const int verse = m_state.verse;

  // The note column: the first one meeting the syllable, or a nearer one
  // after it.
  size_t from = 0;
  int chosen = -1;
  while (chosen < 0 && from < columns.size()) {
    int chosenDistance = 0;
    size_t i = from;
    for (; i < columns.size(); ++i) {
      Rect16 c = columns[i].bounds;
      c.top = s.top, c.bottom = s.bottom;
      const bool meets = Meets(c, s);
      if (!meets) {
        if (chosen >= 0)
          break;
        continue;
      }
      const int distance =
          c.left <= s.left ? std::max(std::abs(c.right - s.right), std::abs(c.left - s.left)) : 0;
      if (chosen < 0) {
        chosen = int(i);
        chosenDistance = distance;
        continue;
      }
      if (distance >= chosenDistance)
        break;
      // A column the next word also meets is left to it.
      if (nextWord && !nextWord->StartsLine()) {
        Rect16 n = columns[i].bounds;
        n.top = int16_t(nextWord->top), n.bottom = int16_t(nextWord->bottom);
        if (!SplitSyllableParts(nextWord->text).empty() && Meets(n, BoxOf(*nextWord)))
          continue;
      }
      chosen = int(i);
      chosenDistance = distance;
    }
    if (chosen < 0)
      break;
    const std::vector<LyricLine> lines = ColumnLines(m_session, columns[size_t(chosen)].offset);
    if (int(lines.size()) > verse && !lines[size_t(verse)].text.empty() &&
        !IsExtender(lines[size_t(verse)])) {
      from = size_t(chosen) + 1;
      chosen = -1;
    }
  }
  if (chosen < 0)
    chosen = NearestFreeColumn(columns, s, verse, nextWord);
  if (chosen < 0)
    return false;
  const int column = columns[size_t(chosen)].offset;

  // Joined to the previous syllable by a hyphen read or drawn between them.
  const int base = word.letterBase > 0 ? word.letterBase : word.baseline > 0 ? word.baseline : s.bottom;
  const int xHeight = word.xHeight > 0 ? word.xHeight : (s.bottom - s.top) / 2;
  bool join = (m_ownHyphen && m_state.hyphen) || (syllable.adjacent && (m_state.hyphen || syllable.joinBefore));
  if (!join && syllable.adjacent && m_state.lastColumn >= 0) {
    const std::vector<LyricLine> previous = ColumnLines(m_session, m_state.lastColumn);
    if (int(previous.size()) > verse && !IsExtender(previous[size_t(verse)]))
      join = HyphenLineBetween(m_state.lastSyllable, s, (base + m_lastBase) / 2, (xHeight + m_lastXHeight) / 2);
  }
  SetLastFormat(join);
  std::vector<LyricLine> lines = ColumnLines(m_session, column);
  while (int(lines.size()) <= verse) lines.push_back(LyricLine{});
  lines[size_t(verse)] = LyricLine{
      uint8_t((syllable.hyphenAfter ? kLyricJoined : kLyricPlain) + (m_options.lyricOption ? 16 : 0)),
      ScoreText(syllable.text)};
  StoreColumnLines(m_session, column, lines);
  // A line after a syllable that a hyphen joins to the next is that hyphen:
  // only a word's end has an extender.
  if (!syllable.hyphenAfter)
    DrawExtender(columns, size_t(chosen), s, base);

  m_state.sizeSum += word.fontSize;
  ++m_state.count;
  m_state.serif += (word.style & 1) ? 1 : 0;
  m_state.italic += (word.style & 2) ? 1 : 0;
  m_state.bold += (word.style & 4) ? 1 : 0;
  m_state.underline += (word.style & 8) ? 1 : 0;
  m_state.hyphen = syllable.hyphenAfter;
  m_ownHyphen = syllable.hyphenAfter;
  m_state.lastColumn = column;
  m_state.lastSyllable = s;
  m_lastBase = base;
  m_lastXHeight = xHeight;
  return true;
}

int Placement::NearestFreeColumn(const std::vector<NoteColumn>& columns, const Rect16& s, int verse,
                                 const std::optional<OcrWord>& nextWord)
{
  const Rect16& staff = m_state.previousStaff;
  const int space = std::max(1, (staff.bottom - staff.top) / 4);
  // Letters at least; a wider word (a hairpin read as "ww") is no short
  // syllable.
  if (2 * (s.right - s.left) > 3 * space || 4 * (s.bottom - s.top) < 3 * space)
    return -1;
  const int middle = (s.left + s.right) / 2;
  int best = -1, bestDistance = 0;
  bool afterLast = m_state.lastColumn < 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Rect16& c = columns[i].bounds;
    if (columns[i].offset == m_state.lastColumn) {
      afterLast = true;
      continue;
    }
    // A column narrower than a head is the stem: its head stands to
    // either side of it.
    const int reach = std::max(0, 4 * space / 3 - (c.right - c.left));
    const int distance = std::abs((c.left + c.right) / 2 - middle) - (c.right - c.left) / 2 - reach;
    if (!afterLast || distance > space || (best >= 0 && distance >= bestDistance))
      continue;
    if (nextWord && !nextWord->StartsLine() && nextWord->left < c.right && c.left < nextWord->right)
      continue;
    const std::vector<LyricLine> lines = ColumnLines(m_session, columns[i].offset);
    if (int(lines.size()) > verse && !lines[size_t(verse)].text.empty())
      continue;
    best = int(i);
    bestDistance = distance;
  }
  return best;
}

void Placement::SetLastFormat(bool joined)
{
  const int verse = m_state.verse;
  if (m_state.lastColumn < 0 || verse < 0)
    return;
  std::vector<LyricLine> previous = ColumnLines(m_session, m_state.lastColumn);
  if (int(previous.size()) > verse && !IsExtender(previous[size_t(verse)])) {
    previous[size_t(verse)].format = uint8_t((joined ? kLyricJoined : kLyricPlain) + (m_options.lyricOption ? 16 : 0));
    StoreColumnLines(m_session, m_state.lastColumn, previous);
  }
}

bool Placement::HyphenLineBetween(const Rect16& previous, const Rect16& current, int base, int xHeight) const
{
  if (!m_page)
    return false;
  const int gap = current.left - previous.right;
  if (gap <= 0)
    return false;
  // A hyphen stands at half the small letters' height: serifs on the base
  // row and at the capitals' top, and extenders on the base row, are none.
  Rect16 band = MakeRect16(previous.right + gap / 4, std::max<int>(base - 4 * xHeight / 5, m_state.lyricRegion.top),
                           current.left - gap / 4, base - xHeight / 5);
  if (band.right <= band.left || band.bottom <= band.top)
    return false;
  PagePoint a, b;
  FindWidestRun(*m_page, band, 1, a, b);
  const int length = b.x - a.x;
  return a.x > band.left && b.x < band.right && length > std::max(10, (current.bottom - current.top) / 4);
}

void Placement::DrawExtender(const std::vector<NoteColumn>& columns, size_t chosen, const Rect16& box, int base)
{
  if (!m_page || chosen + 1 >= columns.size())
    return;
  const NoteColumn& after = columns[chosen + 1];
  // An extender runs along the syllable's base row, below where a hyphen
  // would stand.
  const int reach = std::max(3, (box.bottom - box.top) / 8);
  Rect16 probe = MakeRect16(box.right, std::max<int>(box.top, base - reach), after.bounds.left,
                            std::min<int>(std::min<int>(box.bottom, base + reach) + 10, m_state.lyricRegion.bottom));
  if (probe.right <= probe.left || probe.bottom <= probe.top)
    return;
  PagePoint a, b;
  FindWidestRun(*m_page, probe, 1, a, b);
  const int length = b.x - a.x;
  if (!(a.x < b.x && a.x - probe.left < length / 2 && after.bounds.left - b.x < 5))
    return;
  const int verse = m_state.verse;
  for (size_t i = chosen + 1; i < columns.size() && columns[i].bounds.left < b.x + 5; ++i) {
    std::vector<LyricLine> lines = ColumnLines(m_session, columns[i].offset);
    if (int(lines.size()) > verse && !lines[size_t(verse)].text.empty())
      break;
    while (int(lines.size()) <= verse) lines.push_back(LyricLine{});
    lines[size_t(verse)] = LyricLine{uint8_t(kLyricExtender + (m_options.lyricOption ? 16 : 0)), {}};
    StoreColumnLines(m_session, columns[i].offset, lines);
  }
}

bool Placement::OverStaffObject(const Rect16& box)
{
  const StaffRecords records = StaffRecords::OfRow(m_score, 0);
  if (!records)
    return false;
  const Rect16 staff = records.StaffRect();
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    if (!record)
      break;
    const uint32_t tag = kv::LoadU32LE(record, 0);
    const char last = char(tag >> 24);
    if (tag == kTextTag || last == '~' || last == '^' || record[4] < 16)
      continue;
    Rect16 r = Rect16::Load(record + 8);
    r.Offset(staff.left, staff.top);
    if (r.right > r.left && r.bottom > r.top && Meets(r, box))
      return true;
  }
  return false;
}

void Placement::AddMusicBoxes(std::vector<Rect16>& boxes)
{
  const StaffRecords records = StaffRecords::OfRow(m_score, 0);
  if (!records)
    return;
  const Rect16 staff = records.StaffRect();
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const uint8_t* record = records.At(off);
    if (!record)
      break;
    const uint32_t tag = kv::LoadU32LE(record, 0);
    const char last = char(tag >> 24);
    // Texts are no music; marker records carry no box.
    if (tag == kTextTag || (tag != kVrteTag && (last == '~' || last == '^' || record[4] < 16)))
      continue;
    Rect16 r = Rect16::Load(record + 8);
    if (tag == kVrteTag) {
      RECT bounds{};
      CVrteObj(&m_session, 0, off).GetBoundsRect(bounds);
      r = MakeRect16(bounds.left, bounds.top, bounds.right, bounds.bottom);
    }
    r.Offset(staff.left, staff.top);
    if (r.right > r.left && r.bottom > r.top)
      boxes.push_back(r);
  }
}

void Placement::PlaceTexts(int aboveSystem, int aboveStaff, int belowSystem, int belowStaff, bool hasAbove,
                           bool hasBelow)
{
  auto& list = m_words.Words();
  const Rect16 region = m_state.textRegion;
  const int middle = (region.top + region.bottom) / 2;
  for (auto it = list.begin(); it != list.end();) {
    const Rect16 box = BoxOf(*it);
    if (!it->HasBox() || !Meets(box, region)) {
      ++it;
      continue;
    }
    // The staff the word belongs to: in a gap between staves the lower one
    // for words in its lower half and for "To Coda".
    bool lower = !hasAbove;
    if (hasAbove && hasBelow) {
      lower = box.top >= middle;
      m_words.SetCurrentPosition(std::next(it));
      if (!lower)
        lower = MatchMusicTerm(m_words, box, TermMode::IsToCoda) != 0;
    }
    if (!SeekRowStaff(lower ? belowSystem : aboveSystem, lower ? belowStaff : aboveStaff)) {
      ++it;
      continue;
    }
    m_words.SetCurrentPosition(std::next(it));
    const TermInserter insert = [&](const MusicTerm& term, int x, int y) {
      if (m_options.insert && term.kind != TermKind::Change)
        m_options.insert(term, x, y);
    };
    if (MatchMusicTerm(m_words, box, TermMode::Insert, insert)) {
      // The term's words are gone; the cursor stands on the word after them.
      it = m_words.CurrentPosition();
      continue;
    }
    if (IsSignWord(*it)) {
      ++it;
      continue;
    }
    it = PlaceTextLine(it);
  }
}

CTextRecognizer::WordList::iterator Placement::PlaceTextLine(CTextRecognizer::WordList::iterator first)
{
  auto& list = m_words.Words();
  Rect16 box = BoxOf(*first);
  std::string text = first->text;
  long sizeSum = first->fontSize, qualitySum = first->quality;
  int n = 1;
  auto end = std::next(first);
  bool ended = first->EndsLine();
  while (!ended && end != list.end()) {
    const OcrWord& next = *end;
    const int height = box.bottom - box.top;
    const int meanSize = int((sizeSum + n / 2) / n);
    const bool sizeFits =
        std::abs(next.fontSize - meanSize) <= 3 || (next.fontSize > 20 && next.style == first->style);
    if (!next.HasBox() || next.left - box.right >= height || !sizeFits || IsSignWord(next))
      break;
    text += ' ';
    text += next.text;
    box.left = int16_t(std::min<int>(box.left, next.left));
    box.top = int16_t(std::min<int>(box.top, next.top));
    box.right = int16_t(std::max<int>(box.right, next.right));
    box.bottom = int16_t(std::max<int>(box.bottom, next.bottom));
    sizeSum += next.fontSize;
    qualitySum += next.quality;
    ++n;
    ended = next.EndsLine();
    ++end;
  }
  const int size = int((sizeSum + n / 2) / n);
  const int quality = int((qualitySum + n / 2) / n);
  if (!Meets(box, m_state.textRegion) || quality < 50)
    return end;
  if (n <= 2 && (text.size() < 2 || OverStaffObject(box)))
    return end;
  // A sign by a staff read as a word or two of a letter or two ("~~",
  // "IN" for fermatas, "dw" for a trill) is no text.
  if (n <= 2 && LettersOf(text) <= 2 && NearStaff(box))
    return end;
  // Mostly printable characters: a line of stray dots is no text.
  int printable = 0;
  for (char& c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && (!std::isprint(u) || std::isspace(u)))
      c = ' ';
    else
      ++printable;
  }
  const int length = int(text.size());
  // Too few printable characters for the words: not a line of text (and no
  // division by a count of 0 or less below).
  if (printable - n + 1 <= 0 || (length - n + 1) >= 2 * (printable - n + 1) || quality < 60)
    return end;
  const Rect16 staff = StaffRectAtRow();
  if (Meets(box, staff))
    return end;

  const bool spaced = length > 20 || n >= 4;
  const int averageWidth = (box.right - box.left) / std::max(1, length);
  const int style = StyleFor(size, first->style, spaced, averageWidth);
  CTextObj object(&m_session, 0, 0);
  const RECT rect{box.left, box.top, box.right, box.bottom};
  const int offset =
      object.Create(rect, std::string(1, char(kLineMark)) + char(kLyricPlain) + ScoreText(text));
  if (offset >= 0) {
    object.SetStyle(style);
    if (uint8_t* record = object.GetData()) {
      // The re-measure of the block puts its baseline on the line's.
      TextRecordView view(record);
      view.SetLayout(1);
      Rect16 frame = Rect16::Load(record + 8);
      frame.top = frame.bottom = int16_t(first->baseline - staff.top);
      frame.Store(record + 8);
    }
  }
  for (auto it = first; it != end;) it = m_words.Erase(it);
  return end;
}

int Placement::StyleFor(int size, uint16_t style, bool spaced, int averageWidth)
{
  CTextStyleTable& table = m_session.m_Styles;
  const int32_t height = -((size * 96 + 36) / 72);
  const bool italic = (style & 2) != 0, underline = (style & 8) != 0;
  const int32_t weight = (style & 4) ? 700 : 400;
  const std::string face = (style & 1) ? "Times New Roman" : "Arial";
  for (int i = 0; i < table.Count(); ++i) {
    if (i == kLyricStyle)
      continue;
    const TextStyleEntry& e = *table.At(i);
    const std::string name = e.Name();
    const bool entrySpaced = name.size() > 7 && name[7] == ' ';
    if (entrySpaced != spaced)
      continue;
    const int32_t width = kv::LoadI32LE(e.Bytes().data(), TextStyleEntry::kWidthOffset);
    if (spaced && std::abs(width - averageWidth) > 1)
      continue;
    if (e.Height() == height && e.Italic() == italic && (e.Bytes()[85] != 0) == underline &&
        e.Weight() == weight && e.FaceName() == face)
      return i;
  }
  TextStyleEntry entry;
  char name[64];
  std::snprintf(name, sizeof name, std::string(kv::LoadString(kStrStyleName)).c_str(), table.Count() - 2);
  std::string full = name;
  if (spaced)
    full += " " + std::to_string(averageWidth);
  entry.SetName(full);
  entry.SetHeight(height);
  entry.SetItalic(italic);
  entry.MutableBytes()[85] = underline ? 1 : 0;
  entry.SetWeight(weight);
  entry.SetFaceName(face);
  entry.SetCharSet(CTextStyleTable::kDefaultCharSet);
  if (spaced)
    kv::StoreI32LE(entry.MutableBytes().data(), TextStyleEntry::kWidthOffset, averageWidth);
  return table.Add(entry);
}

void Placement::SetLyricStyle()
{
  const int c = m_state.count;
  TextStyleEntry* lyric = m_session.m_Styles.At(kLyricStyle);
  if (c <= 0 || !lyric)
    return;
  lyric->SetColour(ObjectServices().FirstVoiceColour());
  lyric->SetHeight(-int32_t((m_state.sizeSum * 96 + 36L * c) / (72L * c)));
  lyric->SetItalic(m_state.italic > c / 2);
  lyric->MutableBytes()[85] = m_state.underline > c / 2 ? 1 : 0;
  lyric->SetWeight(m_state.bold > c / 2 ? 700 : 400);
  lyric->SetFaceName(m_state.serif > c / 2 ? "Times New Roman" : "Arial");
}

}  // namespace

int FilterOcrSymbolRects(CTextRecognizer& words, const Rect16List& boxes)
{
  if (!words.IsReady())
    return 0;
  if (words.Language() < 0)
    return 1;
  auto meetsAny = [&](const Rect16& r) {
    for (int i = 0; i < boxes.Count(); ++i)
      if (Meets(r, boxes.Entry(i)))
        return true;
    return false;
  };
  for (OcrWord& w : words.Words()) {
    if (meetsAny(BoxOf(w))) {
      w.quality = 0;
      continue;
    }
    if (w.quality <= 0)
      continue;
    // The word's surroundings: half again its height above and below, and
    // twice that (at most twice its width) to its left.
    const int h = 3 * (w.bottom - w.top) / 2;
    const int left = w.left - 2 * std::min(h, w.right - w.left);
    const Rect16 grown = MakeRect16(std::max(left, -32768), std::max(w.top - h, -32768), w.right,
                                    std::min(w.bottom + h, 32767));
    if (meetsAny(grown))
      w.quality = int16_t(w.quality / 2);
  }
  return 1;
}

int CountLyricLines(ScoreSessionCore& session, int row, TextPlacementState& state)
{
  (void)row;
  std::vector<NoteColumn> columns = NoteColumnsOf(session);
  std::vector<std::vector<LyricLine>> texts;
  texts.reserve(columns.size());
  for (const NoteColumn& c : columns) texts.push_back(ColumnLines(session, c.offset));
  auto count = [&](std::array<int, kMaxVerses>& present, std::array<int, kMaxVerses>& substantial) {
    present.fill(0);
    substantial.fill(0);
    int verses = 0;
    for (const auto& lines : texts)
      for (size_t v = 0; v < lines.size() && v < kMaxVerses; ++v) {
        // An extender line holds no syllable of the verse.
        if (lines[v].text.empty())
          continue;
        ++present[v];
        substantial[v] += lines[v].text.size() >= 2 ? 1 : 0;
        verses = std::max(verses, int(v) + 1);
      }
    return verses;
  };
  auto drop = [&](size_t v) {
    for (auto& lines : texts)
      if (v < lines.size())
        lines.erase(lines.begin() + long(v));
  };
  std::array<int, kMaxVerses> present{}, substantial{};
  int verses = count(present, substantial);
  bool changed = false;
  for (int v = verses - 1; v >= 0; --v)
    if (present[size_t(v)] <= 1) {
      drop(size_t(v));
      changed = true;
    }
  verses = count(present, substantial);
  if (verses > 1) {
    const int reference = *std::max_element(substantial.begin(), substantial.begin() + verses);
    for (int v = verses - 1; v >= 0; --v)
      if (substantial[size_t(v)] * 3 < reference) {
        drop(size_t(v));
        changed = true;
      }
    verses = count(present, substantial);
  }
  if (changed)
    for (size_t i = 0; i < columns.size(); ++i) StoreColumnLines(session, columns[i].offset, texts[i]);
  state.verse = verses;
  return 1;
}

int PlaceRecognizedText(ScoreSessionCore& session, CTextRecognizer& words, PageContext* page,
                        const TextPlacementOptions& options)
{
  if (!session.m_pScore || !words.IsReady())
    return 0;
  return Placement(session, words, page, options).Run();
}
