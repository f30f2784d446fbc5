// The search zones of a staff: the bands above, on and below its lines,
// limited by the neighbouring staves; the lists and profiles of the search
// around a staff; and the obstacle lists built from the grid boxes found
// there. Page pixels, y downward; U is the page's unit.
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

// The three zones of a staff, spanning the same columns.
struct StaffZones {
  Rect16 above{};
  Rect16 onStaff{};
  Rect16 below{};
};

// The lists and profiles of one staff's recognition, owned by the driver.
struct RecognitionWorkArea {
  Rect16List strokeList;               // scratch of the grid finder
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

// Grid boxes above the staff are stretched up to the top of its upper zone,
// those below it down to the bottom of its lower zone, into one obstacle
// list (gridBoxes). 1.
int AlignBoxesToZone(RecognitionWorkArea& work, const StaffZones& zones);

// Whether the point lies inside an entry of a left-sorted obstacle list.
bool InObstacle(const Rect16List& obstacles, int x, int y);
