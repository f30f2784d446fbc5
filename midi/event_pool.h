// Size-class pools for the MIDI events. A song holds up to millions of
// small events that are made and freed one by one; taking them from slabs
// of their own size keeps reading and closing large files out of the
// general heap. Freed blocks are kept for the next events of their size
// (slabs are not given back). Sanitizer builds use the general heap, so
// that use after free stays visible.
#pragma once

#include <cstddef>

void* MidiPoolAlloc(size_t size);
void MidiPoolFree(void* block, size_t size) noexcept;
