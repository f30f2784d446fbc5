// The process-wide state of the score store, gathered in one object.
//
// The current score header, the resolution values of the page being worked
// on, the page image geometry used for clipping, and the reference counts of
// staff blocks shared between score snapshots.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "platform/core/block_table.h"

class ScoreHeaderBuffer;

/// Geometry of the current page image; set when a page is sought.
struct PageImageInfo {
  int32_t width = 0;        // pixels
  int32_t height = 0;       // pixels
  int32_t bytesPerRow = 0;  // ((width + 31) >> 3) rounded down to a multiple of 4
};

struct ScoreStoreGlobals {
  ScoreHeaderBuffer* current = nullptr;  // not owned; see ScopedCurrentScore
  int16_t resolution = 300;              // dots per inch
  int16_t pageUnit = 4;                  // resolution >> 6: half-width of a new object's box
  int16_t largeUnit = 50;                // resolution / 6
  PageImageInfo pageImage;
  // Staff block id -> number of system tables that hold it. Blocks missing
  // here are held once.
  std::unordered_map<kv::BlockId, int> staffRefs;

  void Reset() { *this = ScoreStoreGlobals(); }
  /// Sets the three resolution values from a resolution (300 when 0 or less).
  void SetResolution(int dpi);
};

ScoreStoreGlobals& StoreGlobals();

/// One more holder of a staff block (a snapshot sharing it).
void RetainStaffBlock(kv::BlockId id);
/// One holder fewer; the block is freed when the last one lets go. Returns
/// the holders left.
int ReleaseStaffBlock(kv::BlockId id);
int StaffBlockHolders(kv::BlockId id);
