// The score document's structure commands: the New Score dialog behind
// File > New, File > Page Setup and Edit > Tempo.
#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/score_app.h"
#include "app/score_doc.h"
#include "app/score_nav_host.h"
#include "app/settings_blocks.h"
#include "app/shaded_score_view.h"
#include "app/startup_platform.h"
#include "dialogs/instrument_templates_dlg.h"
#include "dialogs/master_system_dlg.h"
#include "dialogs/new_score_dlg.h"
#include "dialogs/page_setup_dlg.h"
#include "dialogs/tempo_dlg.h"
#include "editor/master_system.h"
#include "editor/new_score_settings.h"
#include "editor/page_units.h"
#include "editor/score_session.h"
#include "editor/staff_bracketing.h"
#include "editor/system_types.h"
#include "editor/vav_reader.h"
#include "editor/vav_writer.h"
#include "platform/core/block_table.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/doc_template.h"
#include "score/cursors.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_header.h"
#include "score/system_records.h"
#include "score/score_tree.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_head_view.h"
#include "score/staff_purge.h"
#include "score/staff_spacing.h"
#include "score/structure_tables.h"
#include "score/system_view.h"
#include "score/undo_log.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"

namespace {

constexpr int kPianoType = 1;
// Join bits of a staff list entry: a grand staff's member and its first or
// last staff (drawn with a brace).
constexpr uint16_t kGrandStaffFirst = 0x0300;
constexpr uint16_t kGrandStaffLast = 0x0500;
constexpr int kScopeLevels[3] = {kLevelScore, kLevelPart, kLevelPage};
constexpr uint8_t kStaffMarkBit = 0x80;
constexpr uint8_t kRecognisedPartBit = 0x08;

// Clears the mark of every staff and the frame of every system, so that
// the next fit lays each system out afresh under the one before; a page
// keeps the room above its first system (the header's) as its top margin.
void ForgetStaffMarksAndPlaces(ScoreBuffer* score)
{
  kv::BlockTable& blocks = kv::BlockTable::Global();
  for (int p = 0; SeekPart(score, 3, p) == kLevelPart; ++p) {
    for (int g = 0; SeekPage(score, 3, g) == kLevelPage; ++g) {
      const SystemView first(SeekSystem(score, 3, 0) == kLevelSystem ? CursorBlock(score, 3, kLevelSystem)
                                                                     : nullptr);
      const uint8_t* effective = GetEffectiveDescriptor(score, 3);
      if (first && effective) {
        LevelDescriptor own(PageView(CursorBlock(score, 3, kLevelPage)).Descriptor());
        if (!own.IsSet())
          own.CopyFrom(effective);
        const int top = first.Frame().top;
        if (top > own.Word(LevelDescriptor::kTopMargin))
          own.SetWord(LevelDescriptor::kTopMargin, int16_t(top));
      }
      const ConstPageView page(CursorBlock(score, 3, kLevelPage));
      for (int s = 0; page && s < page.SystemCount(); ++s) {
        const SystemView system(blocks.Data(page.System(s)));
        if (!system)
          continue;
        system.SetFrame(Rect16{});
        for (int t = 0; t < system.StaffCount(); ++t)
          if (uint8_t* staff = blocks.Data(system.Staff(t)))
            staff[ConstStaffHeadView::kFlags] &= uint8_t(~kStaffMarkBit);
      }
      CloseSystem(score, 3);
    }
    ClosePart(score, 3);
  }
  ResetCursor(score, 3);
}

// Empties every page's image name and page number: the staves no longer
// match the scans they were read from.
void ForgetPageImages(ScoreBuffer* score)
{
  for (int p = 0; SeekPart(score, 3, p) == kLevelPart; ++p) {
    for (int g = 0; SeekPage(score, 3, g) == kLevelPage; ++g) {
      const PageView page(CursorBlock(score, 3, kLevelPage));
      std::fill_n(page.Bytes() + ConstPageView::kImageFile, ConstPageView::kImagePage - ConstPageView::kImageFile,
                  uint8_t{0});
      page.SetImagePage(0);
    }
    ClosePart(score, 3);
  }
  ResetCursor(score, 3);
}

}  // namespace

