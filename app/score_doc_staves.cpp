// Edit > Staff: a staff inserted above or below the edit cursor's staff in
// its system, or that staff left out of the system. A staff of the part
// that the system hides next to the cursor's is shown again; otherwise a
// new staff of the part is made (its number taken in every system of the
// part). The staff list is applied as one edit transaction; the inserted
// staff then takes the leading signatures of the cursor's staff.
#include "app/score_doc.h"

#include <array>
#include <cstring>

#include "editor/rect_selection.h"
#include "editor/score_editor.h"
#include "editor/staff_bracketing.h"
#include "editor/staff_table.h"
#include "score_midi/score_to_midi.h"
#include "platform/core/bytes.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/score_tree.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/staff_neighbours.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/system_view.h"

namespace {

constexpr uint8_t kPartLayoutFlags = 0x04 | 0x08;  // part flags cleared by a structure change

/// Every system's own staff list of the part; a system that showed the
/// part's list takes a copy of it first, so that it keeps the staves it
/// has when the part's list changes.
template <typename Fn>
void ForEachSystemListOfPart(ScoreBuffer* score, int part, const StaffList& partList, Fn fn)
{
  for (int page = 0; GoToPosition(score, 3, part, page, 0, 0, 0, false); ++page)
    for (int system = 0; GoToPosition(score, 3, part, page, system, 0, 0, false); ++system) {
      StaffList own(SystemView(CursorBlock(score, 3, kLevelSystem)).StaffList());
      if (!own.IsSet()) {
        std::memcpy(own.Bytes(), partList.Bytes(), StaffList::kSize);
        own.SetSetWord(1);
      }
      fn(own);
    }
}

/// The cross-staff counters of every staff of the system counted again:
/// the staves' neighbours changed.
void RecountSystemCrossStaffLinks(ScoreBuffer* score, int part, int page, int system)
{
  for (int staff = 0; GoToPosition(score, 3, part, page, system, staff, 0, false); ++staff) {
    uint8_t* head = CursorBlock(score, 3, kLevelStaff);
    kv::StoreI16LE(head, ConstStaffHeadView::kNeighbourAbove, 0);
    kv::StoreI16LE(head, ConstStaffHeadView::kNeighbourBelow, 0);
  }
  for (int staff = 0; GoToPosition(score, 3, part, page, system, staff, 0, false); ++staff)
    RecountCrossStaffLinks(score, 3);
}

/// The part's own staff numbers 0, 1, 2 ... in order.
void RenumberPartList(StaffList list)
{
  for (int i = 0; i < list.Count(); ++i) list.Entry(i).SetPartNumber(uint8_t(i));
}

}  // namespace

int CEMFDoc::EffectiveStaffCount()
{
  ScoreBuffer* score = Score();
  if (!score)
    return 0;
  ScopedCurrentScore current(m_pHeader.get());
  const uint8_t* list = GetEffectiveStaffList(score, 0);
  return list && GetCursorLevel(score, 0) >= kLevelSystem ? StaffList(const_cast<uint8_t*>(list)).Count() : 0;
}

void CEMFDoc::RegisterStaffCommands()
{
  const auto canInsert = [this](kv::CommandUpdate& u) {
    const int n = EffectiveStaffCount();
    u.Enable(n > 0 && n < kMaxStaffListEntries);
  };
  OnCommand(kInsertStaffAboveCommand, [this] { ChangeSystemStaves(kInsertStaffAboveCommand); }, canInsert);
  OnCommand(kInsertStaffBelowCommand, [this] { ChangeSystemStaves(kInsertStaffBelowCommand); }, canInsert);
  OnCommand(kRemoveStaffCommand, [this] { ChangeSystemStaves(kRemoveStaffCommand); },
            [this](kv::CommandUpdate& u) { u.Enable(EffectiveStaffCount() > 1); });
}

