/*
 * Reads, orders, labels and edits guitar chords directly in their 56-byte records through two thin
 * views that own nothing. Label functions work on the note codes and three fixed text fields,
 * diagram functions on the grid, position and string entries. A barre is built in steps:
 * StartBarre leaves its end at 0, SetBarreEnd fills it in, and RemoveOpenBarres drops those still
 * without an end.
 */
#include "score/guitar_chord_record.h"

#include <algorithm>
#include <cstring>

#include "platform/core/bytes.h"

namespace guitar_chord {

namespace {

constexpr char kLetters[] = " CDEFGAB";

int Sign(int v)
{
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}

char Fold(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Case-folded comparison of two texts.
int CompareNoCase(std::string_view a, std::string_view b)
{
  // The shared length is compared first, so a text that is a prefix of the other sorts before it.
  // Bytes are compared unsigned, which keeps the order the same whether char is signed or not.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = int(uint8_t(Fold(a[i]))) - int(uint8_t(Fold(b[i])));
    if (d)
      return Sign(d);
  }
  return Sign(int(a.size()) - int(b.size()));
}

// Case-sensitive, in dictionary order: texts equal but for case put the
// lower-case one first.
int CompareWithCase(std::string_view a, std::string_view b)
{
  if (const int folded = CompareNoCase(a, b))
    return folded;
  // Equal folded texts have equal lengths, so indexing b by a's size is in range, and a differing
  // pair can differ only in case.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return (a[i] >= 'a' && a[i] <= 'z') ? -1 : 1;
  return 0;
}

// Naturals, then sharps, then flats; then the whole byte.
int CompareNoteCodes(uint8_t a, uint8_t b)
{
  // The accidental bits outrank the letter: B natural (0x07) sorts before C sharp (0x41), and that
  // before C flat (0x81).
  const int accidentalA = a & 0xC0;
  const int accidentalB = b & 0xC0;
  if (accidentalA != accidentalB)
    return accidentalA < accidentalB ? -1 : 1;
  return Sign(int(a) - int(b));
}

// shortRow and longRow are indexes into kTonalities itself, so reordering the table means
// renumbering them. "mi" has 2 and 4, giving "m" or "min".
struct TonalityRow {
  const char* text;
  int shortRow;
  int longRow;
};
constexpr TonalityRow kTonalities[] = {{"ma", 1, 1}, {"maj", 1, 1}, {"m", 2, 4}, {"mi", 2, 4}, {"min", 2, 4}};

}  // namespace

uint16_t ConstChordView::StringEntry(int i) const
{
  return i >= 0 && i < kStringSlots ? kv::LoadU16LE(m_bytes, size_t(kStrings + 2 * i)) : 0;
}

std::string_view ConstChordView::Text(int at, int size) const
{
  const char* text = reinterpret_cast<const char*>(m_bytes + at);
  // strnlen stops at the field's end, so an unterminated text does not run into the next field.
  return std::string_view(text, strnlen(text, size_t(size)));
}

void ChordView::SetPrimary(bool primary) const
{
  m_bytes[kPosition] = primary ? uint8_t(m_bytes[kPosition] | kPrimary) : uint8_t(m_bytes[kPosition] & ~kPrimary);
}

void ChordView::SetStringEntry(int i, uint16_t entry) const
{
  if (i >= 0 && i < kStringSlots)
    kv::StoreU16LE(m_bytes, size_t(kStrings + 2 * i), entry);
}

bool ChordView::SetText(int at, int size, std::string_view text) const
{
  // The text is cut at an embedded NUL or at size - 1, whichever comes first, which leaves room
  // for the terminator.
  text = text.substr(0, std::min(text.find('\0'), size_t(size - 1)));
  const char* field = reinterpret_cast<const char*>(m_bytes + at);
  const std::string_view stored(field, strnlen(field, size_t(size)));
  if (stored == text && stored.size() < size_t(size))
    return false;
  // The whole field is cleared before the copy, so no tail of a longer old text remains; text must
  // therefore not be a part of this same field.
  std::memset(m_bytes + at, 0, size_t(size));
  std::memcpy(m_bytes + at, text.data(), text.size());
  return true;
}

void Sanitize(uint8_t* chord)
{
  for (auto [at, size] : {std::pair{kTonality, kTonalitySize}, std::pair{kExtension, kExtensionSize},
                          std::pair{kAugmentation, kAugmentationSize}}) {
    // The length is capped at size - 1, so at least the last byte is always cleared: four tonality
    // bytes "majx" become "maj" and a NUL.
    const size_t length = strnlen(reinterpret_cast<const char*>(chord + at), size_t(size - 1));
    std::memset(chord + at + length, 0, size_t(size) - length);
  }
}

int CompareChordLabels(const uint8_t* a, const uint8_t* b)
{
  const ConstChordView x(a), y(b);
  if (const int d = CompareNoteCodes(x.Root(), y.Root()))
    return d;
  if (const int d = CompareNoCase(x.Tonality(), y.Tonality()))
    return d;
  if (const int d = CompareWithCase(x.Extension(), y.Extension()))
    return d;
  if (const int d = CompareNoCase(x.Augmentation(), y.Augmentation()))
    return d;
  return CompareNoteCodes(x.Bass(), y.Bass());
}

int CompareChordDiagrams(const uint8_t* a, const uint8_t* b)
{
  const ConstChordView x(a), y(b);
  if (x.Position() != y.Position())
    return x.Position() < y.Position() ? -1 : 1;
  if (x.StringCount() != y.StringCount())
    return x.StringCount() < y.StringCount() ? -1 : 1;
  if (x.FretLines() != y.FretLines())
    return x.FretLines() < y.FretLines() ? -1 : 1;
  // The string counts are equal by now, so x's count serves both; entries beyond it do not affect
  // the result. The primary bit does not either, since Position() masks it off.
  for (int i = 0; i < x.StringCount(); ++i)
    if (x.StringEntry(i) != y.StringEntry(i))
      return x.StringEntry(i) < y.StringEntry(i) ? -1 : 1;
  return 0;
}

int CompareChordsForSort(const uint8_t* a, const uint8_t* b)
{
  if (const int d = CompareChordLabels(a, b))
    return d;
  const bool primaryA = ConstChordView(a).IsPrimary();
  const bool primaryB = ConstChordView(b).IsPrimary();
  // The primary flag decides only between equal labels, ahead of the diagram. CompareChords leaves
  // it out, so two chords differing only in that flag compare equal there.
  if (primaryA != primaryB)
    return primaryA ? -1 : 1;
  return CompareChordDiagrams(a, b);
}

int CompareChords(const uint8_t* a, const uint8_t* b)
{
  if (const int d = CompareChordLabels(a, b))
    return d;
  return CompareChordDiagrams(a, b);
}

void AppendNoteName(std::string& out, uint8_t code)
{
  const int letter = code & kLetterMask;
  out += letter >= 1 && letter <= 7 ? kLetters[letter] : ' ';
  if (code & kSharp)
    out += '#';
  if (code & kFlat)
    out += 'b';
}

std::string GetTonalityText(std::string_view stored, int displayFlags)
{
  // The cut to three characters matches what the field can store, so "minor" is looked up as
  // "min".
  stored = stored.substr(0, 3);
  if (stored.empty())
    return {};
  for (const TonalityRow& row : kTonalities) {
    if (CompareNoCase(stored, row.text) == 0) {
      const int shown = (displayFlags & kShortMinor) ? row.shortRow : row.longRow;
      return kTonalities[shown].text;
    }
  }
  return std::string(stored);
}

std::string ComposeLabel(const uint8_t* chord, int displayFlags)
{
  // Root 0x41, tonality "m", extension "7" and bass 5 compose "C#m7/G" when the short form is
  // asked for.
  const ConstChordView view(chord);
  std::string label;
  AppendNoteName(label, view.Root());
  label += GetTonalityText(view.Tonality(), displayFlags);
  label += view.Extension();
  label += view.Augmentation();
  if (view.Bass()) {
    label += '/';
    AppendNoteName(label, view.Bass());
  }
  return label;
}

bool SetLabel(uint8_t* chord, uint8_t root, uint8_t bass, std::string_view tonality, std::string_view extension,
              std::string_view augmentation)
{
  const ChordView view(chord);
  // The old root and bass must be compared before they are overwritten. The later |= does not
  // short-circuit, so each text is stored even when a change is already known.
  bool changed = view.Root() != root || view.Bass() != bass;
  view.SetRoot(root);
  view.SetBass(bass);
  changed |= view.SetTonality(GetTonalityText(tonality, kShortMinor));
  changed |= view.SetExtension(extension);
  changed |= view.SetAugmentation(augmentation);
  return changed;
}

void ClearDiagram(uint8_t* chord)
{
  chord[kGrid] = 0;
  // Zeroing this byte clears the primary flag along with the fret, so a caller that wants to keep
  // the flag must set it again.
  chord[kPosition] = 0;
  std::memset(chord + kStrings, 0, 2 * kStringSlots);
}

void SetDefaultDiagram(uint8_t* chord)
{
  ClearDiagram(chord);
  // 0x65 unpacks to 6 strings and 5 fret lines.
  chord[kGrid] = kDefaultGrid;
  chord[kPosition] = 1;
}

void SetStringMarker(uint8_t* chord, int s, int r, uint16_t marker)
{
  const ChordView view(chord);
  const int strings = view.StringCount();
  const int lines = view.FretLines();
  if (strings < 1 || lines < 1)
    return;
  s = std::clamp(s, 0, strings - 1);
  r = std::clamp(r, 0, lines - 1);
  const uint16_t entry = view.StringEntry(s);
  // The low seven bits, row and marker, are replaced while the barre bits stay: entry 0x5180 with
  // marker 0x10 and row 3 becomes 0x5193. The clamp keeps r at 14 or less, so it fits its four
  // bits.
  view.SetStringEntry(s, uint16_t((entry & 0xFF80) | marker | r));
}

void ClearString(uint8_t* chord, int s)
{
  if (s >= 0 && s < ConstChordView(chord).StringCount())
    ChordView(chord).SetStringEntry(s, 0);
}

void StartBarre(uint8_t* chord, int s, int r)
{
  const ChordView view(chord);
  const int lines = view.FretLines();
  if (s < 0 || s >= view.StringCount() || lines < 1)
    return;
  r = std::clamp(r, 0, lines - 1);
  // The string's own marker survives, but an earlier barre's row and end are dropped: entry 0x0013
  // with row 2 becomes 0x0293, a barre with no end yet.
  view.SetStringEntry(s, uint16_t((view.StringEntry(s) & 0x7F) | kBarreStart | (r << 8)));
}

void SetBarreEnd(uint8_t* chord, int start, int end)
{
  const ChordView view(chord);
  const int strings = view.StringCount();
  if (start < 0 || start >= strings)
    return;
  end = std::min(end, strings - 1);
  uint16_t entry = uint16_t(view.StringEntry(start) & 0x0FFF);
  // An end at or before the start leaves the top bits 0, so the barre counts as open. With six
  // strings, start 0 and end 9, the end is cut to 5 and 0x0293 becomes 0x5293.
  if (end > start)
    entry = uint16_t(entry | (end << 12));
  view.SetStringEntry(start, entry);
}

void RemoveOpenBarres(uint8_t* chord)
{
  const ChordView view(chord);
  for (int i = 0; i < kStringSlots; ++i) {
    // A finished barre ends above its start and so at string 1 or higher, which is why 0 can mean
    // open. All 16 slots are visited, including those beyond the string count, and the marker bits
    // are kept.
    const uint16_t entry = view.StringEntry(i);
    if ((entry & kBarreStart) && (entry >> 12) == 0)
      view.SetStringEntry(i, uint16_t(entry & 0x7F));
  }
}

}  // namespace guitar_chord
