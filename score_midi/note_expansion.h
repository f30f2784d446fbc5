// Note expansion for the score-to-MIDI conversion: what one chord of a
// solved measure sounds like. Each function takes plain values read from the
// score (a note's staff position and accidental, the chord's articulation,
// ornament, fermata and tremolo bytes, dynamics and pedal marks) and gives
// the notes, controller values and tempo marks the converter sends to the
// mirror. Nothing here touches the store or the mirror.
//
// Units: score times and durations are in 1/210 tick (a quarter note is
// 20160 units; the mirror plays 96 ticks a quarter). Everything given back
// is in score units too; ScoreUnitsToTicks makes mirror ticks of them.
// Velocities and controller levels are 0..127; keys are MIDI keys 0..127.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace note_expansion {

constexpr int32_t kUnitsPerTick = 210;
constexpr int32_t kQuarterUnits = 96 * kUnitsPerTick;

/// A score time in mirror ticks, rounded to the nearest tick.
constexpr int32_t ScoreUnitsToTicks(int32_t units)
{
  return (units + kUnitsPerTick / 2) / kUnitsPerTick;
}


/// Accidental codes of a note record (byte 12) and of an ornament.
constexpr uint8_t kAccidentalNone = 0x00;
constexpr uint8_t kAccidentalSharp = 0x80;
constexpr uint8_t kAccidentalDoubleSharp = 0xC0;
constexpr uint8_t kAccidentalFlat = 0x20;
constexpr uint8_t kAccidentalDoubleFlat = 0x30;
constexpr uint8_t kAccidentalNatural = 0x08;

constexpr int kPercussionClef = 10;
/// The velocity of notes after a "dyns" of code 11 or 12 (the level of 12).
constexpr int kFixedVelocity = 110;
/// The staff positions of a percussion staff that name drum lines.
constexpr int kFirstDrumPosition = 120;
constexpr int kDrumPositionCount = 25;

/// The accidentals in force in one measure of one staff, by MIDI key before
/// the key signature: 0 none, +-1, +-2, or kNatural. The converter clears
/// it at every measure start.
struct RunningAccidentals {
  static constexpr int8_t kNatural = 15;
  std::array<int8_t, 128> byKey{};
  void Clear() { byKey.fill(0); }
};

/// The MIDI key of a note at a staff position (note byte 9; 128 is the
/// staff's bottom line under a treble clef's E) with its accidental code,
/// under clef 1..9 and a key signature of -7..7 (negative: flats). The
/// accidental is remembered in running for the rest of the measure.
///
/// Clef 10 (percussion) gives the key of the drum line at the position
/// (positions 120..144 index drumSet), 0 for any other position.
int GetNoteKey(int position, uint8_t accidental, int clef, int keySignature, RunningAccidentals& running,
               std::span<const uint8_t> drumSet = {});

/// Repetitions of a trill on a note of that many ticks: 12 for a whole
/// note, 8 for a half, 4 for a quarter down to a sixteenth, 2 for shorter
/// notes down to 1/128, else 1.
int GetDurationClass(int32_t durationTicks);


/// The kind-data bytes of a chord record ("stem") that decide its sound.
struct ChordMarks {
  /// Byte 5: bit 7 a staccato dot (bit 6: below), bit 5 a dash (bit 4:
  /// below), bits 0..3 accents.
  uint8_t articulation = 0;
  /// Bytes 6, 7, 8: an ornament when bits 0xC0 are set; bits 1..3 choose
  /// its accidental (sharp, flat, natural).
  std::array<uint8_t, 3> ornaments{};
  /// Byte 9 bits 0..1: a fermata.
  uint8_t fermata = 0;
  /// Byte 10 bits 0..2: tremolo strokes.
  uint8_t tremolo = 0;
};

enum class OrnamentKind {
  None,
  Trill,         ///< alternates with its neighbour, GetDurationClass times
  LowerMordent,  ///< chord byte 6: main, lower, main
  UpperMordent,  ///< chord byte 7: main, upper, main
  Turn,          ///< chord byte 8: main, lower, main, upper, main
  Tremolo,       ///< repeated on units of 24 >> (strokes - 1) ticks
};

struct Ornament {
  OrnamentKind kind = OrnamentKind::None;
  uint8_t accidental = kAccidentalNone;  ///< of the auxiliary notes
  int tremoloStrokes = 0;                ///< 1..5 for a tremolo
};

