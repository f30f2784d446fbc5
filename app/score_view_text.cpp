// The score view's side of in-place text editing: keys and characters
// routed to the text editor (Text tool) or to lyric entry (Lyric tool), the
// edit ended when the tool or the mode no longer fits it, and every tool
// command ending it first.
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/text_style_dlg.h"
#include "app/tool_palette.h"
#include "editor/edit_modes.h"
#include "editor/editor_hooks.h"
#include "editor/pos_guard.h"
#include "editor/score_editor.h"
#include "notation/text_blocks.h"
#include "platform/core/cp1252.h"
#include "platform/qt/app_base.h"
#include "platform/qt/mdi_frame.h"
#include "score/object_kinds.h"

namespace {

// These are compared with the palette's current tool and also with command ids, since the tool
// commands registered below use the tool number as their id.
constexpr int kTextTool = 16529;
constexpr int kLyricTool = 16530;
/// The row that finds the staff of the text typed.
constexpr int kCaretRow = 3;

// The virtual key of a Qt key, 0 for keys the text editors do not read.
int VirtualKey(const QKeyEvent& event)
{
  switch (event.key()) {
    case Qt::Key_Backspace: return vk::kBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::kTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::kReturn;
    case Qt::Key_Escape: return vk::kEscape;
    case Qt::Key_End: return vk::kEnd;
    case Qt::Key_Home: return vk::kHome;
    case Qt::Key_Left: return vk::kLeft;
    case Qt::Key_Up: return vk::kUp;
    case Qt::Key_Right: return vk::kRight;
    case Qt::Key_Down: return vk::kDown;
    case Qt::Key_Delete: return vk::kDelete;
    default: break;
  }
  // A letter gives its capital code whatever Shift says: Key_C is 'A' + 2, or 67. A letter that
  // OnKeyDown then declines still reaches the character branch of OnTextEditKey, which uses the
  // event's text and so keeps the case.
  if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
    return 'A' + (event.key() - Qt::Key_A);
  return 0;
}

// The clipboard command (Copy, Cut, Paste, Paste Replace) that the frame's
// menus give the key pressed, 0 for any other key.
int ClipboardCommandOfKey(const QKeyEvent& event)
{
  kv::AppBase* app = kv::AppBase::Instance();
  kv::MdiFrame* frame = app ? app->MainFrame() : nullptr;
  if (!frame || !frame->CurrentMenuResource())
    return 0;
  // The keypad flag is masked off because QKeySequence equality includes it; a keypad key would
  // otherwise never match a shortcut defined without it.
  const QKeySequence pressed(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
  for (QMenu* menu : frame->MenusOf(frame->CurrentMenuResource()))
    for (int id : {CEMFView::kCopyCommand, CEMFView::kCutCommand, CEMFView::kPasteCommand,
                   CEMFView::kPasteReplaceCommand})
      if (QAction* action = kv::FindCommandAction(menu->actions(), id); action && action->shortcuts().contains(pressed))
        return id;
  return 0;
}

uint32_t Modifiers(const QKeyEvent& event)
{
  // Backtab counts as Shift even if the event lacks the modifier, because VirtualKey folds it into
  // the same code as Tab and the direction would be lost.
  uint32_t modifiers = 0;
  if (event.modifiers() & Qt::ShiftModifier || event.key() == Qt::Key_Backtab)
    modifiers |= kModShift;
  if (event.modifiers() & Qt::ControlModifier)
    modifiers |= kModCtrl;
  return modifiers;
}

}  // namespace

// True only while an edit is open and the current tool is the one for its kind. An edit left open
// under another tool gets no keys, drags or clipboard commands, but CloseTextEdit can still commit
// it because it tests IsActive alone.
bool CEMFView::TextEditActive() const
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !editor->m_TextEdit.IsActive())
    return false;
  const int tool = ToolPalette().GetCurrentTool();
  return tool == (editor->m_TextEdit.m_bLyric ? kLyricTool : kTextTool);
}

// Does nothing without an open edit, so callers need not check first.
void CEMFView::CloseTextEdit()
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !editor->m_TextEdit.IsActive())
    return;
  ScopedCurrentScore current(m_document.Header());
  editor->CommitTextEdit();
  viewport()->update();
}

// Returns false when no matching edit is open, the point is on no page, or the font cannot be
// determined; the caller may then treat the drag as something else.
bool CEMFView::DragTextCaret(QPoint windowPoint)
{
  if (!TextEditActive())
    return false;
  CScoreEditor* editor = m_document.Editor();
  CScoreTextEdit& edit = editor->m_TextEdit;
  PageRef page;
  kv::Point point;
  if (!UnclampedPagePoint(windowPoint, page, point))
    return false;
  ScopedCurrentScore current(m_document.Header());
  std::unique_ptr<kv::Painter> dc = CurrentEditorServices().CreateMeasuringPainter();
  if (!dc)
    return false;
  // The caret is measured in the font of the block (or syllable) typed.
  CScorePosGuard guard(editor, kCaretRow, false);
  // Stays null when the block's packed address no longer resolves; the drag is then declined
  // rather than measured in a wrong font.
  const TextStyleEntry* style = nullptr;
  if (edit.m_bLyric) {
    // For lyrics the tool value indexes the style table, and a negative value falls back to entry
    // 0.
    style = editor->m_Styles.At(std::max<int>(edit.m_nToolValue, 0));
  } else if (!(editor->GotoPackedAddress(kCaretRow, uint32_t(edit.m_nAddress)) & kAddressMismatch)) {
    style = CTextObj(editor, kCaretRow, edit.m_nRecordOffset).GetStyleRecord();
  }
  if (!style)
    return false;
  dc->SetFont(text_block::ScaleTextFont(*style, editor->PageResolution(0), nullptr));
  // The mouse held down selects from the caret of the press.
  edit.TrackShift(point.x, point.y, false, false);
  // Repaints only if the click changed something, but the drag counts as handled either way.
  if (edit.OnClick(*dc))
    viewport()->update();
  return true;
}

