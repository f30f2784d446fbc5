// String-table ids of the score file reader.
#pragma once

#include <cstdint>

inline constexpr uint32_t kVavStrUnknownChunk = 32;
inline constexpr uint32_t kVavStrBadFormat = 34;
inline constexpr uint32_t kVavStrBadVersion = 35;
inline constexpr uint32_t kVavStrOldVersionProblems = 121;
inline constexpr uint32_t kVavStrCorrupted = 162;
inline constexpr uint32_t kVavStrLoading = 257;
// The generic file message: "%1" is the file's path.
inline constexpr uint32_t kVavStrFileError = 61857;