/// The ornament the chord's own bytes give (the first of bytes 6, 7, 8,
/// else a tremolo from byte 10); None when it has none.
Ornament ChordOrnament(const ChordMarks& marks);

/// What the converter knows about the chord beside its bytes.
struct ChordContext {
  int32_t time = 0;      ///< from the measure's start, units
  int32_t duration = 0;  ///< units
  int32_t measureEnd = INT32_MAX;  ///< the measure's end time, units
  int clef = 1;
  int keySignature = 0;
  RunningAccidentals* running = nullptr;  ///< the staff's, for this measure
  std::span<const uint8_t> drumSet;       ///< 25 drum keys for clef 10
  bool noArticulationTiming = false;  ///< work-table slot flag 0x20000
  bool fixedVelocity = false;         ///< work-table slot flag 0x400000
  /// Under a trill line the converter decides the ornament: the notes sound
  /// as a trill when trillLineSounds, else only their keys are kept.
  bool underTrillLine = false;
  bool trillLineSounds = false;
  uint8_t trillLineAccidental = kAccidentalNone;  ///< of the trill line's auxiliary note
  bool trillsUp = false;  ///< conversion option 4: trills start on the upper note
};

/// One note head of the chord, from its note record ("not~").
struct NoteHead {
  int position = 0;               ///< byte 9
  uint8_t accidental = 0;         ///< byte 12
  uint8_t velocity = 0;           ///< byte 15, the note's own
  bool tieToNext = false;         ///< byte 11 bit 7
  bool tieFromPrevious = false;   ///< byte 11 bit 3
  bool audition = false;          ///< byte 17 bit 0, read once
  /// A note on the staff above or below takes the clef and key signature
  /// in force there; unset: the chord's.
  std::optional<int> clef;
  std::optional<int> keySignature;
  /// A percussion note's key from the staff's drum settings (byte 8); 0:
  /// the key comes from the position.
  uint8_t percussionKey = 0;
};

/// One note to send to the mirror (MirrorChordNote).
struct ExpandedNote {
  int head = 0;  ///< index of the note head it sounds
  int key = 0;
  int32_t time = 0;      ///< from the measure's start, units
  int32_t duration = 0;  ///< units
  int velocity = 0;      ///< 110 with fixed velocity, else the note's own
  bool tieStart = false;  ///< its note-off continues into the next note
  bool tieEnd = false;    ///< its note-on continues the previous note
  bool boost = false;     ///< an accent
  bool fixedVelocity = false;
  bool legato = false;    ///< a dash: the note is lengthened by the mirror
  bool audition = false;
};

/// A relative tempo factor for the mirror (MirrorSetTempo with object
/// offset -1): 2 halves the pace from time on, 1 restores it.
struct TempoMark {
  int32_t time = 0;
  int factor = 1;
};

/// The keys a held trill line collects from the first head of a chord.
struct TrillLineKeys {
  int mainKey = 0;
  int auxKey = 0;
};

/// The trill a trill line holds over tied notes: the keys it alternates,
/// for the voice of the staff track that sounds it.
struct HeldTrill {
  int track = -1;
  int voice = -1;
  int32_t end = 0;  ///< the tick its last note ends, from the song's start
  TrillLineKeys keys;
};

struct ChordExpansion {
  std::vector<TempoMark> tempo;     ///< a fermata's two marks
  std::vector<ExpandedNote> notes;  ///< in head order, pieces in time order
  std::optional<TrillLineKeys> trillLine;
  bool tieOut = false;  ///< a head tied on ends exactly at the measure end
};

/// The notes of a chord: its articulation timing (a staccato shortens, a
/// dash makes legato), its fermata, and its ornament on the first head
/// only. Needs ctx.running.
ChordExpansion ExpandChord(const ChordMarks& marks, std::span<const NoteHead> heads, const ChordContext& ctx);


/// The volume level of a "dyns" value 3..14; none for any other value.
std::optional<int> DynamicsLevel(int value);
/// The two levels of a "dyns" value 1 (50 then 105) or 2 (105 then 50).
std::optional<std::array<int, 2>> TwoLevelDynamic(int value);

