// The score document's Delete, Cut and Paste: the selection of the score is
// deleted as one undo step (objects) or one transaction (systems), copied to
// the clipboard, and clipboard data is pasted over the selection or at a
// page point. Clipboard data is checked whole before anything changes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/score_clipboard.h"
#include "app/score_doc.h"
#include "app/tempo_graph_notice.h"
#include "app/settings_blocks.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "editor/score_clip.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/row_walk.h"
#include "score/score_header.h"
#include "score/staff_neighbours.h"
#include "score/staff_purge.h"
#include "score/staff_stream.h"
#include "score/score_tree.h"
#include "score/system_records.h"

namespace {

constexpr uint32_t kStrLastPart = 44;
constexpr uint32_t kStrLastSystem = 45;
constexpr uint32_t kStrSystemsDiffer = 24697;
constexpr uint8_t kMarkBit = 0x80;
// Of the view options: pasted systems keep their syllables (on by default;
// no command changes it).
constexpr uint8_t kPasteSyllables = 0x08;

bool StaffHasSelection(ScoreBuffer* score, int row)
{
  const StaffRecords records = StaffRecords::OfRow(score, row);
  for (int off = 0; records && off >= 0; off = records.Next(off))
    if (records.At(off)[ConstRecordHeadView::kFlags] & 1)
      return true;
  return false;
}

/// Row 0 onto the first marked system of the score (parts in order);
/// false when none.
bool SeekMarkedSystem(ScoreBuffer* score)
{
  for (int part = 0; part < GetPartCount(score); ++part)
    for (int page = 0; GoToPosition(score, 0, part, page, 0, 0, 0, false); ++page)
      for (int system = 0; GoToPosition(score, 0, part, page, system, 0, 0, false); ++system) {
        CloseStaff(score, 0);
        if (CursorBlock(score, 0, kLevelSystem)[0] & kMarkBit)
          return true;
      }
  return false;
}

/// Row 0 onto the first system of the score (parts in order) with a
/// selected object, at its first staff; false when none.
bool SeekSystemWithSelection(ScoreBuffer* score)
{
  for (int part = 0; part < GetPartCount(score); ++part)
    for (int page = 0; GoToPosition(score, 0, part, page, 0, 0, 0, false); ++page)
      for (int system = 0; GoToPosition(score, 0, part, page, system, 0, 0, false); ++system)
        for (int staff = 0; GoToPosition(score, 0, part, page, system, staff, 0, false); ++staff)
          if (StaffHasSelection(score, 0))
            return GoToPosition(score, 0, part, page, system, 0, 0, false) != nullptr;
  return false;
}

/// Removes the marked systems of part, the part's last system excepted;
/// the number removed.
int RemoveMarkedSystems(CScoreSession& context, int part)
{
  ScoreBuffer* score = context.m_pScore;
  int removed = 0;
  for (int page = 0; GoToPosition(score, 0, part, page, 0, 0, 0, false); ++page)
    for (int system = 0; GoToPosition(score, 0, part, page, system, 0, 0, false);) {
      CloseStaff(score, 0);
      if (!(CursorBlock(score, 0, kLevelSystem)[0] & kMarkBit)) {
        ++system;
        continue;
      }
      if (context.CountSystemsOfPart(0) <= 1) {
        kv::ShowMessage(kv::LoadString(kStrLastSystem));
        return removed;
      }
      if (!context.RemoveSystem())
        return removed;
      ++removed;
    }
  return removed;
}

}  // namespace

