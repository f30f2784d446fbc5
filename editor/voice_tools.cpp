#include "editor/voice_tools.h"

#include <vector>

#include "editor/score_editor.h"
#include "score/chord_record.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

namespace {

constexpr uint8_t kMarkBit = 0x80;      // part and system records: marked as a whole
constexpr uint8_t kSelectedBit = 0x01;  // record flags byte
constexpr int kRow = 0;

bool SystemMarked(ScoreBuffer* score)
{
  const uint8_t* system = CursorBlock(score, kRow, kLevelSystem);
  return system && (system[0] & kMarkBit);
}

/// Calls visit(stem) for every stem of the staff open in row 0 that takes
/// part in the selection: every stem of a marked system, else the selected
/// ones; visit answers false to stop. False when the stream ends without
/// its closing record.
template <typename Visit>
bool ForEachSelectedStem(ScoreBuffer* score, bool wholeSystem, Visit visit)
{
  const StaffRecords records = StaffRecords::OfRow(score, kRow);
  if (!records)
    return false;
  for (int off = 0; off >= 0; off = records.Next(off)) {
    const int kind = records.KindAt(off);
    if (kind == kKindSend)
      return true;
    if (kind != kKindStem)
      continue;
    uint8_t* stem = records.AtKind(off, kKindStem, int(chord::kStemVoice) + 1);
    if (stem && (wholeSystem || (stem[ConstRecordHeadView::kFlags] & kSelectedBit)))
      if (!visit(stem))
        return true;
  }
  return false;
}

/// Row 0 on every staff of every system of its current page; fn(system
/// marked) answers false to stop. False when stopped.
template <typename Fn>
bool ForEachStaffOfPage(ScoreBuffer* score, Fn fn)
{
  for (int system = 0; SeekSystem(score, kRow, system) == kLevelSystem; ++system) {
    const bool marked = SystemMarked(score);
    for (int staff = 0; SeekStaff(score, kRow, staff) == kLevelStaff; ++staff)
      if (!fn(marked))
        return false;
  }
  return true;
}

bool PageHasSelectedNotes(ScoreBuffer* score)
{
  bool found = false;
  ForEachStaffOfPage(score, [&](bool marked) {
    ForEachSelectedStem(score, marked, [&](uint8_t*) {
      found = true;
      return false;
    });
    return !found;
  });
  return found;
}

}  // namespace

bool HasSelectedNotes(CScoreSession& session)
{
  ScoreBuffer* score = session.m_pScore;
  if (!score || GetCursorLevel(score, kRow) < kLevelPage)
    return false;
  ScopedCurrentScore current(session.m_pEngine);
  RowPositionGuard guard(score, kRow);
  if (!session.IsPartMarked(kRow))
    return PageHasSelectedNotes(score);
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page)
    if (PageHasSelectedNotes(score))
      return true;
  return false;
}

int CScoreEditor::SetVoice(int voice)
{
  ScoreBuffer* score = m_pScore;
  if (!score || voice < 0 || voice > 3 || GetCursorLevel(score, kRow) < kLevelPart)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  RowPositionGuard guard(score, kRow);
  const uint8_t target = uint8_t(voice | chord::kVoiceExplicit);
  int count = 0;
  bool broken = false;
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page)
    ForEachStaffOfPage(score, [&](bool marked) {
      uint8_t* staffHead = CursorBlock(score, kRow, kLevelStaff);
      broken |= !ForEachSelectedStem(score, marked, [&](uint8_t* stem) {
        if (stem[chord::kStemVoice] != target) {
          chord::ChangeStemVoice(staffHead, stem, target);
          ++count;
        }
        return true;
      });
      return true;
    });
  return broken ? -1 : count;
}

int CScoreEditor::DefaultVoices()
{
  ScoreBuffer* score = m_pScore;
  if (!score || GetCursorLevel(score, kRow) < kLevelPart)
    return -1;
  ScopedCurrentScore current(m_pEngine);
  RowPositionGuard guard(score, kRow);
  int solved = 0;
  bool broken = false;
  for (int page = 0; SeekPage(score, kRow, page) == kLevelPage; ++page)
    ForEachStaffOfPage(score, [&](bool marked) {
      // The first freed stem of each measure; the measures are solved from
      // the last so that a solver that grows one measure leaves the
      // offsets of those before it alone.
      std::vector<int> measures;
      const StaffRecords records = StaffRecords::OfRow(score, kRow);
      bool open = false, closed = false;
      for (int off = 0; records && off >= 0; off = records.Next(off)) {
        const int kind = records.KindAt(off);
        if (kind == kKindBarl || kind == kKindSend) {
          open = false;
          if (kind == kKindSend) {
            closed = true;
            break;
          }
          continue;
        }
        if (kind != kKindStem)
          continue;
        uint8_t* stem = records.AtKind(off, kKindStem, int(chord::kStemVoice) + 1);
        if (!stem || !(marked || (stem[ConstRecordHeadView::kFlags] & kSelectedBit)))
          continue;
        stem[chord::kStemVoice] &= uint8_t(~chord::kVoiceExplicit);
        if (!open)
          measures.push_back(off);
        open = true;
      }
      broken |= !closed;
      for (auto at = measures.rbegin(); at != measures.rend(); ++at) SolveMeasureAt(score, kRow, *at);
      solved += int(measures.size());
      return true;
    });
  return broken ? -1 : solved;
}
