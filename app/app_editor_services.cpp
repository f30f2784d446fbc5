/*
 * Answers the score editor's requests with the application's own means: dialogs, stored settings,
 * the tool palette, the clipboard and the open documents. Most methods are thin and keep no state;
 * they read the settings blocks or the palette at each call, so a change there shows at the next
 * call. Dialog methods hand values back only after OK. The exception is the pair of mouse button
 * flags, which hold whatever was last set.
 */
#include "app/app_editor_services.h"

#include "app/graph_manager.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>

#include "app/custom_msg_box.h"
#include "app/repeats_dlg.h"
#include "app/score_doc.h"
#include "app/settings_blocks.h"
#include "app/tool_palette.h"
#include "dialogs/guitar_chord_dlg.h"
#include "dialogs/tempo_dlg.h"
#include "editor/score_editor.h"
#include "editor/score_session.h"
#include "notation/label_indent.h"
#include "platform/core/bytes.h"
#include "platform/core/cp1252.h"
#include "platform/core/questions.h"
#include "platform/qt/qt_painter.h"
#include "score/object_records.h"

namespace {

constexpr uint32_t kStringDoNotShowAgain = 124;

// Text measured as the view draws it: a painter on a small image of its own.
struct MeasuringImage {
  QImage image{8, 8, QImage::Format_RGB32};
};
// The image sits in a base class listed first, because bases are built in that order: it exists
// before QtPainter receives its address and is destroyed after it. As a plain member it would be
// built too late.
class MeasuringPainter : private MeasuringImage, public kv::QtPainter {
 public:
  MeasuringPainter() : kv::QtPainter(&image) {}
};

}  // namespace

bool AppEditorServices::DrumClefNoticeEnabled()
{
  return app::AppSettings().Flag(app::app_flags::kWarnDrumClef);
}

// Only reports whether the box was ticked; DisableDrumClefNotice is what clears the flag that
// DrumClefNoticeEnabled reads.
bool AppEditorServices::ShowDrumClefNotice(std::string_view text, std::string_view)
{
  int ticked = 0;
  CustomMessageBox(0, QString::fromUtf8(text.data(), qsizetype(text.size())), kStringDoNotShowAgain,
                   kLayoutOk | kIconInformation, &ticked);
  return ticked != 0;
}

void AppEditorServices::DisableDrumClefNotice()
{
  app::AppSettings().SetFlag(app::app_flags::kWarnDrumClef, false);
}

void AppEditorServices::ShowDiagnostic(std::string_view text)
{
  kv::ShowMessage(std::string(text), {}, kv::MessageIcon::Information, kv::MessageButtons::Ok);
}

// An empty result means cancelled, which keeps it apart from any count.
std::optional<int> AppEditorServices::AskRepeatCount(int initial)
{
  CRepeatsDlg dialog(QApplication::activeWindow());
  dialog.m_nCount = initial;
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.m_nCount;
}

// The three arguments go in and come out; after Cancel they are not written back.
bool AppEditorServices::EditGuitarChord(uint8_t* guch, int& displayFlags, int& scale)
{
  CGuitarChordDlg dialog(CGuitarChordDlg::kNoCommand, QApplication::activeWindow());
  dialog.SetChord(guch, displayFlags, scale);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.GetChord(guch, displayFlags, scale);
  return true;
}

bool AppEditorServices::ChangeGuitarChordDiagram(uint8_t* guch, int& displayFlags, int& scale)
{
  CGuitarChordDlg dialog(CGuitarChordDlg::IDC_CHANGE, QApplication::activeWindow());
  dialog.SetChord(guch, displayFlags, scale);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  dialog.GetChord(guch, displayFlags, scale);
  return true;
}

bool AppEditorServices::EditTempoMark(int& beatCode, int& bpm)
{
  CTempoDlg dialog(QApplication::activeWindow());
  // A mark in a staff is always shown: the visibility box does not apply.
  dialog.m_nVisibility = -1;
  // Without a record the dialog opens with its own values. The clamp comes before the narrowing:
  // 70000 becomes 65535, where a bare cast would wrap to 4464.
  if (uint8_t* record = dialog.m_tempoMark.GetTyped(kTemkTag, CTemkObj::kSize)) {
    TempoMarkRecordView mark(record);
    mark.SetBeatWord(uint16_t(beatCode));
    mark.SetBpm(uint16_t(std::clamp(bpm, 0, 0xFFFF)));
  }
  if (dialog.exec() != QDialog::Accepted)
    return false;
  beatCode = dialog.BeatCode();
  bpm = dialog.Bpm();
  return true;
}

GraphPaneSettings AppEditorServices::ViewGraphSettings()
{
  const auto& view = app::Settings().VAVViewSettings;
  GraphPaneSettings s;
  s.displayMode = view[app::vav_view::kControllerModes];
  s.spacing = view[app::vav_view::kControllerHeights];
  s.showActiveStaff = (kv::LoadU16LE(view.data(), app::vav_view::kDisplayFlags) & 0x40) != 0;
  // Each colour field is numbered by the byte offset it is read from.
  s.colour24 = kv::LoadU32LE(view.data(), 24);
  s.colour32 = kv::LoadU32LE(view.data(), 32);
  s.colour40 = kv::LoadU32LE(view.data(), 40);
  s.colour44 = kv::LoadU32LE(view.data(), 44);
  s.colour48 = kv::LoadU32LE(view.data(), 48);
  s.colour52 = kv::LoadU32LE(view.data(), 52);
  return s;
}

