// The note lists of one MIDI-to-score conversion: the raw notes of a track,
// the notes sorted by start, and one list per voice. Records are notes,
// rests and bar markers; times are ticks of the song (a whole note is
// W = MidiConvSettings::nWholeTicks).
//
// Reads: the conversion settings passed in (whole-note ticks, grids, tuplet
// and beat options, the bar's time signature). Writes: the records' times,
// values, beams and stem marks.
#pragma once

#include <cstdint>
#include <list>

class CMidiEvent;

/// Record kinds (bits of QuantNote::dwKind).
inline constexpr uint32_t kQuantBarMarker = 0x1;
inline constexpr uint32_t kQuantNote = 0x2;
inline constexpr uint32_t kQuantRest = 0x4;

/// Bits of QuantNote::dwStemBeam.
inline constexpr uint32_t kStemFlagged = 0x1;
inline constexpr uint32_t kStemBeamed = 0x2;
inline constexpr uint32_t kStemDown = 0x4;
inline constexpr uint32_t kStemUp = 0x8;
/// QuantNote::dwTie: tied to the next piece.
inline constexpr uint32_t kTieToNext = 0x40;

/// Velocity and channel of records made without a source note.
inline constexpr uint8_t kMadeVelocity = 85;
inline constexpr uint8_t kMadeChannel = 16;

/// The settings of a conversion that the list operations read.
struct MidiConvSettings {
  int32_t nWholeTicks = 384;   // ticks of a whole note
  int32_t nOnGridTicks = 24;   // NoteOn grid, ticks (at least 1)
  int32_t nOffGridTicks = 24;  // NoteOff grid, ticks (at least 1)
  int nQuantMode = 1;          // 1 NoteOn / NoteOff, 2 NoteOn / NoteDuration
  int nDensity = 2;            // 0 shorten, 1 lengthen, 2 justify
  bool bTuplets = false;
  bool bDivideByBeats = true;
  // Time signature of the bar being worked on; denominator as a value.
  int byNumerator = 4;
  int byDenominator = 4;
  int32_t nBarStart = 0;
  int32_t nBarEnd = 384;
};

/// One record of a note list: a note, a rest or a bar marker.
struct QuantNote {
  int32_t nVoice = -1;      // 0..3, -1 until assigned
  int32_t nBar = 0;         // bar of a marker; bar a split piece starts in
  int32_t nLength = 0;      // end - start, kept by UpdateLength
  uint32_t dwKind = kQuantNote;
  uint8_t byKey = 0;        // MIDI key
  uint8_t byVelocity = kMadeVelocity;
  int32_t nBeamsLeft = 0;   // beams joining it to the previous chord
  int32_t nBeamsRight = 0;  // beams joining it to the next chord
  int32_t nStart = 0;       // ticks
  int32_t nEnd = 0;         // ticks
  int32_t nValue = 0;       // 2 whole, 3 half, 4 quarter ...; <= 0 a further chord note
  int32_t nDots = 0;        // 0..2
  uint32_t dwStemBeam = 0;  // kStem* bits
  int32_t nTuplet = 0;      // non-zero: part of a triplet
  uint32_t dwTie = 0;       // kTieToNext
  uint8_t byChannel = kMadeChannel;
  const CMidiEvent* pEvent = nullptr;  // the note event it was made from

  bool IsNote() const { return (dwKind & kQuantNote) != 0; }
  bool IsRest() const { return (dwKind & kQuantRest) != 0; }
  bool IsMarker() const { return (dwKind & kQuantBarMarker) != 0; }
  int32_t GetStart() const { return nStart; }
  int32_t GetEnd() const { return nEnd; }
  int GetKey() const { return IsNote() ? byKey : 0; }
  int32_t GetLength() const { return nEnd - nStart; }
  int32_t UpdateLength() { return nLength = IsMarker() ? 0 : nStart < nEnd ? nEnd - nStart : 0; }

  static QuantNote Note(int32_t start, int32_t end, int key, int velocity = kMadeVelocity, int channel = kMadeChannel);
  static QuantNote Rest(int32_t start, int32_t end);
  static QuantNote Marker(int32_t start, int32_t end, int bar);
};

class CQuantNoteList {
 public:
  using Records = std::list<QuantNote>;
  using Iterator = Records::iterator;

  explicit CQuantNoteList(int voice = 0) : nVoice(voice) {}

  /// The record becomes the tail and the current record.
  QuantNote& Append(const QuantNote& record);
  /// The record goes before the current one and becomes current; appended
  /// on an empty or ended list.
  QuantNote& InsertBefore(const QuantNote& record);
  bool HasNext() const;
  bool IsAtEnd() const { return m_current == m_records.end(); }
  /// Current = head; false on an empty list.
  bool First();
  /// Moves on; a current zero-length note is removed instead. Whether a
  /// current record remains.
  bool Next();
  /// Removes the current record; its successor becomes current.
  void RemoveCurrent();
  /// Removes every record; how many there were.
  int FreeAll();

  QuantNote* GetCurrent() { return IsAtEnd() ? nullptr : &*m_current; }
  Iterator CurrentIt() const { return m_current; }
  void SetCurrent(Iterator it) { m_current = it; }
  Records& Items() { return m_records; }
  const Records& Items() const { return m_records; }
  bool Empty() const { return m_records.empty(); }

  /// Quantises the starts and ends of every note to the grids.
  void Quantize(const MidiConvSettings& settings);
  /// Cuts overlapping notes so that every chord starts and ends together
  /// (single-voice output). The pieces are not tied.
  void SplitOverlaps();
  /// Beam marks of the notes of one bar, from the current record up to the
  /// next bar marker.
  void SetBeams(const MidiConvSettings& settings);
  /// From the current record (a bar's marker) to the next bar marker: a
  /// record that does not start at barStart loses its right beams when the
  /// record after it has no left beams, so no beam is left open towards a
  /// note that does not take it.
  void CloseOpenBeams(int32_t barStart);

  int32_t nLastStart = 0;
  int32_t nLastEnd = 0;
  int32_t nLastEndRead = 0;
  int nMaxKey = 0;
  int nMinKey = 255;
  int nVoice = 0;

 private:
  Records m_records;
  Iterator m_current = m_records.end();
};

/// g x round(x / g) in integers, g at least 1.
int32_t RoundToGrid(int32_t x, int32_t g);
