// Edit > System > Insert Above, Insert Below and Remove, and the part
// commands Insert Above, Insert Below and Remove. Each is one transaction:
// the change is made on a scratch copy, the systems are flowed onto the
// pages again and the MIDI mirror is made again from the score.
#include <QApplication>
#include <algorithm>
#include <cstring>

#include "app/custom_msg_box.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/tempo_graph_notice.h"
#include "app/settings_blocks.h"
#include "dialogs/new_score_dlg.h"
#include "editor/new_score_settings.h"
#include "editor/page_fit.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "editor/score_session.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/part_view.h"
#include "score/row_walk.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_scanner.h"
#include "score/staff_spacing.h"
#include "score/staff_stream.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/undo_log.h"
#include "score_midi/score_to_midi.h"

namespace {

constexpr uint32_t kStrDeletePart = 41;  // "Are you sure you want to delete current part?"
constexpr uint32_t kStrAppTitle = 57344;
constexpr uint32_t kStrTempoGraphStale = 122;
constexpr uint32_t kStrDoNotShowInformation = 124;
constexpr int kBackgroundGraphs = 1;
constexpr int kTempoController = 0x20;
// The part's layout bits that a structural change leaves stale.
constexpr uint8_t kPartFitBits = 0x04 | 0x08;

void ClearPartFitBits(ScoreBuffer* score, int row)
{
  if (uint8_t* part = CursorBlock(score, row, kLevelPart)) {
    PartView view(part);
    view.SetFlags(0, uint8_t(view.Flags(0) & ~kPartFitBits));
  }
}

/// Puts row on a system of part at page, system; false when there is none.
bool SeekSystemOf(ScoreBuffer* score, int row, int part, int page, int system)
{
  return system >= 0 && SeekPart(score, row, part) == kLevelPart && SeekPage(score, row, page) == kLevelPage &&
         SeekSystem(score, row, system) == kLevelSystem;
}

/// Moves row to the system after its own (step 1), crossing to the first
/// system of the next page, or before it (step -1), crossing to the last
/// system of the previous page. False when there is none (row then
/// somewhere in the part).
bool StepSystem(ScoreBuffer* score, int row, int step)
{
  const int part = GetPartIndex(score, row), page = GetPageIndex(score, row), system = GetSystemIndex(score, row);
  if (step > 0) {
    if (SeekSystemOf(score, row, part, page, system + 1))
      return true;
    return SeekSystemOf(score, row, part, page + 1, 0);
  }
  if (system > 0)
    return SeekSystemOf(score, row, part, page, system - 1);
  if (page == 0 || SeekPart(score, row, part) != kLevelPart || SeekPage(score, row, page - 1) != kLevelPage)
    return false;
  return SeekSystemOf(score, row, part, page - 1, GetSystemCount(score, row) - 1);
}

void SeekFirstStaff(ScoreBuffer* score, int row)
{
  if (GetStaffCount(score, row) > 0)
    SeekStaff(score, row, 0);
}

}  // namespace

void ShowTempoGraphNotice()
{
  if (CEMFView::GraphDisplayMode() != kBackgroundGraphs || CEMFView::GraphController() != kTempoController ||
      !app::AppSettings().Flag(app::app_flags::kWarnTempoGraph))
    return;
  int ticked = 1;
  CustomMessageBox(kStrAppTitle, kStrTempoGraphStale, kStrDoNotShowInformation, kLayoutOk | kIconInformation,
                   &ticked);
  if (ticked)
    app::AppSettings().SetFlag(app::app_flags::kWarnTempoGraph, false);
}

bool CEMFDoc::FinishStructureCommand(bool done)
{
  // The mirror is made again also when the change was refused: the commit
  // may have touched the score before it was taken back.
  WithScore([this] { ConvertScoreToMidi(Score(), 0, 256); });
  if (done) {
    SetModifiedFlag(true);
    UpdateAllViews(nullptr, 0, nullptr);
  }
  return done;
}