std::pair<int, int> AppEditorServices::GuitarChordDisplay()
{
  const auto& view = app::Settings().VAVViewSettings;
  // The stored byte can hold 0 to 255; the clamp keeps a scale of 0 from reaching the caller.
  return {view[app::vav_view::kChordDisplayFlags], std::clamp<int>(view[app::vav_view::kChordScale], 1, 100)};
}

void AppEditorServices::SetGuitarChordDisplay(int flags, int scale)
{
  auto& view = app::Settings().VAVViewSettings;
  view[app::vav_view::kChordDisplayFlags] = uint8_t(flags);
  // Clamped before the cast, so 300 is stored as 100 and not as its low byte, 44. The flags above
  // keep only their low 8 bits.
  view[app::vav_view::kChordScale] = uint8_t(std::clamp(scale, 1, 100));
}

uint32_t AppEditorServices::PaletteModeWord()
{
  return ToolPalette().ModeWord();
}

uint8_t AppEditorServices::ToolFlags(int toolId)
{
  return ToolPalette().Flags(toolId);
}

int AppEditorServices::ToolParameter(int toolId)
{
  return ToolPalette().Parameter(toolId);
}

std::pair<int, int> AppEditorServices::LastTimeSignatureValues()
{
  return {ToolPalette().Parameter(CToolPalette::kTimeSignatureTool),
          ToolPalette().SecondParameter(CToolPalette::kTimeSignatureTool)};
}

std::pair<int, int> AppEditorServices::CustomRhythmicGroup()
{
  return {ToolPalette().Parameter(CToolPalette::kRhythmicGroupTool),
          ToolPalette().SecondParameter(CToolPalette::kRhythmicGroupTool)};
}

void AppEditorServices::SelectTool(int toolId)
{
  // Selects the tool (a tool already selected stays so).
  if (!(ToolPalette().Flags(toolId) & CToolPalette::kSelected))
    ToolPalette().SelectTool(toolId);
}

namespace {
// Shared by all callers and not read from the mouse: a press or release that is not reported
// through the setters leaves them stale.
bool g_rightButtonDown = false;
bool g_leftButtonDown = false;
}  // namespace

bool AppPointEditCallbacks::IsLeftButtonDown()
{
  return g_leftButtonDown;
}

void AppPointEditCallbacks::SetLeftButtonDown(bool down)
{
  g_leftButtonDown = down;
}

bool AppPointEditCallbacks::IsRightButtonDown()
{
  return g_rightButtonDown;
}

void AppPointEditCallbacks::SetRightButtonDown(bool down)
{
  g_rightButtonDown = down;
}

bool AppPointEditCallbacks::DrawFlags()
{
  const uint8_t options = app::Settings().VAVDocumentSettings[app::vav_document::kViewOptions];
  // The option bit and a note being placed with the tool are both required; the palette option
  // alone is not enough.
  return (options & app::vav_document::kSoundToneOnInsert) && IsPlacingNoteWithTool();
}

int AppEditorServices::ComputeLabelIndent(CScoreSession& session, int row)
{
  // Labels are measured at page scale on a scratch surface.
  QImage scratch(1, 1, QImage::Format_RGB32);
  // Declared after the image, so the painter is destroyed first, as Qt requires of a painter and
  // its device.
  kv::QtPainter dc(&scratch);
  // The leading :: picks the free function; without it the name would mean this method.
  return ::ComputeLabelIndent(session.m_pScore, row, dc);
}

bool AppEditorServices::AlignLyricsLeft()
{
  return (app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions] & app::vav_document::kAlignLyricsLeft) != 0;
}

std::optional<std::string> AppEditorServices::ClipboardText()
{
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  // A clipboard without text, such as one holding only an image, gives no value, which differs
  // from an empty string.
  if (!data || !data->hasText())
    return std::nullopt;
  // Text is CP1252 on the editor's side and Unicode on the clipboard; SetClipboardText converts
  // the other way.
  return kv::Utf8ToCp1252(clipboard->text().toStdString());
}

void AppEditorServices::SetClipboardText(std::string_view text)
{
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(kv::Cp1252ToUtf8(text)));
}

std::unique_ptr<kv::Painter> AppEditorServices::CreateMeasuringPainter()
{
  return std::make_unique<MeasuringPainter>();
}

void AppEditorServices::SetEditMode(uint32_t mode)
{
  ToolPalette().SetEditMode(mode);
}

std::unique_ptr<IGraphPaneManager> AppEditorServices::CreateGraphPaneManager(CScoreSession& owner)
{
  return std::make_unique<CGrCtManager>(owner);
}

namespace {

// Null both when no document is found for the score and when the document has no editor; the two
// callers below rely on that.
CScoreEditor* EditorShowing(ScoreSessionCore& context)
{
  CEMFDoc* doc = CEMFDoc::FindDocForScore(context.m_pScore);
  return doc ? doc->Editor() : nullptr;
}

}  // namespace

bool AppObjectServices::HasEditor(ScoreSessionCore& context)
{
  return EditorShowing(context) != nullptr;
}

void AppObjectServices::RefreshLyricsLine(ScoreSessionCore& context, int row)
{
  if (CScoreEditor* editor = EditorShowing(context))
    editor->NormalizeLyricLines(row);
}

uint32_t AppObjectServices::FirstVoiceColour()
{
  // Colour slots count from byte 4 of the view settings; voice 1 is slot 16.
  constexpr size_t kFirstVoiceSlot = 16;
  // Four bytes to a slot: 4 + 4 * 16 puts the first voice's colour at byte 68.
  return kv::LoadU32LE(app::Settings().VAVViewSettings.data(), 4 + 4 * kFirstVoiceSlot);
}
