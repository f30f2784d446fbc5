// Rests of a measure: the ink blobs of the staff left after the chords,
// staff lines taken out, classified by their shape into whole, half,
// quarter, eighth, sixteenth and thirty-second rests, with the augmentation
// dots right of them; and their insertion into the score, where the measure
// solver places them.
//
// Works on a StaffBand of the stave; page coordinates throughout.
#pragma once

#include <utility>
#include <vector>

#include "recognition/notes/chord_recognition.h"

struct ScoreBuffer;

constexpr int kValueThirtySecond = 7;

struct RecognizedRest {
  Rect16 box{};  // the rest's ink, its dots left out
  int value = kValueQuarter;
  int dots = 0;
  int dotsRight = 0;  // the right end of its last dot, where it has dots
  // A silent place that keeps the time of a note of the stave above (-1)
  // or below (1) on a beam shared with it; 0 for a printed rest.
  int otherStave = 0;
  int voice = -1;  // its voice slot where the measure's voices were counted out, else -1
};

// One connected blob of ink with the staff lines taken out: its box and the
// black runs of each of its rows (columns [first, second)), top to bottom.
struct InkBlob {
  Rect16 box{};
  std::vector<std::vector<std::pair<int, int>>> rows;
  int pixels = 0;
};

// The rows, in spaces beyond the staff, that the furthest blob search of a
// measure reads (the tuplet numbers').
constexpr int kMeasureInkReach = 6;

// The ink of columns [x0, x1) of the band, from reach spaces above the
// staff to as far below it, with the staff lines taken out: read once for a
// measure, then searched for blobs by its rests and tuplets, each search
// over its own columns and rows. Holds the band and geometry by reference.
class LineFreeInk {
 public:
  LineFreeInk(const StaffBand& band, const StaveGeometry& geo, int x0, int x1, int reach);
  const StaffBand& Band() const { return *m_band; }
  const StaveGeometry& Geometry() const { return *m_geo; }
  // The pixels of the band's columns [left, left + w) and rows
  // [top, top + h), row by row, as the ink of that window alone would hold
  // them; false, out untouched, when the window is not inside this ink or
  // an edge of it that is not this ink's edge lies so near the staff that a
  // staff line's run could reach it (it would be taken out otherwise).
  bool CopyWindow(int left, int top, int w, int h, std::vector<uint8_t>& out) const;
  // The pixels, given up.
  std::vector<uint8_t> TakePixels() { return std::move(m_px); }

 private:
  const StaffBand* m_band;
  const StaveGeometry* m_geo;
  int m_left = 0, m_top = 0, m_w = 0, m_h = 0;
  // Rows a window's edge keeps from the staff's outer lines: a line's run
  // never reaches so far.
  int m_clearAbove = 0, m_clearBelow = 0;
  std::vector<uint8_t> m_px;
};

// The blobs of columns [x0, x1) of the band, from reach spaces above the
// staff to as far below it, staff lines taken out, that touch no barred box
// and are at most maxW by maxH pixels; in the order their first pixel is met
// (row by row).
std::vector<InkBlob> FindInkBlobs(const StaffBand& band, const StaveGeometry& geo, int x0, int x1,
                                  const std::vector<Rect16>& barred, int maxW, int maxH, int reach = 3);
// The same read from a measure's ink (reach at most the ink's).
std::vector<InkBlob> FindInkBlobs(const LineFreeInk& ink, int x0, int x1, const std::vector<Rect16>& barred,
                                  int maxW, int maxH, int reach);

// The rest class of a blob (kValueWhole .. kValueThirtySecond), 0 when it is
// no rest. A rest's centre stands on the staff or a space above or below
// it; above and below, when larger, are how far (in pixels past the top and
// bottom lines) the measure's heads reach, where a voice's rest stands
// beside its chords.
int ClassifyRestBlob(const InkBlob& blob, const StaveGeometry& geo, int above = 0, int below = 0);

