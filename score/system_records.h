// The system structure records of a staff stream: every stream is framed by
// "sbeg" and "send" and cut into measures by "barl" records (their views are
// in object_records.h). The k-th barline of every staff of a system belongs
// to the k-th column.
//
// AlignSystemBarlines lines the columns of row 0's system up again (option 0)
// or recomputes the barlines' vertical extents from the staff joins (option
// non-zero). SyncSystemRecords numbers the measures of a part.
//
// Reads: staff rectangles, the system's effective StaffList (gaps at entry
// +8, join flags at entry +10: 2 broken above, 4 broken below), barline x,
// kind code and ending bytes, the records around each barline. Writes:
// barline rectangles, x copies (+18), measure numbers (+20), kind code and
// ending bytes of rebuilt columns; removes barlines that merge.
#pragma once

struct ScoreBuffer;

/// Aligns every system of a scope (16 score, 32 or 64 the current part, 128
/// or 256 the current system of row 0), renumbers row 0's part and puts row
/// 0 back. -1 when row 0 is above the scope level or cannot be put back; else
/// 1 AND-ed with every system's result.
int AlignBarlinesInScope(ScoreBuffer* score, int scopeLevel, int option);
/// After a staff-layout change: the columns of every system of the scope
/// lined up (option 0), then every barline's reach taken from the staves'
/// gaps now in force (option 1). As AlignBarlinesInScope.
int RealignBarlinesInScope(ScoreBuffer* score, int scopeLevel);
/// On the system of row 0 (level 128 or 256 needed). 0 when done, -1 when a
/// staff cannot be sought or row 0 is above system level.
int AlignSystemBarlines(ScoreBuffer* score, int option);
/// Numbers the measures of a part through cursor row 3: a barline that
/// begins measure n holds n, one that begins no measure of its own holds
/// the negated number. 1, or -1 when the part, its first page or its first
/// system cannot be sought.
int SyncSystemRecords(ScoreBuffer* score, int partIndex);

/// While one lives, SyncSystemRecords on its score only notes the part;
/// the parts noted are numbered once when it ends. For builds that insert
/// many barlines, each of which would number the whole part again.
class ScopedMeasureNumberingDeferral {
 public:
  explicit ScopedMeasureNumberingDeferral(ScoreBuffer* score);
  ~ScopedMeasureNumberingDeferral();
  ScopedMeasureNumberingDeferral(const ScopedMeasureNumberingDeferral&) = delete;
  ScopedMeasureNumberingDeferral& operator=(const ScopedMeasureNumberingDeferral&) = delete;

 private:
  ScoreBuffer* m_score;
  ScoreBuffer* m_outer;
  unsigned m_outerParts;
};