void CEMFDoc::InstallSystemAndPartCommands()
{
  const auto onSystem = [this](kv::CommandUpdate& u) {
    ScoreBuffer* score = Score();
    u.Enable(score && GetCursorLevel(score, 0) >= kLevelSystem);
  };
  OnCommand(kInsertSystemAboveCommand, [this] { InsertSystem(false); }, onSystem);
  OnCommand(kInsertSystemBelowCommand, [this] { InsertSystem(true); }, onSystem);
  OnCommand(
      kRemoveSystemCommand, [this] { RemoveSystem(); },
      [this](kv::CommandUpdate& u) {
        ScoreBuffer* score = Score();
        if (!score || GetCursorLevel(score, 0) < kLevelSystem) {
          u.Enable(false);
          return;
        }
        ScopedCurrentScore current(m_pHeader.get());
        u.Enable(GetSystemCount(score, 0) > 1 || GetPageCount(score, 0) > 1);
      });
  const auto withScore = [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); };
  OnCommand(kInsertPartAboveCommand, [this] { InsertPartWithDialog(false); }, withScore);
  OnCommand(kInsertPartBelowCommand, [this] { InsertPartWithDialog(true); }, withScore);
  OnCommand(
      kRemovePartCommand, [this] { RemovePartAsked(); },
      [this](kv::CommandUpdate& u) {
        ScoreBuffer* score = Score();
        u.Enable(score && GetPartCount(score) > 1);
      });
}

bool CEMFDoc::InsertSystem(bool below)
{
  ScoreBuffer* score = Score();
  if (!score || GetCursorLevel(score, 0) < kLevelSystem)
    return false;
  ScoreHeaderBuffer* header = m_pHeader.get();
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
  const int wasSynced = EnableScoreMidiSync(0);
  bool done = false;
  {
    CScoreSession context(header, nullptr);
    if (BeginEdit(&context)) {
      ScoreBuffer* scratch = context.m_pScore;
      ScopedCurrentScore current(header);
      SeekSystemOf(scratch, 0, part, page, system);
      if (context.InsertSystemAt(below ? kNextIndex : -1, nullptr)) {
        // The new system takes the staff list and staves of its neighbour:
        // the one after it for Above, the one before it for Below.
        SeekSystemOf(scratch, 3, part, page, GetSystemIndex(scratch, 0) + (below ? -1 : 1));
        uint8_t* own = GetStaffList(scratch, 0);
        const uint8_t* model = GetEffectiveStaffList(scratch, 3);
        if (own && model && own != model)
          std::memcpy(own, model, StaffList::kSize);
        if (GetStaffCount(scratch, 0) == 0)
          BuildStavesFromStaffList(scratch);
        CloseStaff(scratch, 0);
        SystemFitRequest request;
        request.Init(1);
        context.PrepareSystemInsert(0, below ? 2 : 1, &request);
        ClearPartFitBits(scratch, 0);
        done = CommitEdit(&context, 1, &request) && !m_bEditReverted;
      }
    }
  }
  if (done) {
    ScopedCurrentScore current(header);
    score = Score();
    // The edit cursor on the new system's first staff, with barlines at
    // both ends of its staves.
    SeekSystemOf(score, 0, part, page, system);
    StepSystem(score, 0, below ? 1 : -1);
    SeekFirstStaff(score, 0);
    m_pEditor->ApplyBarlinesToStaves();
    // Each new staff opens with the signatures of the staff beside it in
    // the neighbouring system, or with the default clef.
    SeekSystemOf(score, 3, part, GetPageIndex(score, 0), GetSystemIndex(score, 0));
    StepSystem(score, 3, below ? -1 : 1);
    CloseStaff(score, 0);
    const int staves = std::min<int>(GetStaffCount(score, 0), GetStaffCount(score, 3));
    for (int staff = 0; staff < staves; ++staff) {
      SeekStaff(score, 0, staff);
      SeekStaff(score, 3, staff);
      const int length = GetLeadingSignaturesBytes(score, 3);
      if (length > 0)
        CopyStaffSignatures(length, 1);
      else
        InsertDefaultClef(1);
      CloseStaff(score, 0);
      CloseStaff(score, 3);
    }
    if (below) {
      UnifyTimeSignatures(score, 0);
      SeekSystemOf(score, 0, part, page, system);
      SeekFirstStaff(score, 0);
    } else {
      SeekFirstStaff(score, 0);
    }
    SyncSystemRecords(score, part);
  }
  EnableScoreMidiSync(wasSynced);
  FinishStructureCommand(done);
  if (done)
    ShowTempoGraphNotice();
  return done;
}

