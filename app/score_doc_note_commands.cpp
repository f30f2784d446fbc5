// Edit > Special commands on the selected notes (Beam Notes, Flip Stem,
// Split Voices) and Playback > Graphical Controller's Reset and Normalize
// Velocity, each one undo step with the MIDI mirror brought up to date.
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "editor/selected_note_commands.h"
#include "editor/velocity_commands.h"
#include "editor/voice_tools.h"
#include "score/cursors.h"
#include "score/score_header.h"
#include "score_midi/score_to_midi.h"

namespace {

// VAVViewSettings controller byte: the velocity graph (high nibble).
constexpr uint8_t kVelocityController = 0x10;

}  // namespace

bool CEMFDoc::RunOnSelectedNotes(const std::function<int(CScoreEditor&)>& command)
{
  CScoreEditor* editor = Editor();
  if (!Score() || !HasSelectedNotes(*editor))
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  {
    CScorePosGuard guard(editor, 0, false);
    editor->BeginUndoStep(CScoreEditor::kScopeStaffData);
    const int changed = command(*editor);
    if (changed > 0 && editor->m_pScore)
      SyncPartPagesToMidi(editor->m_pScore, 0, CursorOf(editor->m_pScore, 0).Index(kLevelPart));
    editor->EndUndoStep(changed > 0 ? 1 : 0);
  }
  MarkStavesOfSystem(*editor, 0, nullptr);
  UpdateAllViews(nullptr, 1, nullptr);
  return true;
}

void CEMFDoc::RegisterNoteCommands()
{
  const auto enabled = [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); };
  OnCommand(kBeamNotesCommand, [this] { RunOnSelectedNotes(BeamSelectedNotes); }, enabled);
  // Without selected notes Flip Stem turns the stem-flip toggle of new
  // notes on or off; the menu item shows it checked while it is on.
  OnCommand(
      kFlipStemCommand,
      [this] {
        if (Score() && !RunOnSelectedNotes(FlipStems))
          ToolPalette().ToggleStemFlip();
      },
      [this](kv::CommandUpdate& u) {
        u.Enable(Score() != nullptr);
        u.SetCheck((ToolPalette().ModeWord() & 0x1) != 0);
      });
  OnCommand(kSplitVoicesCommand, [this] { RunOnSelectedNotes(SplitVoices); }, enabled);
  OnCommand(
      kResetVelocityCommand,
      [this] { ChangeVelocities([](CScoreEditor& e) { return ResetVelocities(e); }, false); }, enabled);
  OnCommandRange(kFirstNormalizeCommand, kFirstNormalizeCommand + 3, [this](int id) {
    const double factor = (id - kFirstNormalizeCommand + 1) * 0.2;
    ChangeVelocities([factor](CScoreEditor& e) { return NormalizeVelocities(e, factor); }, true);
  }, enabled);
}

void CEMFDoc::ChangeVelocities(const std::function<int(CScoreEditor&)>& change, bool reloadTempo)
{
  CScoreEditor* editor = Editor();
  if (!Score())
    return;
  ScopedCurrentScore current(m_pHeader.get());
  int changed = 0;
  {
    CScorePosGuard guard(editor, 0, false);
    editor->BeginUndoStep(CScoreEditor::kScopeStaffData);
    changed = change(*editor);
    if (changed > 0)
      for (int part = 0; part < GetPartCount(editor->m_pScore); ++part)
        SyncPartPagesToMidi(editor->m_pScore, 0, part);
    // The velocity graph shows the values just replaced.
    const uint8_t modes = app::Settings().VAVViewSettings[app::vav_view::kControllerModes];
    if (changed > 0 && (modes & 0x0F) != 0 && (modes & 0xF0) == kVelocityController) {
      editor->ResetGraphPanes(reloadTempo ? 1 : 0);
      UpdateAllViews(nullptr, 0, nullptr);
    }
    editor->EndUndoStep(changed > 0 ? 1 : 0);
  }
  UpdateAllViews(nullptr, 1, nullptr);
}
