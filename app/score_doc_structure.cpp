// The score document's structure commands: Transpose, Unify Signatures,
// Remove System and Remove Part.
#include <QApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "app/score_doc.h"
#include "chords/guitar_chord_lib.h"
#include "dialogs/transpose_sheet.h"
#include "dialogs/unify_score_dlg.h"
#include "editor/editor_hooks.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "editor/score_editor.h"
#include "editor/staff_passes.h"
#include "editor/staff_table.h"
#include "editor/transposer.h"
#include "platform/core/progress.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/guitar_chord_record.h"
#include "score/hooks.h"
#include "score/object_kinds.h"
#include "score/object_records.h"
#include "score/row_walk.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_scanner.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/undo_log.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"

namespace {

constexpr uint32_t kStrTransposing = 261;         // "Transposition, please wait..."
constexpr uint32_t kStrTransposeFailed = 24744;  // "Transposition failed. ..."
constexpr uint32_t kStrTransposeLeavesStaff = 24745;  // "Transposition failed. A note would ..."

// The choices of the Type page, kept from one Transpose command to the next
// for the program's run.
TransposeSettings& SavedTransposeSettings()
{
  static TransposeSettings settings;
  return settings;
}

// The highest measure number on the barlines of the part of row 0.
int LastMeasureOfPart(ScoreBuffer* score, int part)
{
  // Stays 1 when the part can't be found or has no barlines.
  int last = 1;
  RowPositionGuard keep(score, 3);
  if (SeekPart(score, 3, part) != kLevelPart)
    return last;
  for (int page = 0; SeekPage(score, 3, page) == kLevelPage; ++page)
    for (int sys = 0; SeekSystem(score, 3, sys) == kLevelSystem; ++sys) {
      // Only the top staff of a system is read for barlines; a system with no staff is skipped.
      if (SeekStaff(score, 3, 0) != kLevelStaff)
        continue;
      const StaffRecords r = StaffRecords::OfRow(score, 3);
      // Next gives a negative offset after the last record. Measure numbers count by size alone,
      // so a barline holding -12 raises a smaller result to 12.
      for (int off = 0; off >= 0; off = r.Next(off))
        if (r.KindAt(off) == kKindBarl)
          last = std::max(last, std::abs(int(ConstBarlineRecordView(r.At(off)).MeasureNumber())));
    }
  return last;
}

}  // namespace

void CEMFDoc::InstallStructureCommands()
{
  const auto enableWithScore = [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); };
  OnCommand(kTransposeCommand, [this] { TransposeWithSheet(); }, enableWithScore);
  OnCommand(
      kUnifySignaturesCommand,
      [this] {
        CUnifyScoreDlg dialog(QApplication::activeWindow());
        if (dialog.exec() == QDialog::Accepted)
          UnifySignatures(dialog.m_bUnifyKeyAndTime ? dialog.m_nKeyAndTimeBasis : -1,
                          dialog.m_bUnifyClefs ? dialog.m_nClefBasis : -1, dialog.m_bInsertEmptyRests != 0);
      },
      enableWithScore);
}

// A basis below 0 skips that kind of signature. The passes and the MIDI conversion share one undo
// step.
void CEMFDoc::UnifySignatures(int keyAndTimeBasis, int clefBasis, bool insertRests)
{
  CScoreEditor* editor = Editor();
  if (!editor || !Score())
    return;
  {
    ScopedCurrentScore current(m_pHeader.get());
    CScorePosGuard keep(editor, 0, true);
    // Sync stays off while the passes rewrite the staves and is on again before ConvertScoreToMidi
    // makes the MIDI from the finished score.
    EnableScoreMidiSync(0);
    editor->BeginUndoStep(CScoreEditor::kScopeStaffData);
    // The choices run opposite to the mode the pass takes: basis 0 becomes mode 1 and basis 1
    // becomes mode 0. The key and time basis below is turned round in the same way.
    if (clefBasis >= 0)
      UnifyClefs(editor->m_pScore, 1 - clefBasis);
    if (keyAndTimeBasis >= 0) {
      const int mode = keyAndTimeBasis == 0 ? 1 : 0;
      UnifyTimeSignatures(editor->m_pScore, mode);
      UnifyKeySignatures(editor->m_pScore, mode);
    }
    if (insertRests)
      InsertEmptyRests(editor->m_pScore, 1);
    EnableScoreMidiSync(1);
    ConvertScoreToMidi(editor->m_pScore, 1, 256);
    editor->EndUndoStep(1);
  }
  SetModifiedFlag(true);
  UpdateAllViews(nullptr, 1, nullptr);
}

