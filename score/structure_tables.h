// The score's structure tables, as byte images inside the score blocks:
// LevelDescriptor (24 bytes), StaffList (392) with its StaffListEntry (12),
// StaffTypeTable (50) and InstrumentTable (13320) with InstrumentEntry (52).
//
// Each class is a view over bytes owned elsewhere (a score, part, page or
// system block, or a dialog's copy); it never owns them. Counts read from
// stored data are clipped to the table's capacity before use, so a corrupt
// count or index never reaches past a table. All values are little-endian.
#pragma once

#include <cstdint>
#include <string>

#include "score/rect16.h"

inline constexpr int kMaxStaffListEntries = 32;
inline constexpr int kMaxStaffTypes = 8;
inline constexpr int kMaxInstruments = 256;

/// Page geometry, 12 signed 16-bit words; word 0 = 0 means unset.
class LevelDescriptor {
 public:
  static constexpr int kSize = 24;
  static constexpr int kWords = 12;
  // Word numbers.
  static constexpr int kSetWord = 0;
  static constexpr int kPaperSize = 1;  // 0 = no page geometry, 4 = the image's own size
  static constexpr int kFormat = 2;
  static constexpr int kUnit = 3;
  static constexpr int kResolution = 4;  // dots per inch
  static constexpr int kStaffSize = 5;
  static constexpr int kWidth = 6;  // pixels
  static constexpr int kHeight = 7;
  static constexpr int kTopMargin = 8;
  static constexpr int kBottomMargin = 9;
  static constexpr int kLeftMargin = 10;
  static constexpr int kRightMargin = 11;

  explicit LevelDescriptor(uint8_t* bytes) : m_p(bytes) {}
  explicit operator bool() const { return m_p != nullptr; }
  uint8_t* Bytes() const { return m_p; }

  int16_t Word(int i) const;
  void SetWord(int i, int16_t value);
  bool IsSet() const { return Word(kSetWord) != 0; }
  void SetAll(const int16_t (&words)[kWords]);
  void CopyFrom(const uint8_t* other);

 private:
  uint8_t* m_p;
};

/// Built-in page geometry: letter paper at 300 dpi.
inline constexpr int16_t kDefaultPageDescriptor[LevelDescriptor::kWords] = {1,    1,    1,   3, 300, 3,
                                                                            2550, 3300, 210, 0, 150, 150};

/// A new page's descriptor: the geometry of the installed settings service
/// (ScoreSettingsService::NewPage) with margins of 100.
void InitPageDescriptor(uint8_t* descriptor);
void GetPrintableRect(const uint8_t* descriptor, RECT* out);
void GetPageRect(const uint8_t* descriptor, RECT* out);

class StaffTypeTable;

/// One staff of a StaffList.
class StaffListEntry {
 public:
  static constexpr int kSize = 12;
  static constexpr int kFlags = 0;
  static constexpr int kPartNumber = 1;  // logical part (track); staves of one number form a staff line
  static constexpr int kStaffNumber = 2;
  static constexpr int kStaffType = 3;  // index into the StaffTypeTable
  static constexpr int kVoices = 4;     // 4 instrument indexes, voices 1 to 4
  static constexpr int kDistance = 8;   // pixels from this bottom line to the next top line
  static constexpr int kJoins = 10;
  // Join bits: the barline is broken above / below this staff.
  static constexpr uint16_t kJoinsAbove = 0x0222;
  static constexpr uint16_t kJoinsBelow = 0x0444;
  static constexpr uint16_t kJoinsKeptOnInit = 0xF888;

  explicit StaffListEntry(uint8_t* bytes) : m_p(bytes) {}
  uint8_t* Bytes() const { return m_p; }

  uint8_t Flags() const { return m_p[kFlags]; }
  uint8_t PartNumber() const { return m_p[kPartNumber]; }
  uint8_t StaffNumber() const { return m_p[kStaffNumber]; }
  uint8_t StaffType() const { return m_p[kStaffType]; }
  uint8_t VoiceInstrument(int voice) const { return m_p[kVoices + (voice & 3)]; }
  int16_t Distance() const;
  uint16_t Joins() const;

  void SetFlags(uint8_t v) { m_p[kFlags] = v; }
  void SetPartNumber(uint8_t v) { m_p[kPartNumber] = v; }
  void SetStaffNumber(uint8_t v) { m_p[kStaffNumber] = v; }
  void SetStaffType(uint8_t v) { m_p[kStaffType] = v; }
  void SetVoiceInstrument(int voice, uint8_t v) { m_p[kVoices + (voice & 3)] = v; }
  void SetDistance(int16_t v);
  void SetJoins(uint16_t v);

 private:
  uint8_t* m_p;
};

/// The staves of a system (or a part's default), top staff first.
class StaffList {
 public:
  static constexpr int kSize = 392;
  static constexpr int kSetWord = 0;  // 0 = unset: the part's default list applies
  static constexpr int kLeftIndent = 2;
  static constexpr int kRightIndent = 4;
  static constexpr int kCount = 6;
  static constexpr int kEntries = 8;
  static_assert(kEntries + kMaxStaffListEntries * StaffListEntry::kSize == kSize);

