// Ties and slurs of a staff, found after its notes are in the score. Between
// each chord and the chords that follow it the page is searched for a thin
// arc: ink that runs from just right of the first chord's heads to just left
// of a later chord's, at most a pixel up or down per column, staff lines
// left out, bulging away from the heads. An arc between two heads of one
// staff step is a tie (the first tie-able chord with that step ends the
// search), unless it runs from under one head to under the other, clear of
// both, from or to a lone head: that is a slur between notes of one pitch.
// Any other arc is a slur, over as many chords as it reaches (the
// furthest first, then the next chord); an end of it that no head holds (a
// slur from or to a rest) is carried along its ink to where the ink ends,
// short of the chords before and after it. A tie from a head that no later
// head of its step ends (let ring, or into a rest), whose ink stops before
// the next chord, is kept as a tie with no end. A tie from the staff's last
// chord column that runs off the staff's end is one half of a tie cut by a
// system break: it waits for its second half, from the music's start of the
// same staff in the next system to a head of its step there.
//
// Ties are written as a "tieb" record after the first head and a "tie-"
// after the second (none for a tie with no end), with one id, the heads' tie flags set (the solver and
// the MIDI mirror merge tied notes; 0x9/0xA in the flags' nibbles mark a
// tie across a system break); slurs as a "slur"/"slu-" marking. Both carry
// the traced arc (each half its own) as their start, control and end points
// (staff relative) and its box.
//
// Page pixels throughout; reads the staff's "clef", "kysg", "tmsg", "vrte",
// "stem" and "not~" records; writes "tieb", "tie-", "slur", "slu-" and
// "not~" byte 11.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "recognition/notes/scratch_buffer.h"
#include "recognition/notes/staff_band.h"

struct ScoreBuffer;
class ScoreSessionCore;

struct CurveParams {
  double reach = 2.6;        // arc rows beyond the heads, spaces
  double endGap = 0.75;      // columns near each chord where the arc may end, spaces
  double maxThickness = 0.5; // thickest ink of an arc column, spaces
  double thickShare = 0.2;   // share of columns that may be thicker (crossings)
  double minBulge = 0.2;     // bulge beyond the line through the ends, spaces
  double endReach = 1.6;     // arc end to its head, vertically, spaces
  int maxFollowing = 3;      // chords after a head searched for its tie
  int maxSlurChords = 48;    // chords a slur may span
  double maxSlurLength = 120; // spaces
  double longMaxThickness = 0.35;  // thickest ink of a slur over several chords, spaces
  double maxLineRun = 4;     // its run along staff lines or thicker ink, spaces
  double slurClearance = 1.0;  // a slur's ends from its heads' middle, at least, spaces
  double offLineTieReach = 1.25;  // a tie's ends off its heads' staff line from their middle, at most, spaces
  double maxExtension = 8;  // a slur's end carried along its ink past the chord search's, at most, spaces
  bool stepOverGap = false;  // a trace steps over one white column (ties: a scan's break)
  int gapColumns = 0;  // white columns a path may jump along its row, at most (the recognition unit)
  bool stepOverStartGaps = false;  // stepOverGap and gap jumps among the start columns too (a tie's half at a staff's start)
  double offLineThickness = 0.35;  // thickest ink beside a staff line it runs into that is an arc's, spaces
  int offLineSide = 0;  // 1 up, 2 down: the side an arc bulges to, whose ink a staff line thickens (ties)
};

// A traced arc: its two ends, its extreme point and its box.
struct ArcTrace {
  int x0 = 0, y0 = 0;  // left end
  int x1 = 0, y1 = 0;  // right end
  int apexX = 0, apexY = 0;
  bool above = true;  // bulging upward
  Rect16 box{};
};

// The cheapest paths of thin ink from the first startColumns columns of
// [xa, xb] rightward, one row up or down a column, over rows [top, bottom):
// the arcs that may end at any of its pixels. Staff-line and thick pixels
// cost one each; a path runs along at most maxBadRun of them in a row. A
// path jumps a white gap of at most gapColumns columns along its row, from
// thin ink off the lines onto such ink, a jumped pixel costing four; it
// never ends in one. With stepOverGap it steps over one white column (the
// whole column, or its own row where other ink crosses the column) at the
// cost of a bad pixel, and never ends there either. With offLineSide, thin
// ink that a staff line it runs into makes thick is thin: beyond the line
// on that side it costs nothing (the line's rows cost as a line's), on the
// near side it costs as thick ink but is no arc's thick ink; an arc through
// such ink is two spaces long at least and along lines for a third of it at
// most.
class ArcPaths {
 public:
  static constexpr int kAnyRun = 1 << 20;

