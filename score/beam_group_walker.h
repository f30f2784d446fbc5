// Walks the members of one beam or tuplet group along the staff open in a
// cursor row: the stems that carry its "beam"/"bea~" (or, in tuplet mode,
// "tupl"/"tup~") records, with the first and last note steps of each.
//
// Reads: group fields ("beam"/"tupl" +16 id, +18 count; "bea~"/"tup~" +8 id,
// +10 count, +11 index), stems and their "not~" steps and cross-staff bits.
// Writes nothing; cursor row 3 is used as scratch by the cross-staff offsets.
#pragma once

#include <cstdint>

class ScoreSessionCore;

class CBeamGroupWalker {
 public:
  /// With a tuplet record (>= 0) the walker walks tuplets and that record is
  /// the current one; otherwise the current record is the first record after
  /// offset whose tag begins "bea".
  CBeamGroupWalker(ScoreSessionCore* context, int row, int offset, int tupletRecord = -1);

  /// At the group's head (tag "beam" or "tupl"), the stem that carries it;
  /// -1 when not found.
  int FindFirst(uint32_t tag);
  /// The stem of the next member of the group; -1 after the last one (all
  /// offsets are then -1).
  int FindNext();

  /// Page y of the staff above minus this staff's, when a note of the
  /// current stem is drawn on the staff above; 0 otherwise.
  int CrossStaffOffsetUp();
  int CrossStaffOffsetDown();
  /// 1 when a note of the current stem is drawn on its own staff.
  int HasOwnStaffNote();

  uint16_t m_nGroupId = 0;
  int m_nChord = -1;
  int m_nStem = -1;
  int m_nCurrent = -1;
  int m_nFirstStep = -1;
  int m_nLastStep = -1;
  ScoreSessionCore* m_pContext = nullptr;
  int m_nRow = 0;
  bool m_bTuplet = false;

 private:
  void ReadSteps();
  void Clear();
  int CrossStaffOffset(uint8_t bit, int direction);
};