// Commits an edit that the palette no longer fits. A lyric edit survives in Insert and Change
// mode, a text block only in Change mode: going from Change to Insert closes a block under tool
// 16529 but keeps a lyric open under 16530.
void CEMFView::SyncTextEditWithTool()
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !editor->m_TextEdit.IsActive())
    return;
  const uint32_t mode = ToolPalette().ModeWord() & kEditModeMask;
  const int tool = ToolPalette().GetCurrentTool();
  const bool fits = editor->m_TextEdit.m_bLyric ? tool == kLyricTool && (mode & (kInsertMode | kChangeMode))
                                                : tool == kTextTool && (mode & kChangeMode);
  if (!fits)
    CloseTextEdit();
}

void CEMFView::RegisterTextCommands()
{
  OnCommand(kTextStyleCommand, [this] { OnTextStyle(); }, [this](kv::CommandUpdate& u) {
    CScoreEditor* editor = m_document.Editor();
    ScopedCurrentScore current(m_document.Header());
    // Passing true makes this the query that decides the enabled state; OnTextStyle passes false
    // to make the change.
    u.Enable(editor && m_document.Score() && editor->ApplyStyleToSelectedTexts(0, true));
  });
  // A tool command ends the edit first; the frame then selects the tool
  // (and asks for its numbers).
  OnCommandRange(CToolPalette::kFirstTool, CToolPalette::kFirstTool + CToolPalette::kToolCount - 1,
                 [this](int id) {
                   CloseTextEdit();
                   if (kv::AppBase* app = kv::AppBase::Instance())
                     if (kv::MdiFrame* frame = app->MainFrame())
                       frame->RouteCommand(id);
                   // Typing must reach the view straight after a tool is chosen from a menu or
                   // palette, so it takes the keyboard focus back.
                   setFocus();
                   RefreshToolCursor();
                 },
                 [this](kv::CommandUpdate& u) {
                   const uint8_t flags = ToolPalette().Flags(u.id);
                   u.Enable((flags & CToolPalette::kAvailable) != 0);
                   u.SetCheck((flags & CToolPalette::kSelected) != 0);
                   // The update handler also watches for tool or mode changes that did not come
                   // through the command above, so a stale edit is committed at the next update of
                   // either text tool's entry.
                   if (u.id == kTextTool || u.id == kLyricTool)
                     SyncTextEditWithTool();
                 });
}

void CEMFView::OnTextStyle()
{
  CScoreEditor* editor = m_document.Editor();
  if (!editor || !m_document.Score())
    return;
  // Commits before the selection is read, so the text being typed is already in the score;
  // cancelling the dialog does not reopen the edit.
  CloseTextEdit();
  // The dialog opens on the style of the first selected block.
  const int style = editor->SelectedTextStyle();
  if (style < 0)
    return;
  CTextStyleDlg dialog(editor->m_Styles, style, this);
  if (dialog.exec() != QDialog::Accepted)
    return;
  ScopedCurrentScore current(m_document.Header());
  // Opened only after the dialog is accepted, so cancelling leaves no undo step behind. Every path
  // from here must reach EndUndoStep, which is told whether anything changed.
  editor->BeginUndoStep(CScoreEditor::kScopeStaffData);
  const bool changed = editor->ApplyStyleToSelectedTexts(dialog.m_nStyle, false);
  if (changed)
    editor->RelayoutAllTextBlocks();
  editor->EndUndoStep(changed ? 1 : 0);
  m_document.UpdateAllViews(nullptr, 1, nullptr);
}

// Runs a clipboard command on the text being typed. False means it was not taken, and RouteCommand
// then offers it to the ordinary command handlers.
bool CEMFView::OnTextClipboardCommand(int command)
{
  if (!TextEditActive())
    return false;
  CScoreEditor& editor = *m_document.Editor();
  CScoreTextEdit& edit = editor.m_TextEdit;
  ScopedCurrentScore current(m_document.Header());
  switch (command) {
    // Copy leaves the text as it was, so it returns before the layout and repaint that the other
    // commands need.
    case kCopyCommand: edit.Copy(); return true;
    case kCutCommand: edit.Cut(); break;
    case kDeleteCommand: edit.DeleteSelection(); break;
    case kPasteCommand:
    case kPasteReplaceCommand: edit.Paste(); break;
    default: return false;
  }
  if (edit.m_bLyric)
    editor.UpdateLyricEditArea(0, edit.m_nRecordOffset);
  else
    editor.RelayoutTextBlock(0, edit.m_nRecordOffset);
  viewport()->update();
  return true;
}