  ArcPaths() = default;
  ArcPaths(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, int startColumns,
           int maxBadRun, const CurveParams& p = {});
  // Traces again, reusing the tables; false when the window is too small.
  // Columns after one that no path reaches are left out.
  bool Trace(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, int startColumns,
             int maxBadRun, const CurveParams& p = {});
  bool Empty() const { return m_w == 0; }
  // The end among columns [x0, x1] and rows [y0, y1] that a path reaches,
  // the furthest and then the cheapest; false when none.
  bool BestEnd(int x0, int x1, int y0, int y1, int& x, int& y) const;
  // The path ending at (x, y) as an arc bulging up (or down): false when it
  // does not start within startColumns, runs mostly on lines or thick ink,
  // or does not bulge to that side. With outerEdge, a path that keeps flat
  // inside thin ink is measured by the ink's outer edge instead.
  bool Arc(int x, int y, int startColumns, bool above, ArcTrace& arc, bool outerEdge = false) const;

 private:
  // Every byte alike, so that tables are cleared with memset.
  static constexpr int kNone = 0x3f3f3f3f;
  static void ClearCells(int* cells, size_t count);
  size_t Index(int column, int row) const { return size_t(column) * size_t(m_h) + size_t(row); }
  // The cost of a cell, kNone outside the rows its column looked at.
  int CostAt(int column, int row) const;

  int m_xa = 0, m_top = 0, m_w = 0, m_h = 0, m_space = 0;
  const StaffBand* m_band = nullptr;  // the band last traced
  CurveParams m_params;
  ScratchBuffer<int> m_cost;      // per column and row; kNone unreachable
  ScratchBuffer<int8_t> m_from;   // -1, 0, 1: row step from the previous column; 2 a start
  static constexpr uint8_t kBridged = 4;
  static constexpr uint8_t kJumped = 8;
  static constexpr uint8_t kOffLine = 16;
  // 1 staff-line pixel, 2 thick, kBridged a white column stepped over,
  // kJumped a white pixel of a gap jumped along a row, kOffLine a pixel of
  // thin ink that a staff line it runs into thickens (no thick pixel).
  ScratchBuffer<uint8_t> m_bad;
  std::vector<std::pair<int, int>> m_rows;  // per column: the rows [first, second) written
  // Costs, bad runs and white runs jumped of the last column and the next.
  std::vector<int> m_column[6];
  // The staff lines at the band's columns, read once for every trace of the
  // stave (a NaN first line: not read yet).
  const StaveRecord* m_linesStave = nullptr;
  int m_linesLeft = 0;
  std::vector<std::array<double, 5>> m_lines;
};

// An arc through columns [xa, xb] of rows [top, bottom): it starts within
// the first endGap columns, ends within the last ones, bulges above (or
// below) the line through its ends. False when there is none.
bool TraceArcBetween(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, bool above,
                     ArcTrace& arc, const CurveParams& p = {});
// The same with a tracing table reused from call to call.
bool TraceArcBetween(const StaffBand& band, const StaveGeometry& geo, int xa, int xb, int top, int bottom, bool above,
                     ArcPaths& paths, ArcTrace& arc, const CurveParams& p = {});

// A note head of the staff in the score, for the curve search.
struct ScoreHead {
  int step = 0;
  int noteOffset = 0;  // its "not~" record
  bool stemUp = false;  // its stem rises
};

struct ScoreChordColumn {
  int offset = 0;  // its "vrte" (or grace "grcn") record
  Rect16 box{};    // page pixels
  bool grace = false;
  std::vector<ScoreHead> heads;
  int dots = 0;    // the most augmentation dots of its stems
  bool flagUp = false;  // a stem up with a flag (no beam)
  bool stemUp = false;    // it has a stem up
  bool stemDown = false;  // it has a stem down
};

// The chords of row 0's staff, in stream order, boxes made page pixels;
// with graces, the grace chords too.
std::vector<ScoreChordColumn> ReadStaffChords(ScoreBuffer* score, bool graces = false);

// A slur from chord i over at least one further chord, on the given side:
// the furthest chord that a bulging arc from i ends at; end is its index.
// paths is the tracing table, reused from call to call.
bool FindLongSlur(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                  size_t i, bool above, ArcPaths& paths, ArcTrace& arc, size_t& end, const CurveParams& p = {});

