// The line positions of a staff around a region, with the ledger lines above
// and below the staff measured where the ink shows them: the table the note
// stages read to put a head onto its staff position.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recognition/symbols/search_zones.h"

// Positions 1 to 23 hold the y of a line position: 10 to 14 the staff lines
// top to bottom, 9 down to 1 the ledger positions above the staff one line
// spacing apart, 15 to 23 those below. Once filled, element 0 holds the
// first usable position and element 24 the last.
struct LedgerTable {
  static constexpr int kTopLine = 10;
  static constexpr int kBottomLine = 14;
  static constexpr int kPositions = 25;
  std::array<int16_t, kPositions> y{};

  int First() const { return y[0]; }
  int Last() const { return y[kPositions - 1]; }
};

// Fills the table for the region (clipped to the page in place) on the
// current stave: 1, or 0 when the region is off the page or the ledger lines
// do not fit together.
int GetStaffSearchZones(PageContext& ctx, const StaveNeighbours& nb, Rect16& region,
                        std::span<int16_t> buffer, LedgerTable& table);

// The ink at position k across the region's centre column: 0 when the centre
// holds no ink; -(longest row + (s + 2) / 4) for a distinct line row; else
// the longest row. probe takes the ink's extent.
int ProbeLedgerPosition(PageContext& ctx, Rect16& probe, const Rect16& region, std::span<int16_t> buffer,
                        const LedgerTable& table, int k, int s);
// The line row of the probe at position k: the position index it settles on
// (above or below the staff, with the positions beyond re-extrapolated), the
// band thickness for a staff line, or a negative value when no line row.
int LocateLedgerLine(PageContext& ctx, LedgerTable& table, int k, int longest, int s,
                     std::span<int16_t> buffer, const Rect16& probe);
