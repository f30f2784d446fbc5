/*
 * Changes note velocities in place over the whole score. Both commands pass a callback to
 * ForEachHead, which visits each staff's note records through one cursor row and then restores
 * that row. Normalizing takes two walks, since the full range must be known before the first value
 * changes.
 */
#include "editor/velocity_commands.h"

#include <algorithm>
#include <functional>

#include "editor/score_session.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace {

constexpr int kScanRow = 3;

/// Calls fn on every head of the score.
void ForEachHead(CScoreSession& session, const std::function<void(uint8_t*)>& fn)
{
  ScoreBuffer* score = session.m_pScore;
  if (!score)
    return;
  ScopedCurrentScore current(session.m_pEngine);
  SavedCursorPosition saved;
  SaveCursorPosition(score, kScanRow, &saved);
  for (int part = 0; part < GetPartCount(score); ++part)
    for (int page = 0; GoToPosition(score, kScanRow, part, page, 0, 0, 0, false); ++page)
      for (int system = 0; GoToPosition(score, kScanRow, part, page, system, 0, 0, false); ++system)
        for (int staff = 0; GoToPosition(score, kScanRow, part, page, system, staff, 0, false); ++staff) {
          const StaffRecords records = StaffRecords::OfRow(score, kScanRow);
          for (int off = 0; records && off >= 0; off = records.Next(off))
            if (uint8_t* note = records.AtKind(off, kKindNote, chord::kNoteLength))
              fn(note);
        }
  RestoreCursorPosition(score, kScanRow, &saved);
}

}  // namespace

int ResetVelocities(CScoreSession& session)
{
  bool changed = false;
  ForEachHead(session, [&](uint8_t* note) {
    if (note[chord::kNoteVelocity] != kDefaultVelocity || note[chord::kNoteStoredVelocity] != kDefaultVelocity) {
      note[chord::kNoteVelocity] = kDefaultVelocity;
      note[chord::kNoteStoredVelocity] = kDefaultVelocity;
      changed = true;
    }
  });
  return changed ? 1 : 0;
}

int NormalizeVelocities(CScoreSession& session, double factor)
{
  // Written as a negation so that NaN is refused too.
  if (!(factor > 0.0 && factor < 1.0))
    return 0;
  int lo = 127, hi = 0;
  ForEachHead(session, [&](uint8_t* note) {
    lo = std::min<int>(lo, note[chord::kNoteStoredVelocity]);
    hi = std::max<int>(hi, note[chord::kNoteStoredVelocity]);
  });
  // Also covers a score without notes, where lo stays 127 and hi 0.
  if (lo >= hi)
    return 0;
  const int mid = (lo + hi) / 2;
  bool changed = false;
  ForEachHead(session, [&](uint8_t* note) {
    const int v = note[chord::kNoteStoredVelocity];
    // With lo 40, hi 101 and factor 0.5, mid is 70: 40 moves by int(15.5) = 15 to 55, and 101 by
    // int(-15.0) to 86.
    const int t = std::clamp(v + int(factor * (mid - v) + 0.5), 0, 127);
    if (t != v) {
      note[chord::kNoteStoredVelocity] = uint8_t(t);
      changed = true;
    }
  });
  return changed ? 1 : 0;
}
