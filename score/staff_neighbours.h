// What a point edit needs of the staves around the one it changes: the
// cross-staff counters in the staff heads (heads of a staff drawn on the
// staff above or below it), the step to the same staff of the neighbouring
// system, the cross-system tie summary of a stem, and the removal of a tie's
// two records on one staff.
//
// Staff head words: 30 counts the heads of the staff above that are drawn on
// this staff, 32 those of the staff below (note byte 10: 0x20 drawn on the
// staff above, 0x10 on the staff below).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct ScoreBuffer;

/// When bits 0x30 of a head's placement change from oldFlags to newFlags,
/// the counters of the staff above (word 32, bit 0x20) and below (word 30,
/// bit 0x10) of the row's staff follow; counters never go below 0. No
/// cursor moves.
void UpdateCrossStaffLinks(ScoreBuffer* score, int row, uint8_t oldFlags, uint8_t newFlags);
/// Counts the row's staff's cross-staff heads again into its neighbours'
/// counters (systems of two or more staves).
void RecountCrossStaffLinks(ScoreBuffer* score, int row);

/// Moves the row to the same staff of the previous system (direction -1)
/// or the next one (kNextIndex), across page ends; 1, or 0 at the part's
/// start or end (the row is then left where it was).
int StepSystem(ScoreBuffer* score, int row, int direction);

/// Moves the row to the previous system of its part (direction -1) or the
/// next one (kNextIndex), across page ends, leaving it at system level; 1,
/// or 0 at the part's start or end (the row is then on its own system).
int StepToNeighbourSystem(ScoreBuffer* score, int row, int direction);

/// Undo scope for a stem's removal from its heads' ties across systems:
/// 512 no such tie (or not a "stem"), 256 a tie leaves to the next system,
/// -256 one arrives from the previous, 32 both. stream: the staff's stream
/// up to its closing record.
int GetChordTieState(std::span<const uint8_t> stream, int stemOffset);

/// Tie state of one head ("not~") across system breaks: 256 a tie leaves
/// it for the next system, -256 one arrives from the previous, 32 both,
/// 512 neither (or not a head).
int GetNoteTieState(const uint8_t* record);
/// Tie state of the selected heads of the row's current system (a head
/// counts when it, its stem or its chord is selected): 128 when none is
/// tied across a break, else as GetNoteTieState, 32 once ties run both
/// ways; 0 for a bad row or one without a system. The row stays put.
int GetSelectionTieState(ScoreBuffer* score, int row);

/// Sets (set non-zero) or clears the mark bit (0x80 of byte 0) of every
/// part, page, system and staff block of row 0's subtree at level (16 the
/// score, 32 the part ... 256 the staff; the block at the level included)
/// and the selected bit of every record of those staves. Clearing also
/// drops a page's systems-marked bit. Nothing (0) when row 0 is above the
/// level; else 1. Row 0 stays put.
int SetSubtreeSelection(ScoreBuffer* score, int level, int set);

/// A tie with one half on a staff and the other in the neighbouring
/// system: toward kNextIndex (a "tieb" whose head's tie leaves the system)
/// or -1 (a "tie-" arriving from the previous system).
struct CrossSystemTie {
  uint16_t id = 0;
  int direction = 0;
  bool operator==(const CrossSystemTie&) const = default;
};
/// The ties of the row's staff that cross a system break.
std::vector<CrossSystemTie> CrossSystemTies(ScoreBuffer* score, int row);
/// Removes the other half of such a tie from the staff of the same part
/// number in the neighbouring system (clearing its head's tie nibble); the
/// row stays put. 1 when a record went.
int RemoveTieHalfInNeighbour(ScoreBuffer* score, int row, const CrossSystemTie& tie);

/// Removes the "tieb" and "tie-" records of the id on the row's staff and
/// clears the tie nibble of the head each followed; bit 0 when a "tieb"
/// went, bit 1 when a "tie-". removedAt receives the offsets the records
/// stood at, in the order they went.
int RemoveTieOnStaff(ScoreBuffer* score, int row, uint16_t id, std::vector<int>* removedAt = nullptr);
/// Both halves of the tie with the id, also across a system break: when
/// only the start is on row 0's staff the end is sought on the staff of the
/// same part number in the next system (only the end: in the previous one).
/// Row 0 is put back with its chord, stem and note moved over the removed
/// records. 1 when a record went, else 0.
int RemoveTieAcrossSystems(ScoreBuffer* score, uint16_t id);