// The rests of columns [x0, x1) of the measure's ink: blobs that meet no
// chord, no accidental and no skip range (barlines and signs), left to
// right.
std::vector<RecognizedRest> RecognizeRestsBetween(const LineFreeInk& ink, int x0, int x1,
                                                  const std::vector<std::pair<int, int>>& skip,
                                                  const std::vector<RecognizedChord>& chords);

// Inserts the rest into row 0's staff through the point edits (a headless
// stem, in the chord at its place or a new one) and gives it the rest's box,
// x from the staff's left and y from the stave's top line at the rest's left
// (the staff record's top is that line at the staff's left end); voice, when
// not 0, the stem's voice byte in place of the free voice the edits give;
// columnX, when not negative, the page x it is put in at (the x of a chord
// whose column it joins). 1 when inserted, 0 when the score refused it.
int InsertRecognizedRest(ScoreBuffer* score, const RecognizedRest& rest, const StaveGeometry& geo,
                         uint8_t voice = 0, int columnX = -1);

// Rests in two voices. On a staff of one voice a rest stands at its value's
// own height (a whole rest hangs from the fourth line, a half rest sits on
// the middle line, the others are centred about it); a rest of the upper
// voice is raised at least a space above that, one of the lower voice
// lowered as far.
enum RestVoice : int { kRestVoiceAny = -1, kRestVoiceUpper = 0, kRestVoiceLower = 1 };
RestVoice VoiceOfRest(const RecognizedRest& rest, const StaveGeometry& geo);

// Whether a measure holds two voices: two stems of a column (SplitVoices),
// or a rest raised or lowered out of its place whose voice (its rests and
// the stems pointing its way) takes at least half the other voice's time.
bool MeasureHasTwoVoices(const std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                         const StaveGeometry& geo, const ChordParams& p = {});

// A whole note fills a measure of four quarters: where stemmed chords
// of one direction stand beside it in a measure they and its rests fit
// (meterTicks, 192 a quarter) but not after the whole note, they are a
// voice of their own, sounding with it. The whole note is turned against
// them; true when the measure is so split into two voices.
bool TurnWholeNotesBesideVoice(std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                               int meterTicks);

// After TurnWholeNotesBesideVoice: the voice beside the whole note, of two
// chords or more, that holds less than the meter and opens right of the
// whole note's head, with no rest of its own before its first chord, begins
// with a rest left out of the print. Silent places of its values (longest first) are added over or
// under the whole note so that the voice ends at the barline.
void FillVoiceBesideWholeNote(const std::vector<RecognizedChord>& chords, std::vector<RecognizedRest>& rests,
                              const StaveGeometry& geo, int meterTicks);

// A whole note (no stem, so no direction) standing over or under a rest of
// one voice belongs to the other: its direction is set to that voice's
// (up for the upper voice) so that the voices split by direction hold it.
void TurnStemlessChordsAgainstRests(std::vector<RecognizedChord>& chords, const std::vector<RecognizedRest>& rests,
                                    const StaveGeometry& geo);

// The measure's rests into the staff at row 0; in a measure of two voices a
// rest raised or lowered out of its place goes into the voice it stands
// for, in the column of a chord of the other voice over or under it; the
// others go into the free voice. The rests written.
int InsertMeasureRests(ScoreBuffer* score, const std::vector<RecognizedRest>& rests,
                       const std::vector<RecognizedChord>& chords, const StaveGeometry& geo, bool twoVoices);

// A rest of a score with its place on its page.
struct ListedRest {
  int page = 0;    // from 0, in the score's first part
  Rect16 staff{};  // its staff's rectangle, page pixels
  Rect16 box{};    // x in page pixels, y from the top staff line at box.left
  int value = kValueQuarter;
  int dots = 0;
};

// The rests (stems without heads, measure rests left out) of the score's
// first part; walks with cursor row 3.
std::vector<ListedRest> ListScoreRests(ScoreBuffer* score);
