// Flags of an unbeamed chord, counted by tracing slanted strokes: a flag
// leaves the stem's free end toward the right, falling from the top of a
// rising stem and climbing from the bottom of a falling one, at between 28
// and 75 degrees. Each stroke is traced column by column, a straight line is
// fitted through its midline, and its slope decides.
//
// Works on a StaffBand; page pixels throughout, boxes right and bottom
// exclusive, runs half-open. w1 is the filled head's width the chord stage
// reads heads with. Direction 1 is a rising stem (heads at the bottom), 2 a
// falling one.
//
// Reads the band's pixels only; writes nothing but its out-parameters.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/chord_recognition.h"
#include "recognition/notes/staff_band.h"

constexpr int kStemUp = 1;
constexpr int kStemDown = 2;
// Slopes (dy/dx, page rows down) a flag may take: tan 28 and tan 75 degrees.
constexpr double kFlagSlopeLow = 0.5317;
constexpr double kFlagSlopeHigh = 3.7321;
constexpr int kMaxFlags = 3;
// Midline values two traces of one stroke share at their end.
constexpr int kSlantTail = 3;

// Run steps: each finds the black run next to the current one and writes
// its ends, answering false (and leaving them) when there is none.
// The run of row y holding column end - 1; when white, the nearest to its
// left that ends after start.
bool FindRowRunFromRight(const StaffBand& band, int& start, int& end, int y);
// The run of row y holding column start; when white, the nearest to its
// right that starts before end.
bool FindRowRunFromLeft(const StaffBand& band, int& start, int& end, int y);
// The run of column x holding row top; when white, the next one below that
// starts before bottom.
bool FindColumnRunFromTop(const StaffBand& band, int& top, int& bottom, int x);
// The run of column x holding row bottom - 1; when white, the nearest one
// above that ends after top.
bool FindColumnRunFromBottom(const StaffBand& band, int& top, int& bottom, int x);

// The flags (0 to 3) on the stroke of a chord of filled heads; reach gets
// the mean x of their right ends when there are any. lineProfile is the
// trace buffer (the midline of the last trace, one value per column).
// headEnd, when not -1, is the row of the nearest head's edge.
int CountFlags(int& reach, const StaffBand& band, const StrokeCandidate& stroke, int w1, int direction,
               std::vector<int>& lineProfile, int headEnd = -1);
// The flags of a chord of filled heads on the stroke, between its free end
// and its heads.
int CountChordFlags(const StaffBand& band, const StrokeCandidate& stroke,
                    const std::vector<RecognizedHead>& heads, bool up, int w1);

// Narrows the stroke's box to where flags may be: from the first row at the
// free end narrower than a head (past beams and lines) to headEnd (or,
// when -1, three quarters of the stroke long), and a head's width wider on
// the right. False for a direction other than 1 or 2.
bool FindFlagStart(const StaffBand& band, Rect16& box, int w1, int direction, int headEnd = -1);

// The slanted strokes (at most 3) accepted in the flag box; reach as in
// CountFlags. stemWidth is the stroke's width: a run no wider than it is the
// stem alone. A trace shorter than an eighth of a head is no flag.
int TraceSlantedStroke(const StaffBand& band, const Rect16& box, int direction, int stemWidth, int w1,
                       int& reach, std::vector<int>& buffer);

// The first row from row (on toward the stem's heads) where a stroke leaves
// the stem: the run at the stem is a little wider than the stem, by more
// than a quarter and less than half a head. x gets that run's last column.
// -1 when the stem ends first or no start is found. A stem wider than a
// quarter head (stemWidth) must be passed by the run too.
int FindSlantStart(const StaffBand& band, const Rect16& box, int direction, int w1, int row, int& x,
                   int stemWidth = 0);
// The first row from row on where the stem stands alone again, or -1.
int SkipPastSlant(const StaffBand& band, const Rect16& box, int direction, int w1, int row,
                  int stemWidth = 0);
// Traces the stroke from column x, row row, to the right and fits a line
// through its midline: the slope dy/dx (0 with fewer than two columns).
// x advances past the traced columns, count gets their number, row and
// rowEnd the last column's run (direction 1: its top and bottom - 1;
// direction 2 the other way round). buffer gets the midline, rows from the
// box's top.
double FitSlantMidline(const StaffBand& band, const Rect16& box, int direction, int w1, int& x, int& row,
                       int& rowEnd, std::vector<int>& buffer, int& count);
// The last n values of a trace of count values into history (-1 where the
// trace is shorter), and whether a trace ends on the values history holds.
void CopySlantTail(int* history, const std::vector<int>& buffer, int n, int count);
bool SlantTailsMatch(const int* history, const std::vector<int>& buffer, int n, int count);

// A chord of filled heads on no beam takes the flags its stem carries
// where they are more than the probe of its stem's end counted (a flag
// whose stacked second one the probe took for one). levels as
// LinkBeamedChords gives them.
void TakeFlagsOfUnbeamedChords(std::vector<RecognizedChord>& chords, const std::vector<uint8_t>& levels);
