// Chords on stems of one stave: stroke candidates of a measure, the note
// heads along each stroke (filled or hollow, both sides of the stem), the
// stem direction, beams and flags at the stem's free end, augmentation dots
// and the accidentals left of the heads.
//
// Works on a StaffBand of the stave; page coordinates throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/staff_band.h"

// Duration codes of the chord, rest and stemless-head recognisers.
enum NoteValueCode : int {
  kValueWhole = 2,
  kValueHalf = 3,
  kValueQuarter = 4,
  kValueEighth = 5,
  kValueSixteenth = 6,
};

// Accidental codes of the score's note records.
enum NoteAccidental : uint8_t {
  kAccNone = 0,
  kAccSharp = 0x80,
  kAccDoubleSharp = 0xC0,
  kAccFlat = 0x20,
  kAccDoubleFlat = 0x30,
  kAccNatural = 0x08,
};

constexpr size_t kMaxHeadsOnStem = 15;

// A beam's usual thickness and the distance from one beam of a stack to
// the next, in spaces.
constexpr double kBeamThickness = 0.48;
constexpr double kBeamSpacing = 0.75;

struct RecognizedHead {
  int step = 0;
  bool right = false;  // right of the stem
  uint8_t accidental = kAccNone;
  Rect16 box{};
};

struct RecognizedChord {
  Rect16 stem{};
  bool up = true;  // heads at the bottom, the stem rising
  int value = kValueQuarter;
  int dots = 0;
  std::vector<RecognizedHead> heads;  // bottom to top
  Rect16 box{};                       // stem and heads
  std::vector<Rect16> accidentals;    // boxes of the heads' accidentals
  uint8_t articulation = 0;           // the stem record's articulation byte (staccato, dash)
  uint8_t fermata = 0;                // the stem record's fermata byte
  int flags = 0;                      // slanted strokes at the stem's free end (filled heads)
  int voice = -1;                     // its voice slot where the measure's voices were counted out, else -1
  int onset = -1;                     // its time in the measure (192 a quarter) where they were, else -1
};

// A vertical stroke of a measure: a stem, a barline remnant or part of a sign.
struct StrokeCandidate {
  int left = 0, right = 0;  // columns [left, right)
  int top = 0, bottom = 0;  // rows [top, bottom)
};

// Thresholds of chord recognition, in staff spaces unless named otherwise.
struct ChordParams {
  double minStroke = 2.2;        // shortest stem
  double maxStrokeWidth = 0.34;  // widest stem
  double maxStemGap = 0.3;       // white rows across a stem that still leave it one
                                 // stroke (at least two rows)
  double headWidth = 1.3;        // a filled head
  double hollowWidth = 1.38;     // a half-note head
  double filledCore = 0.72;      // ink of a filled head's core
  double stemBeyondHead = 1.8;   // stem length past the farthest head
  double headAtEnd = 0.85;       // end head centre to the stroke end
  double strokePastHead = 2.0;   // farthest a stroke runs on past its end head's centre (into a
                                 // tie, a slur or a sign beyond the head) and is cut back to it
  double cutStemLength = 2.5;    // shortest stem from that head to the stroke's free end (the
                                 // strokes of sharps and naturals are shorter)
  double missedHeadFill = 0.8;   // ink of a head's box past the end head that makes it a head
                                 // the reading missed, not a crossing curve or a letter
  double wholeWidth = 1.95;      // a whole-note head
  double minHalfStem = 3.1;      // shortest stroke of a half note (two voices shorten stems)
  double minSideHalfStem = 2.5;  // shortest, with one head on the stem's own side (left of a
                                 // rising stem, right of a falling one): an accidental's
                                 // ring is in its middle or on the other side
  bool beamsAreNoHeads = true;   // a beam crossing the stem's end fills no head's place
  double beamThickness = kBeamThickness;  // one beam of the page (spread ink thickens it)
  double beamSpacing = kBeamSpacing;      // from one beam of a stack to the next
};

// Stroke candidates of columns [x0, x1) of the band (whole band height),
// left to right. Columns in skip ranges (barlines) are left out. The parts
// a tilted page splits a thin stem into are one stroke, a part too short
// to be a stroke of its own too.
std::vector<StrokeCandidate> CollectStrokeCandidates(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                     const std::vector<std::pair<int, int>>& skip,
                                                     const ChordParams& p = {});

// The ink of a filled head's core at the step on one side of the stroke
// (0..1), and whether a hollow head stands there.
double FilledHeadScore(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right,
                       int step, const ChordParams& p = {});
bool IsHollowHeadAt(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool right, int step,
                    const ChordParams& p = {});
// Whether the ledger lines a head at the step needs are there.
bool HasLedgerLines(const StaffBand& band, const StaveGeometry& geo, int left, int right, int step);

// Beams or flags at the stem's free end: 0 when none. A flag on a short
// stem, fallen away from the stem where flags are looked for, is found
// from its root beside the stem. A stroke cut short inside its beams
// counts those at the end of the ink it runs on into. A stack of beams run
// together counts by its height past one beam of beamThickness spaces, a
// beam more each beamSpacing.
int CountBeamsAtStemEnd(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up,
                        double beamThickness = kBeamThickness, double beamSpacing = kBeamSpacing);
