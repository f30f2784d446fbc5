// The check of a read staff block's text handles against its string pool.
//
// Reads: the "vrte" (+22) and "text" (+16) handles and the pool entries.
// Writes: handles that name no pool entry (set to 0).
#pragma once

#include <cstdint>
#include <span>

/// Sets every "vrte" and "text" handle that does not name a well-formed
/// pool entry to 0 (a damaged or hostile file cannot make the store read
/// outside the pool); the number of handles cleared.
int DropUnknownTextHandles(std::span<uint8_t> staffBlock);