NewScoreSettings NewScoreSettingsFromDialog(const CNewScoreDlg& dialog)
{
  NewScoreSettings settings;
  const int typeId = dialog.m_nSystemType;
  settings.systemsPerPage = std::clamp(dialog.m_nSystems, 1, 32);
  settings.title = dialog.m_strTitle.toStdString();
  settings.secondTitle = dialog.m_strComposer.toStdString();
  settings.partName = dialog.m_strPartName.toStdString();
  settings.showTitle = dialog.m_bShowTitle != 0;
  settings.showSecondTitle = dialog.m_bShowComposer != 0;
  settings.thirdFlag = dialog.m_bShowPartName != 0;
  const LevelDescriptor page(const_cast<uint8_t*>(dialog.m_ldPage.data()));
  for (int w = 0; w < LevelDescriptor::kWords; ++w) settings.descriptor[size_t(w)] = page.Word(w);
  settings.staffList = dialog.m_staffList;
  StaffList list(settings.staffList.data());
  settings.stavesPerSystem = std::clamp(list.Count(), 1, 32);
  // A piano's two staves are a grand staff: a brace beside the barlines
  // joined through it.
  if (typeId == kPianoType && list.Count() == 2) {
    StaffListEntry upper = list.Entry(0), lower = list.Entry(1);
    upper.SetJoins(uint16_t(upper.Joins() | kGrandStaffFirst));
    lower.SetJoins(uint16_t(lower.Joins() | kGrandStaffLast));
  }
  settings.lineSpacing = dialog.m_nLineSpacing;
  settings.defaultTempo = std::clamp(dialog.m_nTempo, 20, 300);
  settings.clefTemplate = typeId <= kPianoType ? typeId : 0;
  settings.insertClefs = dialog.m_bInsertClefs != 0;
  settings.clefs = dialog.m_clefs;
  settings.keySignature = dialog.m_nKey;
  settings.timeNumerator = dialog.m_nMeterNumerator;
  settings.timeDenominator = dialog.m_nMeterDenominator;
  return settings;
}

bool CEMFDoc::NewScoreWithDialog()
{
  CNewScoreDlg dialog(app::Settings().VAVDocumentSettings.data(), QApplication::activeWindow());
  dialog.m_nTempo = 120;
  if (dialog.RunNewScore() != QDialog::Accepted)
    return false;
  app::Settings().VAVDocumentSettings = dialog.Defaults();
  return NewBlankScore(NewScoreSettingsFromDialog(dialog));
}

void CEMFDoc::PageSetupWithDialog()
{
  ScoreBuffer* score = Score();
  if (!score)
    return;
  CPageSetupDlg dialog(true, QApplication::activeWindow());
  {
    ScopedCurrentScore current(m_pHeader.get());
    if (const uint8_t* descriptor = GetEffectiveDescriptor(score, 0))
      std::memcpy(dialog.m_ldOriginal.data(), descriptor, LevelDescriptor::kSize);
  }
  // A descriptor from a file may hold zeros: nothing divides by them.
  ClampPageDescriptor(LevelDescriptor(dialog.m_ldOriginal.data()));
  dialog.m_nScope = 0;
  if (dialog.exec() != QDialog::Accepted)
    return;
  const LevelDescriptor page(dialog.m_ldOriginal.data());
  auto& defaults = app::Settings().VAVDocumentSettings;
  defaults[app::vav_document::kPaperSize] = uint8_t(page.Word(LevelDescriptor::kPaperSize));
  defaults[app::vav_document::kPageOrientation] = uint8_t(page.Word(LevelDescriptor::kFormat));
  for (auto [at, word] : {std::pair{app::vav_document::kPageWidth, LevelDescriptor::kWidth},
                          std::pair{app::vav_document::kPageHeight, LevelDescriptor::kHeight}}) {
    defaults[at] = uint8_t(page.Word(word));
    defaults[at + 1] = uint8_t(page.Word(word) >> 8);
  }
  const int level = kScopeLevels[std::clamp(dialog.m_nScope, 0, 2)];
  EditWholeScore([&](CScoreSession& context) { context.ApplyDescriptorAtLevel(dialog.m_ldOriginal.data(), level); });
}

