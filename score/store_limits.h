// Limits and block sizes of the score store. A score is a tree of blocks in
// the block table: one ScoreBuffer holds up to 32 parts, a PartRecord up to
// 64 pages, a PageRecord up to 32 systems, a SystemRecord up to 32 staves,
// and a StaffRecord holds one staff's object stream (staff_stream.h).
#pragma once

inline constexpr int kMaxParts = 32;
inline constexpr int kMaxPages = 64;
inline constexpr int kMaxSystems = 32;
inline constexpr int kMaxStaves = 32;
inline constexpr int kCursorRows = 4;

inline constexpr int kScoreBufferSize = 16404;
inline constexpr int kPartRecordSize = 6778;
inline constexpr int kPageRecordSize = 414;
inline constexpr int kSystemRecordSize = 532;
inline constexpr int kStaffRecordStartSize = 1024;
inline constexpr int kScoreCursorSize = 554;