// The stroke followed on at its free end through the ink of its columns and
// the one beside each (at most four spaces): a stem read short ends inside
// its beams.
StrokeCandidate StemThroughItsInk(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                                  bool up);
// An augmentation dot right of x at the step's space: the dot's box, or an
// empty box.
// The dot of a head on a line stands in the space above it, or with below
// in the space below (a lower voice's dots). With pastFlag (a rising stem
// that may carry a flag) the flag's tip hanging into the dot's rows beside
// the stem is stepped over.
Rect16 FindDot(const StaffBand& band, const StaveGeometry& geo, int x, int step, bool below = false,
               bool pastFlag = false);
// Whether a dot is one of a repeat sign's: in a space beside the middle line,
// its twin in the other, a barline with a thick line beside it.
bool IsRepeatDot(const StaffBand& band, const StaveGeometry& geo, const Rect16& dot);
// The augmentation dots (0 to 3) after x beside the head at step, each
// following the one before within a space.
int CountDots(const StaffBand& band, const StaveGeometry& geo, int x, int step, bool below = false,
              bool pastFlag = false);
// The accidental left of a head whose left edge is x: its code and box.
uint8_t FindAccidental(const StaffBand& band, const StaveGeometry& geo, int x, int step, Rect16& box);
// The accidental of one head of a chord (left edge headLeft), whose signs
// may stand in up to three columns left of x: the sign whose middle (a
// flat's bowl) lies on the head's row, with no stem between it and the head.
uint8_t FindChordHeadAccidental(const StaffBand& band, const StaveGeometry& geo, int x, int headLeft, int step,
                                Rect16& box);
// The accidentals of the chord's heads (left of min(head, stemLeft); in a
// chord of several heads left of them all, in up to three columns) into
// the heads and the chord's boxes; a sign beside two heads goes to one.
void ReadChordAccidentals(const StaffBand& band, const StaveGeometry& geo, RecognizedChord& chord, int stemLeft);

// Takes back the accidentals whose ink runs into the stem of a chord left of
// them (through a flag or the stem itself): a flag's tip beside the next
// chord's head reads as a natural.
void DropAccidentalsJoiningStems(const StaffBand& band, const StaveGeometry& geo, std::vector<RecognizedChord>& chords);

// The chord hanging on the stroke, when there is one. A stroke that runs on
// a little past its end head into other ink (a tie, a slur, a dynamic) is
// read once more cut back to that head.
bool RecognizeChordOnStem(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s,
                          RecognizedChord& chord, const ChordParams& p = {});

// One voice's part of a stroke that carries the chords of two voices.
struct StrokePart {
  StrokeCandidate stroke;
  bool up = true;
  bool hollow = false;
  std::vector<RecognizedHead> heads;  // bottom to top
  int dotsAfter = 0;                  // the column's heads end here: dots follow
};

// Two voices' chords in one column: the upper voice's stem rising from its
// heads and the lower voice's falling from its heads, as one stroke whose
// heads lie more than a space inside both ends (upper = lower = the stroke)
// or as two strokes that continue each other across a white gap (upper
// above lower). Divides the heads between the voices (the upper voice's
// lowest head left of the column, the lower voice's highest right of it; a
// head on the other side only as the outer head of a second) and cuts the
// column between them, at the white gap where there is one. False when the
// column is no such pair.
bool SplitSharedStroke(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& upper,
                       const StrokeCandidate& lower, StrokePart& upperPart, StrokePart& lowerPart,
                       const ChordParams& p = {});
// The chord of a part SplitSharedStroke gave.
bool RecognizeChordOfPart(const StaffBand& band, const StaveGeometry& geo, const StrokePart& part,
                          RecognizedChord& chord, const ChordParams& p = {});

// A place where a whole-note head stands: its left column and its step.
struct WholeHeadSpot {
  int x, step;
};
// Every whole-note head of columns [x0, x1), whatever else is there: the
// middle of each run of columns that read one on a step, in order of x.
// Heads a second apart, side by side, are read too.
std::vector<WholeHeadSpot> ScanWholeHeads(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                          const ChordParams& p = {});
// Whole notes (heads without a stem, stacked into chords, with the heads a
// second off beside them) from the heads a scan found, outside the boxes
// taken by the chords: one scan serves several sets of chords.
std::vector<RecognizedChord> FindStemlessHeads(const StaffBand& band, const StaveGeometry& geo,
                                               const std::vector<WholeHeadSpot>& found,
                                               const std::vector<std::pair<int, int>>& skip,
                                               const std::vector<RecognizedChord>& chords, const ChordParams& p = {});

// Drops the half notes whose stroke runs inside the head of a whole note
// (wholes: FindStemlessHeads with no chords): such a stroke is the side of
// the whole note's ring, and the "head" beside it the ring's hole.
void DropRingSides(std::vector<RecognizedChord>& chords, const std::vector<RecognizedChord>& wholes);

// Chords of columns [x0, x1) of the stave, left to right.
std::vector<RecognizedChord> RecognizeChordsInRegion(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                                     const std::vector<std::pair<int, int>>& skip,
                                                     const ChordParams& p = {});