void CEMFDoc::TempoWithDialog()
{
  ScoreBuffer* score = Score();
  if (!score)
    return;
  CTempoDlg dialog(QApplication::activeWindow());
  const ConstScoreView view(score);
  const int tempo = view.Tempo();
  dialog.m_tempoMark.SetBpm(tempo == 0 ? 120 : std::abs(tempo), view.TempoBeat());
  dialog.m_nVisibility = tempo >= 0 ? 1 : 0;
  if (dialog.exec() != QDialog::Accepted)
    return;
  int bpm = dialog.m_tempoMark.GetQuarterBpm();
  // A hidden mark keeps its tempo negated.
  if (dialog.m_nVisibility != 1)
    bpm = -bpm;
  const int beat = dialog.BeatCode();
  EditWholeScore([&](CScoreSession& context) {
    ScoreView scratch(context.m_pScore);
    scratch.SetTempo(int16_t(bpm));
    scratch.SetTempoBeat(int16_t(beat));
  });
  WithScore([this] {
    m_pEditor->ReloadTempoBuffer();
    ConvertScoreToMidi(Score(), 3, 0);
  });
  UpdateAllViews(nullptr);
}

void CEMFDoc::PurgeVoicesNotKept(MasterSystemState& pending)
{
  std::array<VoiceFlags, kStaffSlots> removed{};
  bool any = false;
  for (int i = 0; i < std::min(pending.MasterCount(), kStaffSlots); ++i)
    for (int v = 0; v < kVoicesPerSlot; ++v)
      if (!pending.keepVoice[size_t(i)][size_t(v)]) {
        removed[size_t(i)][size_t(v)] = 1;
        any = true;
      }
  if (!any)
    return;
  ScopedCurrentScore current(m_pHeader.get());
  ScoreBuffer* score = Score();
  if (SeekPart(score, 0, pending.part) != kLevelPart || SeekPage(score, 0, pending.page) != kLevelPage ||
      SeekSystem(score, 0, pending.system) != kLevelSystem)
    return;
  // The notes of the voices whose keep box was cleared go in the scope the
  // changes went to: one undo step of their own.
  const int level = pending.applyTo == master_system::kApplyAll ? kLevelPart : pending.applyTo;
  m_pEditor->BeginUndoStep(CScoreEditor::kScopeStaffData);
  PurgeChordPartsInLevel(score, level, removed.data());
  m_pEditor->EndUndoStep(1);
}

