// The guitar chord record: 56 bytes, identical in the chord library, in
// ".GCL" files and after the 16-byte head of a "guch" staff record.
//
//   +0  root      note code: letter index 1..7 into " CDEFGAB" in bits 0..5,
//                 0x40 sharp, 0x80 flat; 0 none
//   +1  bass      note code of the bass written after "/", 0 none
//   +2  tonality  text, at most 3 characters and a NUL
//   +6  extension text, at most 5 characters and a NUL
//   +12 augmentation text, at most 9 characters and a NUL
//   +22 grid      high nibble strings, low nibble fret lines (nut included);
//                 0 no diagram
//   +23 position  low nibble the fret of the first space (1 open); 0x80 the
//                 primary chord of its label
//   +24 strings   16 u16 entries, entry 0 the lowest string: bits 0..3 row
//                 (0 above the nut), 0x10 dot or open circle, 0x20 mute
//                 cross, 0x80 a barre starts here, bits 8..11 barre row,
//                 bits 12..15 the barre's last string (0 while drawn)
//
// Chord bytes come from files and the clipboard: Sanitize terminates every
// text inside its field, and a letter index outside 1..7 names no letter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace guitar_chord {

inline constexpr int kSize = 56;
inline constexpr int kRoot = 0;
inline constexpr int kBass = 1;
inline constexpr int kTonality = 2;
inline constexpr int kTonalitySize = 4;
inline constexpr int kExtension = 6;
inline constexpr int kExtensionSize = 6;
inline constexpr int kAugmentation = 12;
inline constexpr int kAugmentationSize = 10;
inline constexpr int kGrid = 22;
inline constexpr int kPosition = 23;
inline constexpr int kStrings = 24;
inline constexpr int kStringSlots = 16;
static_assert(kStrings + 2 * kStringSlots == kSize);

inline constexpr uint8_t kSharp = 0x40;
inline constexpr uint8_t kFlat = 0x80;
inline constexpr uint8_t kLetterMask = 63;
inline constexpr uint8_t kPrimary = 0x80;
inline constexpr uint16_t kDotMarker = 0x10;
inline constexpr uint16_t kMuteMarker = 0x20;
inline constexpr uint16_t kBarreStart = 0x80;
inline constexpr uint8_t kDefaultGrid = 0x65;

// Display flags of a chord symbol.
inline constexpr int kShowLabel = 1;
inline constexpr int kShowDiagram = 2;
inline constexpr int kShortMinor = 0x10;

class ConstChordView {
 public:
  explicit ConstChordView(const uint8_t* bytes) : m_bytes(bytes) {}
  const uint8_t* Bytes() const { return m_bytes; }
  uint8_t Root() const { return m_bytes[kRoot]; }
  uint8_t Bass() const { return m_bytes[kBass]; }
  std::string_view Tonality() const { return Text(kTonality, kTonalitySize); }
  std::string_view Extension() const { return Text(kExtension, kExtensionSize); }
  std::string_view Augmentation() const { return Text(kAugmentation, kAugmentationSize); }
  uint8_t Grid() const { return m_bytes[kGrid]; }
  int StringCount() const { return m_bytes[kGrid] >> 4; }
  int FretLines() const { return m_bytes[kGrid] & 15; }
  uint8_t PositionByte() const { return m_bytes[kPosition]; }
  int Position() const { return m_bytes[kPosition] & 15; }
  bool IsPrimary() const { return (m_bytes[kPosition] & kPrimary) != 0; }
  uint16_t StringEntry(int i) const;

 private:
  // The text up to its NUL, never past the field.
  std::string_view Text(int at, int size) const;
  const uint8_t* m_bytes;
};

class ChordView : public ConstChordView {
 public:
  explicit ChordView(uint8_t* bytes) : ConstChordView(bytes), m_bytes(bytes) {}
  uint8_t* Bytes() const { return m_bytes; }
  void SetRoot(uint8_t code) const { m_bytes[kRoot] = code; }
  void SetBass(uint8_t code) const { m_bytes[kBass] = code; }
  void SetGrid(uint8_t grid) const { m_bytes[kGrid] = grid; }
  void SetPositionByte(uint8_t position) const { m_bytes[kPosition] = position; }
  void SetPrimary(bool primary) const;
  void SetStringEntry(int i, uint16_t entry) const;
  /// Texts longer than the field are cut; true when the stored text changed.
  bool SetTonality(std::string_view text) const { return SetText(kTonality, kTonalitySize, text); }
  bool SetExtension(std::string_view text) const { return SetText(kExtension, kExtensionSize, text); }
  bool SetAugmentation(std::string_view text) const { return SetText(kAugmentation, kAugmentationSize, text); }

 private:
  bool SetText(int at, int size, std::string_view text) const;
  uint8_t* m_bytes;
};

/// Terminates the three texts inside their fields (the bytes after the
/// first NUL are cleared). Done on every chord read from outside.
void Sanitize(uint8_t* chord);

/// -1, 0 or 1: root (naturals, then sharps, then flats), tonality (case
/// folded), extension (case kept), augmentation (case folded), bass.
int CompareChordLabels(const uint8_t* a, const uint8_t* b);
/// -1, 0 or 1: position, strings, fret lines, then the used string entries.
int CompareChordDiagrams(const uint8_t* a, const uint8_t* b);
/// Label, then the primary entry first, then the diagram.
int CompareChordsForSort(const uint8_t* a, const uint8_t* b);
/// 0 when label and diagram are both equal.
int CompareChords(const uint8_t* a, const uint8_t* b);

/// Appends the letter (a blank for index 0 or one outside 1..7), then "#"
/// and "b" for the accidental bits.
void AppendNoteName(std::string& out, uint8_t code);
/// The tonality as shown with the display flags: "ma"/"maj" as "maj",
/// "m"/"mi"/"min" as "m" (short form) or "min"; anything else unchanged.
std::string GetTonalityText(std::string_view stored, int displayFlags);
/// Root, tonality, extension, augmentation and "/bass".
std::string ComposeLabel(const uint8_t* chord, int displayFlags);
/// Stores the label, the tonality in its short form; true when anything
/// changed.
bool SetLabel(uint8_t* chord, uint8_t root, uint8_t bass, std::string_view tonality, std::string_view extension,
              std::string_view augmentation);

// Diagram edits; s a string index, r a row.
void ClearDiagram(uint8_t* chord);
void SetDefaultDiagram(uint8_t* chord);
void SetStringMarker(uint8_t* chord, int s, int r, uint16_t marker);
void ClearString(uint8_t* chord, int s);
void StartBarre(uint8_t* chord, int s, int r);
void SetBarreEnd(uint8_t* chord, int start, int end);
void RemoveOpenBarres(uint8_t* chord);

}  // namespace guitar_chord