uint8_t CEMFDoc::DeleteSelection(int own, CScoreSession* context)
{
  CScoreEditor* editor = Editor();
  ScoreBuffer* current = Score();
  if (!editor || !current)
    return kNothingDeleted;
  ScopedCurrentScore scoped(m_pHeader.get());
  CScoreSession& w = context ? *context : *editor;
  uint8_t result = kNothingDeleted;
  bool systemsChanged = false;
  ScoreBuffer* score = w.m_pScore;
  const uint8_t* part = CursorBlock(score, 0, kLevelPart);
  if (part && (part[0] & kMarkBit)) {
    // A whole part: the last one stays; another goes after the user agrees.
    if (GetPartCount(score) <= 1) {
      kv::ShowMessage(kv::LoadString(kStrLastPart));
    } else {
      RemovePartAsked();
      result = kPartRemoved;
    }
  } else {
    SavedCursorPosition saved;
    SaveCursorPosition(score, 0, &saved);
    if (SeekMarkedSystem(score)) {
      const int markedPart = GetPartIndex(score, 0);
      if (w.CountSystemsOfPart(0) <= 1) {
        kv::ShowMessage(kv::LoadString(kStrLastSystem));
      } else if (own) {
        CScoreSession edit(m_pHeader.get(), nullptr);
        if (!BeginEdit(&edit))
          return kNothingDeleted;
        const int removed = RemoveMarkedSystems(edit, markedPart);
        systemsChanged = CommitEdit(&edit, 1, nullptr) && !m_bEditReverted && removed > 0;
        ScoreBuffer* now = Score();
        EnableScoreMidiSync(1);
        ConvertScoreToMidi(now, 0, 256);
        SyncSystemRecords(now, GetPartIndex(now, 0));
        result = removed > 0 ? kSystemsRemoved : kNothingDeleted;
      } else if (RemoveMarkedSystems(w, markedPart) > 0) {
        result = kSystemsRemoved;
      }
    } else if (SeekSystemWithSelection(score)) {
      // The objects of one system, as one undo step of that system, or of
      // it and the neighbouring one that selected ties reach into.
      const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
      uint32_t from = 0, to = 0;
      if (own) {
        const int kind = GetSelectionTieState(score, 0);
        if (kind == -256) {
          // Ties arriving from the previous system: the step covers that
          // system and this one, recorded from there.
          SavedCursorPosition here;
          SaveCursorPosition(score, 0, &here);
          from = editor->GetPackedAddress(0);
          if (editor->FindStaffInPreviousSystem(from, &to, 0, 0)) {
            editor->BeginUndoStep(CScoreEditor::kScopeTwoSystems);
          } else {
            editor->BeginUndoStep(CScoreEditor::kScopeSystem);
            from = to = 0;
          }
          RestoreCursorPosition(score, 0, &here);
        } else {
          editor->BeginUndoStep(kind);
        }
      }
      bool changed = false;
      const int wasSynced = EnableScoreMidiSync(0);
      for (int staff = 0; GoToPosition(score, 0, part, page, system, staff, 0, false); ++staff) {
        int breve = 0;
        if (!StaffHasSelection(score, 0))
          continue;
        const std::vector<CrossSystemTie> before = CrossSystemTies(score, 0);
        if (DeleteMarkedStaffObjects(score, 0, &breve) <= 0)
          continue;
        changed = true;
        // A tie whose half went here loses its other half in the
        // neighbouring system too.
        const std::vector<CrossSystemTie> after = CrossSystemTies(score, 0);
        for (const CrossSystemTie& tie : before)
          if (std::find(after.begin(), after.end(), tie) == after.end())
            RemoveTieHalfInNeighbour(score, 0, tie);
      }
      EnableScoreMidiSync(wasSynced);
      if (changed) {
        SyncSystemRecords(score, part);
        SyncPartPagesToMidi(score, 0, part);
        result = kObjectsDeleted;
      }
      GoToPosition(score, 0, part, page, system, 0, 0, false);
      if (own && from != to) {
        // The step closes where it was opened.
        SavedCursorPosition here;
        SaveCursorPosition(score, 0, &here);
        editor->SeekPackedAddress(to, 0);
        editor->EndUndoStep(changed ? 1 : 0);
        RestoreCursorPosition(score, 0, &here);
      } else if (own) {
        editor->EndUndoStep(changed ? 1 : 0);
      }
    }
    if (result != kSystemsRemoved || !own)
      RestoreCursorPosition(score, 0, &saved);
  }
  MarkStavesOfSystem(*editor, 0, nullptr);
  if (own)
    UpdateAllViews(nullptr, result == kObjectsDeleted ? 1 : 0, nullptr);
  // A command's own change (a paste tells of the whole paste itself).
  if (systemsChanged || (own && result == kObjectsDeleted))
    ShowTempoGraphNotice();
  return result;
}

uint8_t CEMFDoc::CutSelection()
{
  if (!CopySelection())
    return kNothingDeleted;
  return DeleteSelection(1, nullptr);
}

bool CEMFDoc::CopySelection()
{
  CScoreEditor* editor = Editor();
  if (!editor || !Score())
    return false;
  ScopedCurrentScore scoped(m_pHeader.get());
  return PutScoreClip(CopyScoreSelection(*editor));
}

