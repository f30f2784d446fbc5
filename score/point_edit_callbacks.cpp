/*
 * Answers point edits with fixed results while nothing is installed, but still removes ties and
 * solves measures, which need only the score. Callers get the object from
 * CurrentPointEditCallbacks, which reads the globals at each call, so an install takes effect from
 * the next call.
 */
#include "score/point_edit_callbacks.h"

#include <cstdlib>
#include <vector>

#include "score/edit_sync.h"
#include "score/row_walk.h"
#include "score/staff_neighbours.h"
#include "score/store_globals.h"

int PointEditCallbacks::LayoutNoteGroup(ScoreBuffer*, int)
{
  return -1;
}

int PointEditCallbacks::RelayoutNotes(ScoreBuffer*, int, int)
{
  return -1;
}

int PointEditCallbacks::LayoutTieCurve(ScoreBuffer*, int, int, int, int, int, int, int, bool)
{
  return -1;
}

int PointEditCallbacks::RemoveTie(ScoreBuffer* score, int tieId)
{
  return RemoveTieAcrossSystems(score, uint16_t(tieId));
}

bool PointEditCallbacks::DrawFlags()
{
  return false;
}

bool PointEditCallbacks::IsRightButtonDown()
{
  return false;
}

bool PointEditCallbacks::IsLeftButtonDown()
{
  return false;
}

void PointEditCallbacks::SyncNoteSpanToMidi(ScoreBuffer* score, int row, int startOffset, int endOffset)
{
  // The sign only marks a removal: -40 scans from 40, while the first solve still gets the signed
  // value.
  const int start = std::abs(startOffset);
  // The barline offsets first. A solve may insert or remove beam records,
  // which moves the barlines after them: each is followed (FollowedOffsets).
  const StaffRecords r = StaffRecords::OfRow(score, row);
  if (!r)
    return;
  std::vector<int> barlines;
  for (int off = r.Next(0); off >= 0; off = r.Next(off)) {
    // With start 40, end 150 and barlines at 40, 90 and 150, only 90 is kept; the first solve
    // takes startOffset itself.
    if (off <= start)
      continue;
    if (endOffset >= 0 && off >= endOffset)
      break;
    if (r.KindAt(off) == kKindBarl)
      barlines.push_back(off);
  }
  // Must exist before the first solve, while the offsets still hold; followed[i] is read anew
  // before each later solve.
  const FollowedOffsets followed(score, row, barlines);
  SolveMeasureAt(score, row, startOffset);
  for (size_t i = 0; i < barlines.size(); ++i) SolveMeasureAt(score, row, followed[i]);
}

int PointEditCallbacks::NoteHeadWidth(ScoreBuffer*, int)
{
  return 0;
}

PointEditCallbacks& CurrentPointEditCallbacks()
{
  static PointEditCallbacks base;
  PointEditCallbacks* installed = StoreGlobals().pointEditCallbacks;
  return installed ? *installed : base;
}

PointEditCallbacks* InstallPointEditCallbacks(PointEditCallbacks* services)
{
  PointEditCallbacks* previous = StoreGlobals().pointEditCallbacks;
  StoreGlobals().pointEditCallbacks = services;
  return previous;
}
