// Tuplets of a measure. A printed tuplet number over or under a beam group,
// or in the gap of a bracket over unbeamed chords, makes the chords (and
// rests) it spans a tuplet: as many notes of their shortest value as they
// hold, in the time of the largest power of two below that count (3:2, 5:4,
// 6:4, 7:4). The digit itself is not read: the group's own count is the
// number, and a group whose count is a power of two is no tuplet unless
// the measure's length makes four or eight 4:3 or 8:6.
//
// Reads the band of the stave and the measure's recognised chords and rests
// (page pixels); writes "tupl"/"tup~" records through the tuplet edit of the
// score window's tool (InsertTupletInRect) on the staff open at row 0.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "recognition/notes/chord_recognition.h"
#include "recognition/notes/rests.h"

struct ScoreBuffer;

struct RecognizedTuplet {
  Rect16 number{};             // the number's ink
  size_t first = 0, last = 0;  // the chords spanned, indices into the measure's chords
  std::vector<size_t> rests;   // the rests among them, indices into the measure's rests
  int actual = 3, normal = 2;
  bool below = false;      // the number under the notes
  bool bracketed = false;  // the number stands in a bracket
  // In a measure of two voices: the voice whose chords (stems up 0, down
  // 1) and rests the tuplet holds, the other voice's between first and last
  // left out; -1 for every chord from first to last.
  int voice = -1;
};

// The written time of a value code with its dots (192 a quarter); 0 for a
// code that is no value.
int NoteTicks(int value, int dots);

// The tuplet ratio of note values ((value code, dots) each): the count of
// the shortest value they add up to and the largest power of two below it.
// False when they are no tuplet (a power of two, more than 16, or a sum that
// is no whole count of the shortest value).
bool TupletRatio(const std::vector<std::pair<int, int>>& values, int& actual, int& normal);

// The tuplets of columns [x0, x1) of the measure's ink (its reach at least
// kMeasureInkReach). chords: the measure's chords
// left to right, beamLevels their beam levels bytes (LinkBeamedChords);
// rests: the measure's rests; skip: barlines and signs. bare, when given,
// receives the groups whose ratio the count alone cannot tell, for the
// caller to keep where the measure's length asks for them: numbers with
// neither beam nor bracket over three unbeamed chords of one value (vocal
// triplets of flagged eighths), and groups of four or eight (4:3, 8:6).
// otherInk: boxes of further symbols that hold no number (the other
// voice's chords and rests when chords and rests are one voice's).
std::vector<RecognizedTuplet> FindMeasureTuplets(const LineFreeInk& ink, int x0, int x1,
                                                 const std::vector<RecognizedChord>& chords,
                                                 const std::vector<uint8_t>& beamLevels,
                                                 const std::vector<RecognizedRest>& rests,
                                                 const std::vector<std::pair<int, int>>& skip,
                                                 std::vector<RecognizedTuplet>* bare = nullptr,
                                                 const std::vector<Rect16>& otherInk = {});

// The written time of a measure's chords and rests (192 a quarter), the
// tuplets' members at their scaled time; 0 when a value is unknown.
int MeasureTicks(const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                 const std::vector<RecognizedTuplet>& tuplets);

// In a compound meter (beatTicks: its dotted beat, 192 a quarter) a group
// that counts three, six or twelve of its shortest value and fills whole
// beats as written is no tuplet: a digit over it is a fingering, and the
// tuplet is dropped; a digit in a bracket is no fingering, and its group
// stays a tuplet. Nine that make a beat in the time of six are 9:6, not
// 9:8. Four or five of the beat's thirds (eighths in 6/8) are in the time
// of three, seven or eight in the time of six; four or eight of a shorter
// value are dropped. Three sixteenths in the time of an eighth stay
// triplets.
void FitTupletsToCompoundMeter(std::vector<RecognizedTuplet>& tuplets, const std::vector<RecognizedChord>& chords,
                               const std::vector<RecognizedRest>& rests, int beatTicks);

// Tuplets whose number is not printed (printed on the first groups only):
// when the measure's chords and rests (one voice) hold more than
// meterTicks (192 a quarter), runs of beamed chords of one value outside
// the marked tuplets (a rest may open one, a flagged chord join it) are
// tuplets of a half, quarter or shorter beat, so that the measure fills its
// meter exactly; triplets and runs that keep to their beam groups first.
// In a compound meter (beatTicks: its dotted beat) the runs are four or
// five of the beat's thirds in a beat (4:3, 5:3), seven or eight in two
// (7:6, 8:6), starting on a beat. None when no such tiling exists.
std::vector<RecognizedTuplet> InferUnmarkedTuplets(const std::vector<RecognizedChord>& chords,
                                                   const std::vector<uint8_t>& beamLevels,
                                                   const std::vector<RecognizedRest>& rests,
                                                   const std::vector<RecognizedTuplet>& marked,
                                                   int meterTicks,
                                                   int beatTicks = 0);

// Writes the tuplets over the stems the measure's chords and rests were put
// in with (into the staff at row 0), the number on its side; each solves its
// measure. nextGroupId: the run's next free group id, raised by the ids
// taken. The tuplets written.
int InsertMeasureTuplets(ScoreBuffer* score, uint16_t& nextGroupId, const std::vector<RecognizedTuplet>& tuplets,
                         const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests);

// One tuplet over the stems of row 0's staff in the page box (of the voice,
// when one is given), the number on its side (below); whether it was
// written.
bool InsertTupletInBox(ScoreBuffer* score, uint16_t& nextGroupId, const Rect16& box, int actual, int normal,
                       bool below, int voice = -1);
