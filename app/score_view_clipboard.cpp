// The score view's clipboard and edit commands: Copy, Cut, Delete and Paste
// of the score selection through the document, Paste and Paste Replace
// without a selection as modes in which the next click pastes, Select All,
// the frame rectangles (F12) and the guitar chord library.
#include <QAction>
#include <QApplication>

#include "app/score_clipboard.h"
#include "app/score_doc.h"
#include "app/score_view.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "dialogs/guitar_chord_dlg.h"
#include "editor/rect_selection.h"
#include "editor/score_clip.h"
#include "editor/score_editor.h"
#include "platform/core/bytes.h"
#include "platform/qt/app_base.h"
#include "score/cursors.h"
#include "score/object_kinds.h"
#include "score/score_header.h"
#include "score/staff_stream.h"

// True when part 0 is marked or GetClipSelectionKind reports a nonzero kind; without an editor or
// a score it is false. Cut and Delete are enabled by it, and Paste uses it to choose between
// pasting at once and waiting for a click.
bool CEMFView::HasScoreSelection() const
{
  CScoreEditor* editor = m_document.Editor();
  ScoreBuffer* score = m_document.Score();
  if (!editor || !score)
    return false;
  ScopedCurrentScore current(m_document.Header());
  if (editor->IsPartMarked(0))
    return true;
  POINT16 origin{};
  return GetClipSelectionKind(*editor, &origin) != 0;
}

// Turns an edit's result code into a view update: hint 1 after deleted objects, hint 0 after
// removed systems or a removed part. Other results update no view.
void CEMFView::AfterScoreEdit(uint8_t result)
{
  if (result == CEMFDoc::kObjectsDeleted)
    m_document.UpdateAllViews(nullptr, 1, nullptr);
  else if (result == CEMFDoc::kSystemsRemoved || result == CEMFDoc::kPartRemoved)
    m_document.UpdateAllViews(nullptr, 0, nullptr);
}

// Choosing the mode that is already on leaves it; otherwise the current mode bits are saved first,
// so that leaving the mode or the pasting click can bring them back.
void CEMFView::TogglePasteMode(uint32_t mode)
{
  CToolPalette& palette = ToolPalette();
  if (palette.ModeWord() & mode) {
    // A saved value of 0 names no mode to return to, so insert mode takes its place.
    palette.SetEditMode(m_modeBeforePaste ? m_modeBeforePaste : CToolPalette::kInsertMode);
  } else {
    m_modeBeforePaste = palette.ModeWord() & CToolPalette::kModeMask;
    palette.SetEditMode(mode);
  }
  RefreshToolCursor();
}

// Returns false only when neither paste mode is on, which leaves the click to the caller. In a
// paste mode the click counts as used even if it meets no page.
bool CEMFView::PasteAtClick(QPoint windowPoint)
{
  CToolPalette& palette = ToolPalette();
  const uint32_t mode = palette.ModeWord() & (kPasteMode | kPasteReplaceMode);
  if (!mode)
    return false;
  PageRef page;
  kv::Point point;
  ScoreBuffer* score = m_document.Score();
  if (score && PagePointAt(windowPoint, page, point)) {
    {
      ScopedCurrentScore current(m_document.Header());
      // PasteScore gets a point but no page, so the position is moved to the clicked part and page
      // beforehand.
      GoToPosition(score, 0, page.part, page.page, 0, 0, 0, false);
    }
    // The point is narrowed to 16 bits: page coordinates must stay within -32768..32767.
    const POINT16 at{int16_t(point.x), int16_t(point.y)};
    m_document.PasteScore(&at, (mode & kPasteReplaceMode) ? 1 : 0, 1);
  }
  // Reached after a missed click too, so one click ends the mode either way.
  palette.SetEditMode(m_modeBeforePaste ? m_modeBeforePaste : CToolPalette::kInsertMode);
  RefreshToolCursor();
  return true;
}