bool CEMFView::UpdateTextClipboardCommand(kv::CommandUpdate& update)
{
  const int id = update.id;
  if (id != kCopyCommand && id != kCutCommand && id != kDeleteCommand && id != kPasteCommand &&
      id != kPasteReplaceCommand)
    return false;
  // Without a matching edit the ordinary update handlers decide the state of these entries.
  if (!TextEditActive())
    return false;
  const CScoreTextEdit& edit = m_document.Editor()->m_TextEdit;
  switch (update.id) {
    case kCopyCommand:
    case kCutCommand:
    case kDeleteCommand: update.Enable(edit.HasSelection()); break;
    case kPasteCommand:
      update.Enable(edit.CanPaste());
      update.SetCheck(false);
      break;
    default:  // Paste Replace pastes like Paste but is not offered
      update.Enable(false);
      update.SetCheck(false);
      break;
  }
  return true;
}

// Once an edit is active every key is reported as handled, even one that changes nothing, so it
// cannot also act as a score shortcut. Clipboard keys are tried first, then editing keys, then
// typed characters.
bool CEMFView::OnTextEditKey(QKeyEvent* event)
{
  if (!TextEditActive())
    return false;
  // The window takes every other accelerator while text is typed; the
  // clipboard keys still work, on the text.
  if (const int command = ClipboardCommandOfKey(*event)) {
    RouteCommand(command);
    return true;
  }
  CScoreEditor& editor = *m_document.Editor();
  CScoreTextEdit& edit = editor.m_TextEdit;
  ScopedCurrentScore current(m_document.Header());
  const int key = VirtualKey(*event);
  const uint32_t modifiers = Modifiers(*event);
  // The editors take one byte per character, so the event's Unicode text is converted before it is
  // split into chars.
  const std::string typed = kv::Utf8ToCp1252(event->text().toStdString());
  // Drops control characters that keys deliver as text, such as 13 for Return. The uint8_t cast
  // matters where char is signed: 0xE9 would compare as -23 and be thrown away.
  auto printable = [&]() {
    std::string chars;
    for (char c : typed)
      if (uint8_t(c) >= 32 && uint8_t(c) != 0x7F)
        chars.push_back(c);
    return chars;
  };
  if (!edit.m_bLyric) {
    if (key == vk::kEscape || key == vk::kReturn) {
      // Read before the commit ends the edit; if typing began from Insert mode, the palette is put
      // back there afterwards.
      const int before = editor.m_nModeBeforeText;
      editor.CommitTextEdit();
      if (before & kInsertMode)
        ToolPalette().SetEditMode(kInsertMode);
      RefreshToolCursor();
    } else if (key && edit.OnKeyDown(key, modifiers)) {
      editor.RelayoutTextBlock(0, edit.m_nRecordOffset);
    } else if (!(modifiers & kModCtrl)) {
      // Reached only without Ctrl, so an unclaimed Ctrl combination types nothing. The block is
      // laid out once, after all characters of the event are in.
      for (char c : printable())
        edit.OnChar(uint8_t(c));
      editor.RelayoutTextBlock(0, edit.m_nRecordOffset);
    }
    viewport()->update();
    return true;
  }
  // Lyric entry sees the key before the plain editor does, and an accepted key needs nothing more
  // here, hence the empty branch. Swapping the two calls would let the editor consume keys that
  // lyric entry handles itself.
  if (key && editor.TypeIntoLyric(0, key, 0, modifiers)) {
  } else if (key && edit.OnKeyDown(key, modifiers)) {
    editor.UpdateLyricEditArea(0, edit.m_nRecordOffset);
  } else if (!(modifiers & kModCtrl)) {
    for (char c : printable()) {
      // Handling a character can end the edit, so this is checked again for each one; the rest of
      // the event's text is then dropped.
      if (!edit.IsActive())
        break;
      // Here the third argument is 1 because a character is passed, against 0 for the virtual key
      // above. Only a character that lyric entry declines goes into the syllable through OnChar.
      if (!editor.TypeIntoLyric(0, uint8_t(c), 1) && edit.OnChar(uint8_t(c)))
        editor.UpdateLyricEditArea(0, edit.m_nRecordOffset);
    }
  }
  viewport()->update();
  return true;
}

bool CEMFView::RouteCommand(int id)
{
  // Text editing gets the first chance, so Copy or Delete acts on the typed text and not on the
  // score selection; the base class runs only if it declines.
  return OnTextClipboardCommand(id) || kv::CommandTarget::RouteCommand(id);
}

bool CEMFView::RouteUpdate(kv::CommandUpdate& update)
{
  // Uses the same order as RouteCommand, so the enabled state shown belongs to the handler that
  // would run.
  return UpdateTextClipboardCommand(update) || kv::CommandTarget::RouteUpdate(update);
}