enum class HairpinTag { Dyna, Cres, DynEnd, CresEnd };  ///< "dyna", "cres", "dyn-", "cre^"
struct HairpinEvent {
  bool start = false;
  int level = 0;
};
/// A hairpin mark's event from its two flag bits.
HairpinEvent HairpinLevel(HairpinTag tag, unsigned flags);

enum class PedalTag { Pedl, Pedd, PedUp };  ///< "pedl", "pedd", "ped^"
struct PedalEvent {
  int32_t time = 0;
  int value = 0;  ///< 127 down, 0 up
};
/// The sustain events of a pedal mark at time; for "pedl" the value (1
/// down, 0 up), for "ped^" its index in its run and the run's count. The
/// converter sends each to all four voice channels of the staff.
std::vector<PedalEvent> PedalEvents(PedalTag tag, int32_t time, int value = 0, int index = 0, int runCount = 0);


/// A run of grace notes laid out before its main note.
struct GraceRun {
  std::vector<int32_t> times;      ///< start of each grace note
  std::vector<int32_t> durations;  ///< shortened by 2^halvings
  int halvings = 0;
  int32_t mainDelay = 0;  ///< OnBeat: the main note starts that much later and is that much shorter
};

enum class GracePlacement {
  BeforeBeat,  ///< the run ends at the main note's time
  OnBeat,      ///< the run opens the measure and takes time from its main note
};

/// Lays out grace notes of the given durations (in order) for a main note
/// at mainTime. The run is halved until twice its length fits the bound
/// (the gap to the note before it, or the main note's time limit); it then
/// takes half that length. A run that opens the measure with no main note
/// after it keeps its durations: pass OnBeat with the bound INT32_MAX and
/// leave mainDelay aside. A chord before a BeforeBeat run that ends after
/// the run's first time is shortened to end there.
GraceRun LayoutGraceRun(std::span<const int32_t> durations, int32_t mainTime, int32_t bound, GracePlacement placement);

/// One voice slot of a measure column: the chord there, if any.
struct GraceSlot {
  bool occupied = false;
  bool carriesRun = false;  ///< work-table slot flag 0x200: the slot of the grace run
  int32_t duration = 0;
  int32_t end = 0;  ///< the chord's end time
};

/// A column of a measure's work table: chords that start together.
struct GraceColumn {
  int32_t time = 0;
  int32_t timeLimit = 0;  ///< a main column's room for graces taken on the beat
  /// In: non-zero for a grace column. Out: a grace column's place in its
  /// run counted from the run's end (1 next to its main column).
  int graceOrdinal = 0;
  std::vector<GraceSlot> voiceSlots;  ///< by voice ("slots" is a Qt keyword)
};

/// The columns of one staff's measure for grace-note timing.
struct GraceTable {
  std::vector<GraceColumn> columns;
  int32_t measureEnd = 0;
  /// Leave a run that opens the measure in place (it is lent to the
  /// measure before).
  bool keepLeadingGraces = false;
  int leadingRun = 0;  ///< out: grace columns opening the measure that the previous measure may borrow
  int borrowed = 0;    ///< columns at the end taken from the next measure
};

constexpr int kMaxGraceColumns = 64;

/// Grace notes before the beat (conversion option 2): each run of grace
/// columns is numbered, its chords moved to one voice slot, and laid out
/// with LayoutGraceRun: inside the measure it ends on its main column
/// (the chord before it is cut where the run starts); opening the measure
/// it takes its time from the main column, unless keepLeadingGraces; a run
/// borrowed from the next measure ends at the measure end. With next, the
/// next measure's leading run is first appended to this table (borrowed).
/// false when there is nothing to lay out.
bool LayoutGraceNotes(GraceTable& table, const GraceTable* next = nullptr);

/// One chord of a voice for swing: duration class (5 eighth, 6 sixteenth),
/// dots, beat number, whether the work table keeps it out of swing (slot
/// byte 15), and its column.
struct SwingChord {
  int column = 0;
  int32_t duration = 0;
  int durationClass = 0;
  int dots = 0;
  int beat = 0;
  bool blocked = false;
};

/// Swing: a pair of equal eighths on one beat is played long-short (3:1 of
/// the pair's length). Changes the chords' durations and delays the
/// columns of the pairs' second chords; columnTimes is indexed by column.
/// Voices that disagree on a column leave it straight.
void ApplySwing(std::span<std::vector<SwingChord>> voices, std::span<int32_t> columnTimes);

}  // namespace note_expansion