void CEMFView::RegisterClipboardCommands()
{
  const auto selection = [this](kv::CommandUpdate& u) { u.Enable(HasScoreSelection()); };
  OnCommand(kCopyCommand, [this] {
    // Without a selection a band is copied as a picture.
    if (!HasScoreSelection()) {
      // Does nothing when there is no band either; the result is not needed here.
      CopyBandPicture();
      return;
    }
    // The copied selection is let go, as after every clipboard command.
    if (!m_document.CopySelection())
      return;
    // Reached only after a successful copy, so a failed one leaves the selection marked.
    ScopedCurrentScore current(m_document.Header());
    MarkStavesOfSystem(*m_document.Editor(), 0, nullptr);
    m_document.UpdateAllViews(nullptr, 1, nullptr);
  }, [this](kv::CommandUpdate& u) { u.Enable(HasScoreSelection() || HasBand()); });
  OnCommand(kCutCommand, [this] { AfterScoreEdit(m_document.CutSelection()); }, selection);
  OnCommand(kDeleteCommand, [this] { AfterScoreEdit(m_document.DeleteSelection(1, nullptr)); }, selection);
  // With a selection the document pastes at once, without a point; otherwise the given mode is
  // switched on or off.
  const auto paste = [this](uint32_t mode) {
    if (!IsScoreClipAvailable())
      return;
    if (HasScoreSelection())
      m_document.PasteScore(nullptr, 0, 1);
    else
      TogglePasteMode(mode);
  };
  // The handler holds its own copy of the paste lambda, since the local one ends with this method.
  OnCommand(kPasteCommand, [paste] { paste(kPasteMode); }, [](kv::CommandUpdate& u) {
    u.Enable(IsScoreClipAvailable());
    u.SetCheck((ToolPalette().ModeWord() & kPasteMode) != 0);
  });
  // Unlike Paste, this goes through the mode even when something is selected.
  OnCommand(kPasteReplaceCommand, [this] {
    if (IsScoreClipAvailable())
      TogglePasteMode(kPasteReplaceMode);
  }, [](kv::CommandUpdate& u) {
    u.Enable(IsScoreClipAvailable());
    u.SetCheck((ToolPalette().ModeWord() & kPasteReplaceMode) != 0);
  });
  OnCommand(kSelectAllCommand, [this] {
    CScoreEditor* editor = m_document.Editor();
    if (!editor || !m_document.Score())
      return;
    ScopedCurrentScore current(m_document.Header());
    editor->MarkPart(0, 1);
    viewport()->update();
  });
  OnCommand(kToggleFrameRectsCommand, [this] {
    uint8_t* flags = app::Settings().VAVViewSettings.data();
    // The exclusive or flips a single bit; the word's other display flags, such as the scaled
    // picture copy, must survive.
    kv::StoreU16LE(flags, app::vav_view::kDisplayFlags,
                   uint16_t(kv::LoadU16LE(flags, app::vav_view::kDisplayFlags) ^ app::vav_view::kDrawFrameRectangles));
    m_document.UpdateAllViews(nullptr, 1, nullptr);
  }, [](kv::CommandUpdate& u) {
    u.Enable();
    u.SetCheck((kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags) &
                app::vav_view::kDrawFrameRectangles) != 0);
  });
  // The chord library through the Guitar Chord dialog on a chord of no
  // score; the dialog's display bits and scale become the view's.
  OnCommand(kGuitarChordLibraryCommand, [this] {
    auto& view = app::Settings().VAVViewSettings;
    CGuchObj chord(view[app::vav_view::kChordDisplayFlags], view[app::vav_view::kChordScale]);
    if (!chord.CreateDefault())
      return;
    int flags = chord.DisplayFlags();
    int scale = chord.Scale();
    CGuitarChordDlg dialog(CGuitarChordDlg::kNoCommand, window());
    dialog.SetChord(chord.GetData(), flags, scale);
    if (dialog.exec() == QDialog::Accepted) {
      dialog.GetChord(chord.GetData(), flags, scale);
      chord.SetOptions(flags, scale);
    }
    // Runs after Cancel as well, where SetOptions was skipped and the chord's own values are
    // written. Each setting is one byte, so only the low 8 bits are kept.
    view[app::vav_view::kChordDisplayFlags] = uint8_t(chord.DisplayFlags());
    view[app::vav_view::kChordScale] = uint8_t(chord.Scale());
    m_document.UpdateAllViews(nullptr, 1, nullptr);
  });
  // F12 has no menu entry: the view takes it while it has the focus.
  auto* frames = new QAction(this);
  frames->setShortcut(Qt::Key_F12);
  // The shortcut also works while a child widget, such as the viewport, has the focus.
  frames->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(frames, &QAction::triggered, this, [] { kv::AppBase::Instance()->Router().Route(kToggleFrameRectsCommand); });
  addAction(frames);
}