uint8_t CEMFDoc::PasteScore(const POINT16* point, int replace, int markings)
{
  CScoreEditor* editor = Editor();
  ScoreBuffer* score = Score();
  if (!editor || !score)
    return 0;
  // A private copy, checked whole: data that does not fit is refused before
  // anything changes.
  const std::vector<uint8_t> data = TakeScoreClip();
  const std::optional<ClipLayout> clip = CheckScoreClip(data);
  if (!clip)
    return 0;
  ScopedCurrentScore scoped(m_pHeader.get());
  POINT16 at{};
  bool overSelection = point == nullptr;
  if (point) {
    at = *point;
  } else if (GetClipSelectionKind(*editor, &at) != clip->firstTag) {
    return 0;
  }
  if (clip->firstTag == clip::kRegionBlock) {
    SavedCursorPosition saved;
    SaveCursorPosition(score, 0, &saved);
    if (!SeekStaffAtPoint(score, at)) {
      RestoreCursorPosition(score, 0, &saved);
      return 0;
    }
    const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0),
              staff = GetStaffIndex(score, 0);
    GoToPosition(score, 0, part, page, system, 0, 0, false);
    editor->BeginUndoStep(CScoreEditor::kScopeSystem);
    bool deleted = overSelection && DeleteSelection(0, nullptr) != kNothingDeleted;
    GoToPosition(score, 0, part, page, system, staff, 0, false);
    const int wasSynced = EnableScoreMidiSync(0);
    if (replace) {
      int count = 0, width = 0;
      MeasureClipRegions(*clip, &count, &width);
      deleted |= ClearPasteArea(score, count, at.x, width);
    }
    const ClipStyleMap styles = ReadClipHeader(*editor, *clip);
    const int pasted = PasteClipRegions(*editor, *clip, at.x, markings != 0, styles);
    EnableScoreMidiSync(wasSynced);
    if (pasted > 0 || deleted) {
      SyncSystemRecords(score, part);
      SyncPartPagesToMidi(score, 0, part);
    }
    GoToPosition(score, 0, part, page, system, 0, 0, false);
    editor->EndUndoStep(pasted > 0 || deleted ? 1 : 0);
    MarkStavesOfSystem(*editor, 0, nullptr);
    UpdateAllViews(nullptr, 1, nullptr);
    if (pasted > 0 || deleted)
      ShowTempoGraphNotice();
    return pasted > 0 ? clip::kRegionBlock : 0;
  }
  if (clip->firstTag != clip::kSystemBlock || clip->systems.empty())
    return 0;
  CScoreSession edit(m_pHeader.get(), nullptr);
  if (!BeginEdit(&edit))
    return 0;
  edit.m_Styles = editor->m_Styles;
  const ClipStyleMap styles = ReadClipHeader(edit, *clip);
  ScoreBuffer* scratch = edit.m_pScore;
  const auto abandon = [&] {
    // Nothing of a refused paste is kept: the scratch copy goes, with the
    // marks the selection had.
    FreeScratchScore(m_pHeader.get());
    edit.SetScore(Score());
    MarkStavesOfSystem(*editor, 0, nullptr);
    UpdateAllViews(nullptr, 1, nullptr);
  };
  if (!SeekStaffAtPoint(scratch, at)) {
    abandon();
    return 0;
  }
  const int part = GetPartIndex(scratch, 0);
  if (replace && point) {
    // Replace at a point: as many systems as arrive, from the one there.
    const int page = GetPageIndex(scratch, 0), first = GetSystemIndex(scratch, 0);
    for (size_t i = 0; i < clip->systems.size(); ++i)
      if (GoToPosition(scratch, 0, part, page, first + int(i), 0, 0, false)) {
        CloseStaff(scratch, 0);
        CursorBlock(scratch, 0, kLevelSystem)[0] |= kMarkBit;
      }
    GoToPosition(scratch, 0, part, page, first, 0, 0, false);
    SeekStaffAtPoint(scratch, at);
  }
  const bool syllables =
      (app::Settings().VAVDocumentSettings[app::vav_document::kViewOptions] & kPasteSyllables) != 0;
  const int result = PasteClipSystems(edit, *clip, at, styles, syllables);
  if (result != 1) {
    if (result == 0)
      kv::ShowMessage(kv::LoadString(kStrSystemsDiffer), {}, kv::MessageIcon::Error);
    abandon();
    return 0;
  }
  // Pasting over a selection or with Replace: the marked systems go.
  if (overSelection || replace)
    RemoveMarkedSystems(edit, GetPartIndex(edit.m_pScore, 0));
  editor->m_Styles = edit.m_Styles;
  const bool committed = CommitEdit(&edit, 1, nullptr) && !m_bEditReverted;
  ScoreBuffer* now = Score();
  GoToPosition(now, 0, part, 0, 0, 0, 0, false);
  SyncSystemRecords(now, part);
  ConvertScoreToMidi(now, 0, 256);
  MarkStavesOfSystem(*editor, 0, nullptr);
  UpdateAllViews(nullptr, 0, nullptr);
  if (committed)
    ShowTempoGraphNotice();
  return clip::kSystemBlock;
}