void CEMFDoc::MasterSystemWithDialog()
{
  if (!Score())
    return;
  // Shift and Ctrl held: the staff types instead, after a beep.
  if (CScoreApp* scoreApp = CScoreApp::Get(); scoreApp && scoreApp->Platform().ShiftAndCtrlHeld()) {
    scoreApp->Platform().Beep();
    StaveTemplatesWithDialog();
    return;
  }
  MasterSystemState state;
  {
    ScopedCurrentScore current(m_pHeader.get());
    if (GetCursorLevel(Score(), 0) < kLevelSystem || !LoadMasterSystem(*m_pEditor, state, true, true))
      return;
    state.programNames = ScoreProgramNames(m_pHeader.get(), Score());
  }
  // Each apply is one undo step; the mirror is made again from the score.
  auto apply = [this](MasterSystemState& pending) {
    const std::vector<uint32_t> shownBefore = ShownPartsBySystem(pending.part);
    CScoreSession context(m_pHeader.get(), nullptr);
    if (!BeginEdit(&context))
      return 0;
    const int written = WriteMasterSystem(context, pending);
    if (!CommitEdit(&context, 1, nullptr) || m_bEditReverted)
      return 0;
    {
      // The page fit scales what it moves: the barlines take their reach
      // from the staves' gaps now in force.
      ScopedCurrentScore current(m_pHeader.get());
      AlignBarlinesInScope(Score(), kLevelScore, 1);
    }
    // "All" with Visibility took the staves no system shows out of the
    // master: the pending numbers follow, so that the kept voices and the
    // signatures below name the same staves as the score.
    if (pending.visibility && pending.applyTo == master_system::kApplyAll) {
      std::array<int, kStaffSlots> shown{};
      const StaffList system = pending.System();
      for (int i = 0; i < system.Count(); ++i)
        if (const int part = system.Entry(i).PartNumber(); part < kStaffSlots)
          shown[size_t(part)] = 1;
      if (std::any_of(shown.begin(), shown.end(), [](int k) { return k != 0; }))
        KeepMasterStaves(pending, shown);
    }
    if (pending.visibility && pending.applyTo != master_system::kApplySuperSystem) {
      GiveShownStavesTheirSignatures(pending, shownBefore);
      PurgeVoicesNotKept(pending);
    }
    ScopedCurrentScore current(m_pHeader.get());
    ConvertScoreToMidi(Score(), 3, 0);
    SeekPart(Score(), 0, pending.part);
    SeekPage(Score(), 0, pending.page);
    SeekSystem(Score(), 0, pending.system);
    SeekStaff(Score(), 0, 0);
    LoadMasterSystem(*m_pEditor, pending, true, true);
    return written;
  };
  CMasterSystemDlg dialog(state, apply, QApplication::activeWindow());
  ScoreNavHost host(*this);
  dialog.SetNavHost(&host);
  dialog.SetReload([this](MasterSystemState& reloaded) {
    ScopedCurrentScore current(m_pHeader.get());
    return LoadMasterSystem(*m_pEditor, reloaded, true, true) != 0;
  });
  dialog.SetAddPart([](std::vector<uint8_t>& instruments) {
    CInstrumentTemplatesDlg templates(instruments.data(), true, -1, QApplication::activeWindow());
    if (templates.exec() != QDialog::Accepted || !templates.HasReturnedName())
      return std::string();
    instruments = templates.Table();
    return templates.ReturnedName().toStdString();
  });
  int answer = 0;
  {
    // The active view shades the systems away from the edit cursor while
    // the dialog is open.
    ShadedScoreView shaded(*this);
    answer = dialog.exec();
  }
  if (answer != CMasterSystemDlg::kApplyToNew)
    return;
  // Apply to New: a second score made from a copy of this one; this score
  // stays as it is.
  CScoreApp* scoreApp = CScoreApp::Get();
  if (!scoreApp)
    return;
  {
    ScopedCurrentScore current(m_pHeader.get());
    scoreApp->m_masterSystemJob.score = WriteVav(Score());
  }
  scoreApp->m_masterSystemJob.state = std::make_shared<MasterSystemState>(dialog.State());
  scoreApp->m_masterSystemJob.title = Title();
  scoreApp->m_nFlags |= CScoreApp::MasterSystemJob;
  scoreApp->GetDocTemplate(CScoreApp::kScoreMask)->OpenDocumentFile({});
  scoreApp->m_nFlags &= ~CScoreApp::MasterSystemJob;
  scoreApp->m_masterSystemJob = {};
}