  explicit StaffList(uint8_t* bytes) : m_p(bytes) {}
  explicit operator bool() const { return m_p != nullptr; }
  uint8_t* Bytes() const { return m_p; }

  uint16_t SetWord() const;
  bool IsSet() const { return SetWord() != 0; }
  void SetSetWord(uint16_t v);
  uint16_t LeftIndent() const;
  uint16_t RightIndent() const;
  void SetLeftIndent(uint16_t v);
  /// The number of entries, clipped to 32.
  int Count() const;
  uint16_t StoredCount() const;
  void SetCount(int count);
  StaffListEntry Entry(int i) const
  {
    return StaffListEntry(m_p + kEntries + (i & 31) * StaffListEntry::kSize);
  }

  int InitEntry(int i, int staffNumber);
  int Append(int staffNumber, bool keepDistance);
  int InsertEntry(int pos, int staffNumber);
  int InsertCopy(int pos, int srcIndex, StaffList srcList);
  int RemoveEntry(int pos);
  int TotalHeight(const StaffTypeTable* staffTypes, bool dropLast) const;
  void ShiftPartNumbers(int n, bool inserting);
  void IncPartNumbersAbove(int n);

 private:
  uint8_t* m_p;
};

/// Line count and height of each kind of staff; at most 8 entries.
class StaffTypeTable {
 public:
  static constexpr int kSize = 50;
  static constexpr int kEntries = 2;
  static constexpr int kEntrySize = 6;
  static_assert(kEntries + kMaxStaffTypes * kEntrySize == kSize);

  explicit StaffTypeTable(uint8_t* bytes) : m_p(bytes) {}
  explicit operator bool() const { return m_p != nullptr; }
  uint8_t* Bytes() const { return m_p; }

  /// The number of entries, clipped to 8.
  int Count() const;
  void SetCount(int count);
  int Lines(int i) const;
  /// Height in pixels from top line to bottom line; 0 for an index that is
  /// not an entry (a corrupt staff-type byte).
  int Height(int i) const;
  int Third(int i) const;
  void SetEntry(int i, int lines, int height, int third);

  int InitEntry(int i);
  int Append();
  int Find(int lines, int height, int third) const;
  int FindOrAdd(int lines, int height, int third);

 private:
  uint8_t* m_p;
};

int FindNearestStaffType(const StaffTypeTable& table, int height, int lines);

/// Names, MIDI program, transposition and colour of up to 256 instruments.
class InstrumentTable {
 public:
  static constexpr int kSize = 13320;
  static constexpr int kHead = 8;
  static constexpr int kEntrySize = 52;
  static_assert(kHead + kMaxInstruments * kEntrySize == kSize);
  // Entry fields.
  static constexpr int kNumber = 0;
  static constexpr int kName = 2;  // char[26]
  static constexpr int kNameSize = 26;
  static constexpr int kShortName = 28;  // char[12]
  static constexpr int kShortNameSize = 12;
  static constexpr int kProgram = 40;    // General MIDI program, 0-based
  static constexpr int kTranspose = 42;  // semitones
  static constexpr int kColour = 44;     // red in the low byte
  static constexpr int kFlag = 48;

  explicit InstrumentTable(uint8_t* bytes) : m_p(bytes) {}
  explicit operator bool() const { return m_p != nullptr; }
  uint8_t* Bytes() const { return m_p; }

  /// The number of entries, clipped to 256.
  int Count() const;
  void SetCount(int count);
  uint8_t* Entry(int i) const { return m_p + kHead + (i & 255) * kEntrySize; }
  std::string Name(int i) const;
  std::string ShortName(int i) const;
  int Program(int i) const;
  int Transpose(int i) const;
  /// The entry's colour (0x00BBGGRR).
  uint32_t Colour(int i) const;

  int Append();
  int AddEntry(int i);

 private:
  uint8_t* m_p;
};

/// Reads a NUL-terminated text of a fixed field (no NUL needed at the end).
std::string ReadFixedText(const uint8_t* field, int size);
/// Writes text cut to size - 1 characters and NUL-fills the rest of the field.
void WriteFixedText(uint8_t* field, int size, std::string_view text);

// Built-in defaults from the resources. A resource shorter than its table
// fills the first bytes; the rest is left as it was.
int LoadDefaultInstrumentTable(uint8_t* table);
int LoadDefaultInstrumentTableChecked(uint8_t* table);
int LoadDefaultStaffTypeTable(uint8_t* table, int n, int mode);
int LoadDefaultStaffList(uint8_t* list, int n, int mode);

/// Staff spacing (the engine context's spacing commands call these): every
/// entry of list gets plainType when it is a plain five-line type (third
/// value 0), else the type of its line count at the new height; distances
/// become distance, the last one lastDistance.
void ApplyStaffTypeSpacing(StaffTypeTable& types, StaffList list, int plainType, int height, int distance,
                           int lastDistance);

std::string FormatProgramName(int program, int bank);
std::string FormatDrumNoteName(int note, int kit);
