// Beams measured on row profiles of small boxes of a stave's band: a beam
// leaving a stroke (its line and the stems' direction), whether a stroke
// meets a known beam, and the number of beams beside a stem's free end.
//
// s is the stave's line spacing and u the unit of the tests, a fifth of it
// (four pixels at 300 dpi); page pixels throughout.
#pragma once

#include <cstdint>
#include <vector>

#include "recognition/notes/chord_recognition.h"

struct PageContext;

// The unit of the beam tests for a line spacing s.
inline int BeamUnit(int s)
{
  return s >= 5 ? (s + 2) / 5 : 1;
}

// A beam by the boxes at its two ends: each box one column wide (left ==
// right, the end's x), its rows the beam's rows there.
struct BeamLine {
  Rect16 leftEnd{};
  Rect16 rightEnd{};
};

// A piece of a beam traced beside a stroke: the beam's rows at its left and
// right ends and the x of each end.
struct BeamSegment {
  int leftTop = 0, leftBottom = 0, leftX = 0;
  int rightTop = 0, rightBottom = 0, rightX = 0;
};

// A run of dark rows [top, bottom) found in a probe beside a stroke; x the
// probe's outer edge, from which the trace steps on.
struct BeamBand {
  int top = 0, bottom = 0, x = 0;
};

// Where a beam search starts: the last beam found stays so that a stroke on
// it is not examined again (the same beam seen from its next stem).
struct BeamSearch {
  BeamLine last{};
  PageContext* page = nullptr;   // refines the ends of a beam found, when set
  std::vector<int16_t> profile;  // scratch of the refinement
};

// Whether the stroke, grown by grow rows at both ends, reaches the beam at
// the stroke's middle column (within u of the beam's span and rows).
bool StrokeMeetsBeam(const StrokeCandidate& stroke, const BeamLine& beam, int grow, int u);

// Whether two different strokes of the list (from index start on) meet the
// beam near its two ends.
bool BeamHasStemsAtBothEnds(const BeamLine& beam, const std::vector<StrokeCandidate>& strokes, size_t start,
                            int u);

// Follows the band two probes of half a space outward (side 0 left, 1
// right); appends the beam segment from the band to the second probe and
// answers true when the three runs agree on a beam's thickness.
bool TraceBeamSegment(const StaffBand& band, const StaveGeometry& geo, int side,
                      std::vector<BeamSegment>& segments, BeamBand start);

// Looks for a beam leaving the stroke's half (half 0 upper, 1 lower) on one
// side (0 left, 1 right): adds at most one segment to the list.
void FindBeamBandsBesideStroke(const StaffBand& band, const StaveGeometry& geo,
                               std::vector<BeamSegment>& segments, int side, int half,
                               const StrokeCandidate& stroke);

// A beam leaving strokes[index]: 0 none, 1 at the stroke's upper half (the
// group's stems rise), 2 at its lower half (they fall); beam receives it. A
// beam no longer than s is none, one up to four spaces long needs stems at
// both ends; the search's last beam becomes the trace chosen, refused or not.
int DetectBeamAtStroke(const StaffBand& band, const StaveGeometry& geo,
                       const std::vector<StrokeCandidate>& strokes, size_t index, BeamSearch& search,
                       BeamLine& beam);

// The beams beside the free end of the stem box b on one side (1 right, 0
// left), counted on the row profile of a band beside the stem: runs of
// dark rows from the free end inward, two or three beams merged into one
// run split by its thickness, a staff line thinner than a beam never one,
// the gaps regular from the third beam on. b's rows become the band of the
// beams counted. With a slope (rows per column) the rows follow the beams.
// fainter, when given, is set when ink past the last beam counted, within a
// beam's gap, may be one more beam too thin or broken to be taken. cut
// columns of a row may be white (a cut across the beams) and it still counts.
int CountBeamsByProfile(const StaffBand& band, const StaveGeometry& geo, int side, bool up, Rect16& b,
                        double slope = 0.0, bool* fainter = nullptr, int cut = 0);

// One beam's thickness and the distance from a beam to the next in a
// stack, in spaces, on the page the strokes' stems stand on; 0 when too
// few stacks agree. The spacing is measured where a stack's beams stand
// apart, the thickness as the height of the stacks at the stems' free ends
// past whole spacings, whatever their counts.
struct BeamMeasure {
  double thickness = 0.0, spacing = 0.0;
};
BeamMeasure MeasureBeams(const StaffBand& band, const StaveGeometry& geo, const std::vector<StrokeCandidate>& strokes);

// The beams at the free end of a stem that the beam leaves, where the column
// probes counted probed: the profile's count along the beam's slope when it
// is lower and found one at least, and no fainter beam may lie past the
// beams it took (heavy beams run into the staff lines, which the probes
// count as beams); at a group's end, beams on one side only, one beam
// fewer at most. The stroke read short of its beams reaches through them.
int CountBeamsAtStemEnd(const StaffBand& band, const StaveGeometry& geo, const StrokeCandidate& s, bool up,
                        const BeamLine& beam, int probed);
