// String-table ids used by the score store.
#pragma once

#include <cstdint>

inline constexpr uint32_t kStringAllocFailed = 24578;   // "Can't allocate memory for score header buffer"
inline constexpr uint32_t kStringAllocCaption = 24579;  // "MESSAGE"
inline constexpr uint32_t kStringDefaultInstrumentShortName = 24737;  // "Piano"