// Whether two traces are one arc: their ends' x and their apex within
// tolerance pixels.
bool SameArc(const ArcTrace& a, const ArcTrace& b, int tolerance);

struct CurveCounts {
  int ties = 0;
  int slurs = 0;
};

// A tie's first half from a head of the staff's last chord column to the
// staff's end, waiting for its second half at the start of the next system.
struct BrokenTieStart {
  int noteIndex = 0;  // its "not~" among those of the staff, from 0
  int step = 0;
  ArcTrace arc;
  uint16_t id = 0;  // its "tieb" already written (a page turn), else 0
};

// The first halves of the ties and slurs that run off a staff's end.
struct BrokenCurves {
  std::vector<BrokenTieStart> ties;
  std::vector<ArcTrace> slurs;
};

// A slur's first half from chord i to the staff's end, on the given side.
bool FindSlurToStaffEnd(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                        size_t i, bool above, ArcPaths& paths, ArcTrace& arc, const CurveParams& p = {});
// A slur's second half from the staff's music start (page x xa), before
// its first chord, to the furthest chord it reaches; end is its index. An
// arc on the hairpins (page boxes) is none: a nearer chord's is looked for.
bool FindSlurFromStart(const StaffBand& band, const StaveGeometry& geo, const std::vector<ScoreChordColumn>& chords,
                       int xa, bool above, ArcPaths& paths, ArcTrace& arc, size_t& end, const CurveParams& p = {},
                       const std::vector<Rect16>& hairpins = {});

// Whether an arc is a hairpin's ink: its ends and its extreme each lie in
// one of the hairpin boxes (page pixels), within tolerance pixels. The
// legs of a swell (a crescendo running into a decrescendo, or the other
// way) trace as one bulging arc.
bool ArcOnHairpins(const ArcTrace& arc, const std::vector<Rect16>& hairpins, int tolerance);

// Finds and writes the ties and slurs of row 0's staff, whose page band and
// geometry are given; with broken given, also the first halves of ties and
// slurs that run off the staff's end (not written). An arc on the hairpins
// found (page pixels) is no slur. Group ids come from the context's counter.
CurveCounts RecognizeTiesAndSlurs(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                                  BrokenCurves* broken = nullptr, const CurveParams& p = {},
                                  const std::vector<Rect16>& hairpins = {});

// The second halves, at the start of row 0's staff, of the ties broken at
// the end of the same staff of the system before (systemBefore, row 0's
// staff index); each pair found is written as one tie: "tieb" after the
// first head there, "tie-" after the second here, both with one id, the
// heads' flags marking a tie across a system break; a first half with a
// head of its step in the first chord column but no second half traced
// before it (hidden by the head's accidental) ties to that head. Row 0 is
// put back. The ties written. With systemBefore -1 the first halves are
// already written (on the page before, each start with its id): only the
// second halves are, and they count as no new tie.
// joined, when given, receives the first halves' arcs of the ties written.
int JoinBrokenTies(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                   const std::vector<BrokenTieStart>& starts, int systemBefore,
                   std::vector<ArcTrace>* joined = nullptr, const CurveParams& p = {});

// Writes the first halves of ties that run off the end of row 0's staff
// with no second half after them on the page (the page's last system, or a
// next system without a head of the tie's step there): a "tieb" after each
// head, its head's flags marking a tie across a system break, with no
// "tie-" yet. Each start written takes its id. The ties written.
int WriteTieStartsAtStaffEnd(ScoreSessionCore& context, std::vector<BrokenTieStart>& starts);

// The second halves, on row 0's staff, of the slurs cut at the end of the
// same staff of the system before (but for the arcs joined as ties,
// tieHalves): each pair found is written as two slurs, one on each staff.
// Row 0 is put back. The slurs written; joined, when given, receives the
// first halves' arcs of the slurs written. No second half is made of the
// legs of the hairpins (page boxes).
int JoinBrokenSlurs(ScoreSessionCore& context, const StaffBand& band, const StaveGeometry& geo,
                    const std::vector<ArcTrace>& starts, const std::vector<ArcTrace>& tieHalves,
                    int systemBefore, std::vector<ArcTrace>* joined = nullptr, const CurveParams& p = {},
                    const std::vector<Rect16>& hairpins = {});