bool CEMFDoc::NewFromMasterSystem(const std::vector<uint8_t>& source, const MasterSystemState* chosen,
                                  const QString& title)
{
  constexpr uint32_t kStrNoVisibleStaves = 46;
  constexpr int kPart = 0;  // the new score's one part
  if (!chosen || source.empty())
    return false;
  std::array<int, kStaffSlots> keep{};
  for (int i = 0; i < kStaffSlots; ++i) keep[size_t(i)] = chosen->inSystem[size_t(i)];
  if (std::none_of(keep.begin(), keep.end(), [](int k) { return k != 0; })) {
    kv::ShowMessage(kv::LoadString(kStrNoVisibleStaves), {}, kv::MessageIcon::Warning);
    return false;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::unique_ptr<void, void (*)(void*)> restoreCursor(
      this, [](void*) { QApplication::restoreOverrideCursor(); });
  if (!AllocateStore(false))
    return false;
  {
    VavScoreReader reader(*m_pEditor);
    if (reader.ReadVavBytes(source, title.toStdString()) != 1) {
      DeleteContents();
      return false;
    }
  }
  {
    ScopedCurrentScore current(m_pHeader.get());
    ScoreBuffer* score = Score();
    // The new score holds the chosen part alone.
    if (chosen->part < 0 || chosen->part >= GetPartCount(score)) {
      DeleteContents();
      return false;
    }
    for (int p = GetPartCount(score) - 1; p >= 0; --p)
      if (p != chosen->part && SeekPart(score, 0, p))
        RemoveCurrentPart(m_pHeader.get(), score);
    SeekPart(score, 0, kPart);
    // A clean engraved score: no longer a recognised part, no page images.
    if (uint8_t* part = CursorBlock(score, 0, kLevelPart)) {
      const PartView view(part);
      view.SetFlags(0, uint8_t(view.Flags(0) & ~kRecognisedPartBit));
    }
    ForgetPageImages(score);
    SeekPage(score, 0, chosen->page);
    SeekSystem(score, 0, chosen->system);
    SeekStaff(score, 0, 0);
    MasterSystemState state;
    LoadMasterSystem(*m_pEditor, state, true, true);
    // The dialog's master and staff set; its names, its voices (with the
    // instruments) and its spacing (with the staff types) only where its
    // options say so.
    std::memcpy(state.master.data(), chosen->master.data(), state.master.size());
    state.systemList = chosen->systemList;
    if (chosen->spacing)
      state.staffTypes = chosen->staffTypes;
    if (chosen->voices)
      state.instruments = chosen->instruments;
    state.keepVoice = chosen->keepVoice;
    KeepMasterStaves(state, keep);
    state.visibility = true;
    state.partNames = chosen->partNames;
    state.voices = chosen->voices;
    state.spacing = chosen->spacing;
    state.applyTo = master_system::kApplyAll;
    const std::vector<uint32_t> shownBefore = ShownPartsBySystem(kPart);
    WriteMasterSystem(*m_pEditor, state);
    // A staff the source hides in a system starts there with the clef, key
    // and time it has where the source shows it.
    GiveShownStavesTheirSignatures(state, shownBefore);
    // The staves' MIDI voice settings come with them whatever the options.
    if (uint8_t* table = m_pEditor->GetStaffTable(0))
      std::memcpy(table + PartStaffTableLayout::kVoiceSettings,
                  state.master.data() + PartStaffTableLayout::kVoiceSettings,
                  PartStaffTableLayout::kSize - PartStaffTableLayout::kVoiceSettings);
    // The voices the dialog does not keep are left out; the kept ones stay.
    std::array<VoiceFlags, kStaffSlots> removed{};
    bool anyRemoved = false;
    for (int i = 0; i < kStaffSlots; ++i)
      for (int v = 0; v < kVoicesPerSlot; ++v) {
        removed[size_t(i)][size_t(v)] = state.keepVoice[size_t(i)][size_t(v)] ? 0 : 1;
        anyRemoved = anyRemoved || (i < state.MasterCount() && removed[size_t(i)][size_t(v)]);
      }
    if (anyRemoved)
      PurgeChordPartsInLevel(score, kLevelPart, removed.data());
    // No staff comes over marked, and every system is flowed onto its page
    // again from the top (the kept staves close up where others left).
    ForgetStaffMarksAndPlaces(score);
    // Groups the left-out staves broke are closed again, in the part's list
    // and in every system; the new score takes the default staff spacing.
    SeekPart(score, 0, kPart);
    bracketing::RepairStaffBracketFlags(StaffList(m_pEditor->GetStaffTable(0)));
    bracketing::ApplyBracketFlagsToScore(*m_pEditor, 0);
    ApplyDefaultStaffSpacing(score);
  }
  {
    // Laid out again with the new spacing; then every system opens with
    // the keys and meter in force and a measure left without notes gets
    // its rest. The new score starts its undo history afterwards.
    RefitScore();
    ScopedCurrentScore current(m_pHeader.get());
    ScoreBuffer* score = Score();
    SeekPart(score, 0, kPart);
    UnifyKeySignatures(score, 1);
    UnifyTimeSignatures(score, 0);
    InsertEmptyRests(score, 1);
    while (CanUndo(m_pHeader.get()) && DiscardOldestUndoStep(m_pHeader.get()) != 0) {
    }
    m_pEditor->TakeFirstSnapshot();
  }
  FinishBuild();
  SetTitle(title.section('.', 0, 0) + QStringLiteral(" (new).vav"));
  SetScoreMidDocName(m_pHeader.get(), Score(), {}, Title().toStdString());
  SetModifiedFlag(true);
  return true;
}

void CEMFDoc::RegisterStructureCommands()
{
  const auto withScore = [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); };
  OnCommand(kPageSetupCommand, [this] { PageSetupWithDialog(); }, withScore);
  OnCommand(kTempoCommand, [this] { TempoWithDialog(); }, withScore);
  OnCommand(kMasterSystemCommand, [this] { MasterSystemWithDialog(); }, withScore);
  OnCommand(kInstrumentTemplatesCommand, [this] { InstrumentTemplatesWithDialog(); }, withScore);
}