bool CEMFDoc::ChangeSystemStaves(int command)
{
  ScoreBuffer* score = Score();
  CScoreEditor* editor = Editor();
  if (!score || !editor)
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  MarkStavesOfSystem(*editor, 0, nullptr);
  const uint8_t* effective = GetEffectiveStaffList(score, 0);
  if (!effective || GetCursorLevel(score, 0) < kLevelStaff)
    return false;
  std::array<uint8_t, StaffList::kSize> copy{};
  std::memcpy(copy.data(), effective, copy.size());
  StaffList list(copy.data());
  const int c = GetStaffIndex(score, 0);
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
  const bool above = command == kInsertStaffAboveCommand, below = command == kInsertStaffBelowCommand;
  if (c < 0 || c >= list.Count() || ((above || below) && list.Count() >= kMaxStaffListEntries) ||
      (!above && !below && list.Count() <= 1))
    return false;
  if (!above && !below)
    list.RemoveEntry(c);

  const int wasSyncing = EnableScoreMidiSync(0);
  bool changed = false;
  {
    CScoreSession context(m_pHeader.get(), nullptr);
    if (BeginEdit(&context)) {
      ScoreBuffer* scratch = context.m_pScore;
      if (GoToPosition(scratch, 0, part, page, system, c, 0, false)) {
        uint8_t* partBlock = CursorBlock(scratch, 0, kLevelPart);
        StaffList partList(PartView(partBlock).DefaultStaffList());
        StaffList shown(GetEffectiveStaffList(scratch, 0));
        const int n = shown.Entry(c).PartNumber();
        const int last = shown.Count() - 1;
        if (above) {
          const bool hidden = c == 0 ? n > 0 : n - shown.Entry(c - 1).PartNumber() > 1;
          if (hidden && n - 1 < partList.Count()) {
            list.InsertEntry(c, list.Count());
            std::memcpy(list.Entry(c).Bytes(), partList.Entry(n - 1).Bytes(), StaffListEntry::kSize);
          } else {
            // A new staff number n: the staves from n on move down one.
            ForEachSystemListOfPart(scratch, part, partList, [&](StaffList own) { own.ShiftPartNumbers(n, true); });
            CStaffTable(partList.Bytes(), ScoreView(scratch).Instruments()).InsertEntry(n, partList.Count(), 1, 0);
            RenumberPartList(partList);
            list.ShiftPartNumbers(n, true);
            list.InsertEntry(c, list.Count());
            std::memcpy(list.Entry(c).Bytes(), list.Entry(c + 1).Bytes(), StaffListEntry::kSize);
            list.Entry(c).SetPartNumber(uint8_t(n));
          }
        } else if (below) {
          const bool hidden = c < last ? shown.Entry(c + 1).PartNumber() - n > 1 : n < partList.Count() - 1;
          if (hidden && n + 1 < partList.Count()) {
            list.InsertEntry(c + 1, list.Count());
            std::memcpy(list.Entry(c + 1).Bytes(), partList.Entry(n + 1).Bytes(), StaffListEntry::kSize);
          } else {
            ForEachSystemListOfPart(scratch, part, partList, [&](StaffList own) { own.IncPartNumbersAbove(n); });
            CStaffTable(partList.Bytes(), ScoreView(scratch).Instruments()).InsertEntry(n + 1, partList.Count(), -1, 0);
            RenumberPartList(partList);
            list.IncPartNumbersAbove(n);
            list.InsertEntry(c + 1, list.Count());
            std::memcpy(list.Entry(c + 1).Bytes(), list.Entry(c).Bytes(), StaffListEntry::kSize);
            for (int i = c + 1; i < list.Count(); ++i)
              list.Entry(i).SetPartNumber(uint8_t(list.Entry(i - 1).PartNumber() + 1));
          }
        }
        GoToPosition(scratch, 0, part, page, system, 0, 0, false);
        changed = context.ApplyStaffListAtLevel(list.Bytes(), kLevelSystem) > 0;
        CursorBlock(scratch, 0, kLevelPart)[0] &= uint8_t(~kPartLayoutFlags);
        if (changed) {
          // Groups the staff broke are mended in the part's list, and every
          // system takes the part's words again.
          bracketing::RepairStaffBracketFlags(StaffList(context.GetStaffTable(0)));
          bracketing::ApplyBracketFlagsToScore(context, 0);
        }
      }
      // A list the system has no room for changes nothing.
      if (changed)
        CommitEdit(&context, 1, nullptr);
      else
        FreeScratchScore(m_pHeader.get());
    }
  }
  score = Score();
  if (changed && (above || below) && GoToPosition(score, 0, part, page, system, above ? c + 1 : c, 0, false)) {
    // The new staff opens with the signatures of the staff it stands by.
    CopyCursorPosition(score, 0, 3);
    const int length = GetLeadingSignaturesBytes(score, 3);
    if (GoToPosition(score, 0, part, page, system, above ? c : c + 1, 0, false)) {
      if (length > 0)
        CopyStaffSignatures(length, 1);
      else
        InsertDefaultClef(1);
    }
  }
  if (changed)
    RecountSystemCrossStaffLinks(score, part, page, system);
  if (GoToPosition(score, 0, part, page, system, 0, 0, false))
    RealignBarlinesInScope(score, kLevelSystem);
  // Each staff line of the part keeps its own keys from system to system.
  if (changed && GoToPosition(score, 0, part, page, system, 0, 0, false))
    UnifyKeySignatures(score, 1);
  EnableScoreMidiSync(wasSyncing);
  if (changed) {
    ConvertScoreToMidi(score, 0, 256);
    SyncSystemRecords(score, part);
  }
  GoToPosition(score, 0, part, page, system, std::min(c, std::max(GetStaffCount(score, 0) - 1, 0)), 0, false);
  UpdateAllViews(nullptr, 0, nullptr);
  return changed;
}
