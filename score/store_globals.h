// The process-wide state of the score subsystem, gathered in one object with
// one Reset().
//
// The current score header, the resolution values of the page being worked
// on (page recognition reads the same values), the page image geometry used
// for clipping, the reference counts of staff blocks shared between score
// snapshots, the services installed by higher subsystems and the program-wide
// text style table of the clipboard.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/core/block_table.h"
#include "score/solver_options.h"

class ScoreHeaderBuffer;
class ScoreMidiFacade;
class ScoreDocumentServices;
class ScoreSettingsService;
class TempoListService;
class ScoreEditServices;
class PointEditCallbacks;
class IObjectServices;
class CTextStyleTable;
struct MeasureWorkTable;
class RowPositionGuard;
class FollowedOffsets;

/// Geometry of the current page image; set when a page is sought.
struct PageImageInfo {
  int32_t width = 0;        // pixels
  int32_t height = 0;       // pixels
  int32_t bytesPerRow = 0;  // ((width + 31) >> 3) rounded down to a multiple of 4
};

inline constexpr int kDefaultResolution = 300;
inline constexpr int kMaxResolution = 32767;

struct ScoreStoreGlobals {
  ScoreStoreGlobals();
  ~ScoreStoreGlobals();
  ScoreStoreGlobals(const ScoreStoreGlobals&) = delete;
  ScoreStoreGlobals& operator=(const ScoreStoreGlobals&) = delete;

  ScoreHeaderBuffer* current = nullptr;  // not owned; see ScopedCurrentScore
  int16_t resolution = 300;              // dots per inch, 1 to 32767
  int16_t pageUnit = 4;                  // resolution >> 6: half-width of a new object's box
  int16_t largeUnit = 50;                // resolution / 6
  PageImageInfo pageImage;
  // Staff block id -> number of system tables that hold it. Blocks missing
  // here are held once.
  std::unordered_map<kv::BlockId, int> staffRefs;

  // Services installed by higher subsystems (not owned; null = the default
  // that answers as a program without that subsystem would).
  ScoreMidiFacade* midiFacade = nullptr;
  ScoreDocumentServices* documentServices = nullptr;
  TempoListService* tempoList = nullptr;
  ScoreSettingsService* settings = nullptr;
  ScoreEditServices* editServices = nullptr;  // not owned; null = the base callbacks
  bool editSyncSuspended = false;             // set while the edit sync is switched off
  uint32_t measuresSolved = 0;                // bumped by each measure solve that runs
  SolverOptions solverOptions;
  IObjectServices* objectServices = nullptr;
  PointEditCallbacks* pointEditCallbacks = nullptr;  // not owned; null = the base callbacks

  // The program-wide style table of clipboard data; made on first use.
  std::unique_ptr<CTextStyleTable> clipboardStyles;
  // Solve tables kept for reuse: making one writes all of its 80 KB.
  std::vector<std::unique_ptr<MeasureWorkTable>> spareSolveTables;
  // Bumped whenever a staff stream's length changes: offsets a walk kept
  // still hold while the count stays the same.
  uint32_t staffStreamEdits = 0;
  // The row guards and followed offsets alive now, whose offsets move with
  // the records inserted and removed (ShiftStaffPositions). Not owned: each
  // takes itself out when it ends, so Reset leaves them.
  std::vector<RowPositionGuard*> liveRowGuards;
  std::vector<FollowedOffsets*> liveFollowedOffsets;

  /// Back to the state at start-up: no current score, 300 dpi, no shared
  /// staff blocks, no installed services, no clipboard styles.
  void Reset();
  /// Sets the three resolution values from a resolution: 300 when 0 or less,
  /// 32767 when above (the values are 16-bit).
  void SetResolution(int dpi);
};

ScoreStoreGlobals& StoreGlobals();

/// One more holder of a staff block (a snapshot sharing it).
void RetainStaffBlock(kv::BlockId id);
/// One holder fewer; the block is freed when the last one lets go. Returns
/// the holders left.
int ReleaseStaffBlock(kv::BlockId id);
int StaffBlockHolders(kv::BlockId id);
