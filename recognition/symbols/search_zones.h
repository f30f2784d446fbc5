// The search zones of a staff: the bands above, on and below its lines where
// the symbol stages look, limited by the neighbouring staves; the work lists
// every stage of a staff shares; and the obstacle lists built from the grid
// boxes around the staff. Page pixels, y downward; U is the page's unit.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "recognition/page/page_context.h"
#include "recognition/page/rect16_list.h"

// The staves around the current one in page order (across systems): null
// before the page's first stave and after its last.
struct StaveNeighbours {
  const StaveRecord* previous = nullptr;
  const StaveRecord* current = nullptr;
  const StaveRecord* next = nullptr;
};
StaveNeighbours NeighboursOf(const StaveTable& table, int stave);

// Two line samples of the current stave, {x, y of line 1 .. line 5}.
struct StaffSamplePair {
  std::array<int32_t, 6> left{};
  std::array<int32_t, 6> right{};
};

// The three zones of a staff (or of one measure of it), spanning the same
// columns. timeBox is the stave's time-signature slot: a measure after a
// barline starts no further left than its right + U.
struct StaffZones {
  Rect16 timeBox{};
  Rect16 above{};
  Rect16 onStaff{};
  Rect16 below{};
};

// The lists and profiles of one staff's recognition, owned by the driver.
struct RecognitionWorkArea {
  Rect16List strokeList;               // stroke candidates; scratch of the grid finder
  Rect16List symbolBoxes;              // symbols recognised on the staff
  Rect16List freeInkBoxes;             // ink between the recognised symbols
  Rect16List marginBoxes;              // ink in the staff's margins
  std::vector<int16_t> columnProfile;  // page width
  std::vector<int16_t> lineProfile;    // max(page width, page height)
  Rect16List gridBoxes;                // grids and obstacles around the staff
  Rect16List nextGridBoxes;            // grids found below the staff

  // Sizes the profiles for the page and empties every list.
  void Prepare(const PageContext& ctx);
  // The grids found below the last staff become those above the next one.
  void SwapGridLists();
};

// Empties a list: used length and last-inserted index 4.
void EmptyRect16List(Rect16List& list);

// Samples the stave's lines at the sample's x.
void SampleStaffLines(const StaveRecord& stave, std::array<int32_t, 6>& sample);

// The zones of the whole stave, its lines sampled at its two ends. 1.
int GetStaffZones(const PageContext& ctx, const StaveNeighbours& nb, StaffSamplePair& samples,
                  StaffZones& zones);
// The zones of measure n (1-based: between barlines n - 1 and n; the last
// one runs to the stave's right end). Measure 1 starts at the x the caller
// put into samples.left. 0 and nothing changed when there is no such
// measure or barline n - 1 closes the stave; else 1.
int GetMeasureZones(const PageContext& ctx, int n, const StaveNeighbours& nb, StaffSamplePair& samples,
                    StaffZones& zones, const BarlineBlock& bars);

// Grid boxes above the staff are stretched up to the top of its upper zone,
// those below it down to the bottom of its lower zone, into one obstacle
// list (gridBoxes). 1.
int AlignBoxesToZone(RecognitionWorkArea& work, const StaffZones& zones);

// Whether the point lies inside an entry of a left-sorted obstacle list.
bool InObstacle(const Rect16List& obstacles, int x, int y);
