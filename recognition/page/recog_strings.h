// String-table ids of page-structure recognition messages.
#pragma once

#include <cstdint>

// Numbers the recognition messages by their string-table entries, so a value may change only
// together with its table entry.
constexpr uint32_t kStrGetSystemsNoMemory = 24641;
constexpr uint32_t kStrCaptionError = 24642;
constexpr uint32_t kStrMemory = 24643;
constexpr uint32_t kStrImproveEndsLock = 24644;
constexpr uint32_t kStrReachStaveEndsLock = 24645;
constexpr uint32_t kStrGetBarlinesNoMemory = 24646;
constexpr uint32_t kStrNotEnoughMemoryRle = 24647;
constexpr uint32_t kStrCaptionMessage = 24648;
constexpr uint32_t kStrNoMemoryLongRuns = 24649;
// The id 24650 is skipped here; the values are written out singly and must not be renumbered into
// an unbroken run.
constexpr uint32_t kStrNoAllocRle = 24651;
constexpr uint32_t kStrNoLockRle = 24652;
constexpr uint32_t kStrNoLockProjections = 24653;
constexpr uint32_t kStrNoLockBarlines = 24654;
constexpr uint32_t kStrNoLockSpaceBarLines = 24655;
// Symbol recognition.
constexpr uint32_t kStrChordsNoMemory = 24656;
constexpr uint32_t kStrSignsNoMemory = 24657;