bool CEMFDoc::RemoveSystem()
{
  ScoreBuffer* score = Score();
  if (!score || GetCursorLevel(score, 0) < kLevelSystem)
    return false;
  ScoreHeaderBuffer* header = m_pHeader.get();
  {
    ScopedCurrentScore current(header);
    if (GetSystemCount(score, 0) <= 1 && GetPageCount(score, 0) <= 1)
      return false;
  }
  const int part = GetPartIndex(score, 0), page = GetPageIndex(score, 0), system = GetSystemIndex(score, 0);
  // Marks and graph panes would be carried into the score the edit makes.
  if (app::Settings().VAVViewSettings[app::vav_view::kControllerModes] & 0x0F)
    m_pEditor->ResetGraphPanes(1);
  {
    ScopedCurrentScore current(header);
    MarkStavesOfSystem(*m_pEditor, 0, nullptr);
  }
  const int wasSynced = EnableScoreMidiSync(0);
  bool done = false;
  {
    CScoreSession context(header, nullptr);
    if (BeginEdit(&context)) {
      ScopedCurrentScore current(header);
      SeekSystemOf(context.m_pScore, 0, part, page, system);
      // The removed system's height goes to the one above it (or to the
      // page's top space).
      context.AbsorbRemovedSystemSpace(0);
      if (context.RemoveSystem()) {
        ClearPartFitBits(context.m_pScore, 0);
        SystemFitRequest request;
        request.Init(0);
        done = CommitEdit(&context, 1, &request) && !m_bEditReverted;
      } else {
        CommitEdit(&context, 0, nullptr);
      }
    }
  }
  if (done) {
    ScopedCurrentScore current(header);
    score = Score();
    // The cursor on the system that took the removed one's place, else the
    // one before it.
    if (!SeekSystemOf(score, 0, part, page, system) && !SeekSystemOf(score, 0, part, page, system - 1) &&
        !SeekSystemOf(score, 0, part, std::max(0, page - 1), 0))
      SeekSystemOf(score, 0, part, 0, 0);
    SeekFirstStaff(score, 0);
    SyncSystemRecords(score, part);
  }
  EnableScoreMidiSync(wasSynced);
  FinishStructureCommand(done);
  if (done)
    ShowTempoGraphNotice();
  return done;
}

bool CEMFDoc::RemovePartAsked()
{
  ScoreBuffer* score = Score();
  if (!score || GetPartCount(score) < 2)
    return false;
  if (kv::ShowMessage(kv::LoadString(kStrDeletePart), {}, kv::MessageIcon::Question, kv::MessageButtons::YesNo) !=
      kv::MessageAnswer::Yes)
    return false;
  const int part = GetPartIndex(score, 0);
  EditWholeScore([part](CScoreSession& context) {
    SeekPart(context.m_pScore, 0, part);
    context.RemovePart();
  });
  {
    ScopedCurrentScore current(m_pHeader.get());
    score = Score();
    SeekPart(score, 0, std::min<int>(part, GetPartCount(score) - 1));
    SeekSystemOf(score, 0, GetPartIndex(score, 0), 0, 0);
    SeekFirstStaff(score, 0);
  }
  WithScore([this] { ConvertScoreToMidi(Score(), 0, 256); });
  SetModifiedFlag(true);
  UpdateAllViews(nullptr, 0, nullptr);
  return true;
}