// Gathers what the sheet needs from the cursor staff and the selection, then turns the answers
// into a TransposeRequest. Row 0 may be moved here, but the edit itself is left to Transpose.
void CEMFDoc::TransposeWithSheet()
{
  CScoreEditor* editor = Editor();
  ScoreBuffer* score = Score();
  if (!editor || !score)
    return;
  ScopedCurrentScore current(m_pHeader.get());
  // Key, clef and staff list are read at row 0, so the cursor must be on a staff. If it stands
  // higher, it goes to the first staff of its part's first system, with a part index of -1 taken
  // as 0; if a seek on the way fails, the command ends.
  if (GetCursorLevel(score, 0) < kLevelStaff &&
      !(SeekPart(score, 0, std::max<int>(0, GetPartIndex(score, 0))) == kLevelPart && SeekPage(score, 0, 0) == kLevelPage &&
        SeekSystem(score, 0, 0) == kLevelSystem && SeekStaff(score, 0, 0) == kLevelStaff))
    return;
  const int part = GetPartIndex(score, 0);
  const int lastMeasure = LastMeasureOfPart(score, part);
  CStaffScanner scanner(editor, 0);
  const int staffKey = scanner.GetStaffKeySig();
  const int staffClef = scanner.GetStaffClef();
  const int cursorStaff = GetStaffIndex(score, 0);

  // The measures selected give the "Selected Area".
  const uint32_t selected = GetSelectedMeasureRange(*editor, 0);
  // The range is packed with the first measure in the low 16 bits and the last in the high 16:
  // 0x00080003 means measures 3 to 8. Zero means no selection, and both ends then reach the sheet
  // as 0.
  const int selectionFirst = selected ? editor->ToDisplayIndex(int(selected & 0xFFFF)) : 0;
  const int selectionLast = selected ? editor->ToDisplayIndex(int(selected >> 16)) : 0;
  // The sheet works in display numbers, so measures pass through ToDisplayIndex on the way in and
  // FromDisplayIndex on the way out.
  CTransposeSheet sheet(editor->ToDisplayIndex(lastMeasure), selectionFirst, selectionLast,
                        QApplication::activeWindow(), editor->ToDisplayIndex(1));
  std::vector<QString> names;
  if (StaffList list{GetEffectiveStaffList(score, 0)}) {
    const CStaffTable parts(editor->GetStaffTable(0), ScoreView(score).Instruments());
    for (int i = 0; i < list.Count(); ++i)
      names.push_back(QString::fromStdString(parts.GetPartName(list.Entry(i).PartNumber())));
  }
  sheet.LimitsPage().SetParts(names, cursorStaff);
  // Lets the limits page look up the clef and key for a staff row and a starting measure, given as
  // a display number. A negative part number is read as part 0.
  sheet.LimitsPage().m_keyAndClefInForce = [editor, score](int row, int firstMeasure, int& clef, int& key) {
    const int staffPart = editor->GetStaffPartNumber(0, row);
    CStaffScanner s(editor, 0);
    const int measure = editor->FromDisplayIndex(firstMeasure);
    clef = s.FindClefInForce(measure, std::max(0, staffPart));
    key = s.FindKeySigInForce(measure, std::max(0, staffPart));
    (void)score;
  };
  // The remembered choices come first; key and clef then follow the cursor staff, not the last
  // command.
  sheet.TypePage().Load(SavedTransposeSettings());
  sheet.TypePage().SetKey(staffKey);
  sheet.TypePage().SetClef(staffClef);
  if (sheet.exec() != QDialog::Accepted)
    return;

  TransposeRequest request;
  sheet.TypePage().Store(SavedTransposeSettings());
  request.settings = SavedTransposeSettings();
  request.key = sheet.TypePage().GetKey();
  request.clef = sheet.TypePage().GetClef();
  const CTransposeLimitsPage& limits = sheet.LimitsPage();
  if (const auto range = limits.ChosenRange()) {
    request.firstMeasure = editor->FromDisplayIndex(range->first);
    request.lastMeasure = editor->FromDisplayIndex(range->second);
  }
  // Entry 0 means no part filter, given as -1; entry 3 stands for staff row 2. The voice is
  // shifted the same way, so 0 becomes -1 and 1 becomes 0.
  request.partFilter = limits.m_nPart > 0 ? editor->GetStaffPartNumber(0, limits.m_nPart - 1) : -1;
  request.voice = limits.m_nVoice - 1;
  Transpose(request);
}

