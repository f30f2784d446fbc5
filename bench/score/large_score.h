// The large score of the store benchmarks: pages of 8 systems of 4 staves,
// filled record by record through the store's own insertion and stream code.
#pragma once

class ScoreHeaderBuffer;
struct ScoreBuffer;

namespace kvbench {

inline constexpr int kPages = 64;
inline constexpr int kSystems = 8;
inline constexpr int kStaves = 4;
inline constexpr int kRecords = 200;

double PeakMemoryMiB();
void BuildScore(ScoreHeaderBuffer* header, ScoreBuffer* score, int pages, int records);

}  // namespace kvbench