bool CEMFDoc::InsertPartWithDialog(bool below)
{
  ScoreBuffer* score = Score();
  if (!score)
    return false;
  CNewScoreDlg dialog(app::Settings().VAVDocumentSettings.data(), QApplication::activeWindow());
  {
    const ConstScoreView view(score);
    if (dialog.RunNewPart(QString::fromStdString(view.Title()), QString::fromStdString(view.Subtitle())) !=
        QDialog::Accepted)
      return false;
  }
  return InsertPart(below, NewScoreSettingsFromDialog(dialog));
}

void CEMFDoc::CopyPartSignatures(const NewScoreSettings& settings, int offset)
{
  ScoreBuffer* score = Score();
  NewScoreSettings opening = settings;
  // The part dialog offers no key or time: the new part takes those the
  // part beside it opens with.
  const int neighbour = GetPartIndex(score, 0) + offset;
  if (neighbour >= 0 && SeekSystemOf(score, 3, neighbour, 0, 0) && SeekStaff(score, 3, 0) == kLevelStaff) {
    opening.keySignature = CStaffScanner(m_pEditor.get(), 3).GetStaffKeySig();
    const StaffRecords records = StaffRecords::OfRow(score, 3);
    for (int off = 0; off >= 0; off = records.Next(off))
      if (const uint8_t* time = records.AtKind(off, kKindTmsg, ConstTimeSigRecordView::kMinSize)) {
        opening.timeNumerator = ConstTimeSigRecordView(time).Numerator();
        opening.timeDenominator = ConstTimeSigRecordView(time).Denominator();
        break;
      }
  }
  ResetCursor(score, 3);
  ApplyOpeningSignatures(opening);
}

bool CEMFDoc::InsertPart(bool below, const NewScoreSettings& settings)
{
  ScoreBuffer* score = Score();
  if (!score)
    return false;
  ScoreHeaderBuffer* header = m_pHeader.get();
  const int part = std::max<int>(0, GetPartIndex(score, 0));
  bool done = false;
  {
    CScoreSession context(header, nullptr);
    if (!BeginEdit(&context))
      return false;
    ScopedCurrentScore current(header);
    ScoreBuffer* scratch = context.m_pScore;
    SeekPart(scratch, 0, part);
    CloseStaff(scratch, 0);
    SeekPart(scratch, 0, part);
    // The dialog's staff list names its instruments and staff types by the
    // default tables: they join the score's tables and the list is mapped
    // onto them. One that finds no room leaves its staves on the first.
    NewScoreSettings merged = settings;
    bool made = context.InsertPartNamed(below ? kNextIndex : -1, settings.partName.c_str(), "") != 0;
    if (made) {
      context.MergeSetupTables(merged);
      if (merged.descriptor[0] != 0) {
        LevelDescriptor own(PartView(CursorBlock(scratch, 0, kLevelPart)).Descriptor());
        for (int w = 0; w < LevelDescriptor::kWords; ++w) own.SetWord(w, merged.descriptor[size_t(w)]);
      }
    }
    made = made && InsertPage(header, scratch, 0) && context.BuildPartFromSetup(merged);
    if (made) {
      InitPartVoiceSettings(scratch, 0);
      done = CommitEdit(&context, 1, nullptr) && !m_bEditReverted;
    } else {
      CommitEdit(&context, 0, nullptr);
      // A part the store could not make is taken back whole.
      if (CanUndo(header)) {
        ScoreBuffer* restored = nullptr;
        ScoreUndo(header, &restored);
        if (restored)
          m_pEditor->SetScore(restored);
      }
    }
  }
  if (done) {
    ScopedCurrentScore current(header);
    score = Score();
    const int newPart = below ? part + 1 : part;
    SeekPart(score, 0, newPart);
    SeekSystemOf(score, 0, newPart, 0, 0);
    CopyPartSignatures(settings, below ? -1 : 1);
    // The new part takes one meter and one key line through all systems.
    SeekSystemOf(score, 0, newPart, 0, 0);
    UnifyTimeSignatures(score, 1);
    UnifyKeySignatures(score, 0);
    SyncSystemRecords(score, newPart);
    SeekSystemOf(score, 0, newPart, 0, 0);
    SeekFirstStaff(score, 0);
  }
  return FinishStructureCommand(done);
}