// Runs the change as one undo step: ties first, then the transposer, then the step is kept,
// dropped or taken back. Unchanged means there was no score to work on or the transposer reported
// 0; Failed means the step was undone and the user told.
CEMFDoc::TransposeResult CEMFDoc::Transpose(const TransposeRequest& request)
{
  CScoreEditor* editor = Editor();
  ScoreBuffer* score = Score();
  if (!editor || !score)
    return TransposeResult::Unchanged;
  ScoreHeaderBuffer* header = m_pHeader.get();
  ScopedCurrentScore current(header);
  const TransposeSettings& s = request.settings;
  int result = 0;
  bool failed = false, leftStaff = false;
  {
    CScorePosGuard keep(editor, 0, true);
    const int part = std::max<int>(0, GetPartIndex(score, 0));
    // The key the change starts from: the one in force at the range in the
    // chosen part, or the cursor staff's.
    int oldKey = CStaffScanner(editor, 0).GetStaffKeySig();
    if (request.partFilter >= 0)
      oldKey = CStaffScanner(editor, 0).FindKeySigInForce(std::max(1, request.firstMeasure), request.partFilter);
    // Opened before the tie pass, so that what the pass changes is undone together with the
    // transposition.
    editor->BeginUndoStep(CScoreEditor::kScopeStaffData);
    CTiePass(*editor).Run();
    CTransposer transposer(*editor, part, request.firstMeasure, request.lastMeasure, request.partFilter, request.voice,
                           s.adjustStems != 0, s.transposeSymbols != 0, s.strategy);
    // The chord library as the file holds it now (the Guitar Chord dialog
    // saves what it adds), read at the first chord symbol and again after
    // the dialog was shown.
    CGuitarChordLib library;
    bool libraryRead = false;
    transposer.m_onChordSymbol = [editor, &library, &libraryRead](int offset, int lookupMode) {
      if (!libraryRead) {
        library.Load();
        libraryRead = true;
      }
      CGuchObj chord(editor, 0, offset, guitar_chord::kShowLabel | guitar_chord::kShowDiagram, 90);
      // Without a library there is nothing to choose from: no dialog.
      if (RematchChordDiagram(chord, library) >= 0 || lookupMode != 1 || library.IsEmpty())
        return;
      // "Ask for New Symbol": the library has no diagram for the new chord,
      // so the Guitar Chord dialog's diagram editor opens on it. The record
      // keeps its size: the walk goes on where it stood.
      uint8_t* record = chord.GetTyped(kGuchTag, CGuchObj::kSize);
      if (!record)
        return;
      std::array<uint8_t, CGuchObj::kSize> copy;
      // The dialog works on a copy and the record is fetched afresh afterwards, so no pointer
      // taken before the dialog is used to write into the score.
      std::memcpy(copy.data(), record, copy.size());
      EditorServices& services = CurrentEditorServices();
      auto [flags, scale] = services.GuitarChordDisplay();
      const bool changed = services.ChangeGuitarChordDiagram(copy.data(), flags, scale);
      libraryRead = false;
      if (!changed)
        return;
      // The chord alone changes: the symbol keeps its place and size.
      CGuchObj edited(editor, 0, offset, flags, scale);
      if (uint8_t* again = edited.GetTyped(kGuchTag, CGuchObj::kSize)) {
        constexpr size_t kChordAt = CGuitarChordLib::kChordAt;
        std::memcpy(again + kChordAt, copy.data() + kChordAt, guitar_chord::kSize);
        guitar_chord::Sanitize(again + kChordAt);
      }
    };
    {
      kv::ProgressScope progress(kv::LoadString(kStrTransposing), transposer.CountStaves(), true);
      // The transposer gets the address of an object that lives only in this inner block, so the
      // transposing has to finish inside it; afterwards only its result flags are read.
      transposer.SetProgress(&progress);
      EnableScoreMidiSync(0);
      switch (s.type) {
        case TransposeSettings::kClef:
          result = transposer.TransposeByClef(request.clef, s.octaves);
          break;
        case TransposeSettings::kKey:
          // The key change is passed as a difference: from 1 to a requested 3 it is 2, from 3 to
          // -1 it is -4.
          result = transposer.TransposeByKey(request.key - oldKey, s.direction, s.askForNewSymbol);
          break;
        default:
          result = transposer.TransposeByPitch(s.halfSteps, s.enharmonically, s.askForNewSymbol);
          break;
      }
      EnableScoreMidiSync(1);
    }
    failed = transposer.Failed();
    leftStaff = transposer.LeftStaffRange();
    // Leaving here skips the modified flag, the redraw and the MIDI conversion.
    if (result == 0) {
      editor->EndUndoStep(0);
      return TransposeResult::Unchanged;
    }
    // Read before the step is closed, because afterwards it would no longer tell whether Undo was
    // available before this command.
    const int couldUndo = CanUndo(header);
    editor->EndUndoStep(1);
    if (failed) {
      // Taken back at once, leaving nothing to redo and Undo as it was.
      ScoreBuffer* restored = nullptr;
      ScoreUndo(header, &restored);
      while (DiscardNewestRedoStep(header)) {
      }
      header->m_canRedo = 0;
      header->m_canUndo = int16_t(couldUndo);
      // The undo may hand back another buffer, so from here on editor->m_pScore is used instead of
      // the local score pointer.
      if (restored)
        editor->SetScore(restored);
      for (int p = 0; p < GetPartCount(editor->m_pScore); ++p) SyncSystemRecords(editor->m_pScore, p);
      MarkScoreMidiDirty(header, editor->m_pScore);
      CurrentScoreMidiFacade().InvalidateScoreMidi(editor->m_pScore);
    }
  }
  // The position guard's block has ended, so the views redraw and the message opens with the guard
  // released.
  if (failed) {
    UpdateAllViews(nullptr);
    kv::ShowMessage(std::string(kv::LoadString(leftStaff ? kStrTransposeLeavesStaff : kStrTransposeFailed)),
                    {}, kv::MessageIcon::Warning);
    return TransposeResult::Failed;
  }
  SetModifiedFlag(true);
  UpdateAllViews(nullptr, 1, nullptr);
  ConvertScoreToMidi(editor->m_pScore, 0, 256);
  return TransposeResult::Done;
}
