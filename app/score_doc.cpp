#include "app/score_doc.h"

#include "app/auto_save.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <bit>
#include <optional>

#include "app/associate_images_dlg.h"
#include "app/custom_msg_box.h"
#include "app/join_voices_dlg.h"
#include "app/main_frame.h"
#include "app/page_text_option.h"
#include "app/save_file_dialog.h"
#include "app/score_app.h"
#include "app/score_view.h"
#include "app/recognition_job.h"
#include "app/settings_blocks.h"
#include "app/shell_helpers.h"
#include "editor/new_score_settings.h"
#include "editor/page_fit.h"
#include "editor/pos_guard.h"
#include "editor/rect_selection.h"
#include "editor/selected_note_commands.h"
#include "editor/staff_bracketing.h"
#include "editor/staff_passes.h"
#include "editor/structural_edit.h"
#include "editor/vav_reader.h"
#include "editor/vav_writer.h"
#include "editor/voice_tools.h"
#include "imaging/gear_image.h"
#include "imaging/page_threshold.h"
#include "imaging/skew.h"
#include "imaging_ui/image_display.h"
#include "midi/midi_doc.h"
#include "midi/midi_song.h"
#include "midi_ui/midi_to_vav_dlg.h"
#include "niff/niff_importer.h"
#include "notation/page_layout.h"
#include "notation/staff_draw_context.h"
#include "platform/core/block_table.h"
#include "platform/core/paths.h"
#include "platform/core/progress.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/save_location.h"
#include "recognition/notes/note_stage.h"
#include "recognition/page/page_recognizer.h"
#include "recognition/text/page_text_stage.h"
#include "score/barline_columns.h"
#include "score/cursors.h"
#include "score/edit_sync.h"
#include "score/hooks.h"
#include "score/instruments.h"
#include "score/object_records.h"
#include "score/page_view.h"
#include "score/part_view.h"
#include "score/score_tree.h"
#include "score/score_view.h"
#include "score/signatures.h"
#include "score/staff_respacing.h"
#include "score/staff_stream.h"
#include "score/store_alloc.h"
#include "score/structure_tables.h"
#include "score/system_records.h"
#include "score/undo_log.h"
#include "score_midi/midi_to_score.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"

namespace {

// The passes after recognition. Voices joined there leave their factor as
// the one the Join Voices dialog offers next.
void RunPassesAfterRecognition(CScoreEditor& editor)
{
  const uint8_t options = app::Settings().VAVDocumentSettings[app::vav_document::kRecognitionOptions];
  RunRecognitionPasses(editor, options);
  if (CScoreApp* scoreApp = CScoreApp::Get(); scoreApp && (options & kJoinVoicesOption))
    scoreApp->m_nJoinVoicesFactor = kRecognitionJoinFactor;
}

constexpr uint32_t kStrRecognitionFailed = 40;
constexpr uint32_t kStrVoicesDropped = 127;
constexpr uint32_t kStrSaveFailed = 61858;
constexpr uint32_t kStrImagesStillMissing = 79;
constexpr uint32_t kStrImagesNotFound = 78;

const uint8_t* Block(kv::BlockId id)
{
  return kv::BlockTable::Global().Data(id);
}

/// The page size a descriptor gives, when it gives one.
bool DescriptorSize(const uint8_t* bytes, kv::Size& out)
{
  if (!bytes)
    return false;
  LevelDescriptor d(const_cast<uint8_t*>(bytes));
  if (!d.IsSet() || d.Word(LevelDescriptor::kWidth) <= 0 || d.Word(LevelDescriptor::kHeight) <= 0)
    return false;
  out = {d.Word(LevelDescriptor::kWidth), d.Word(LevelDescriptor::kHeight)};
  return true;
}

/// Joins each piano's right hand (instrument 0) and the left hand (1) right
/// below it as a grand staff; other staves keep no brace. True when a pair
/// was joined.
bool JoinPianoGrandStaves(StaffList list)
{
  constexpr uint8_t kRightHand = 0, kLeftHand = 1;
  constexpr uint16_t kFirst = 0x0300, kLast = 0x0500, kField = 0x0700;
  bool joined = false;
  for (int i = 0; i + 1 < list.Count(); ++i) {
    StaffListEntry upper = list.Entry(i), lower = list.Entry(i + 1);
    if (upper.VoiceInstrument(0) != kRightHand || lower.VoiceInstrument(0) != kLeftHand)
      continue;
    upper.SetJoins(uint16_t((upper.Joins() & ~kField) | kFirst));
    lower.SetJoins(uint16_t((lower.Joins() & ~kField) | kLast));
    joined = true;
    ++i;
  }
  return joined;
}

}  // namespace

CEMFDoc::CEMFDoc()
{
  // Playback: Refresh MIDI and the conversion options, each kept in its bit
  // of the document settings' option byte.
  // Refresh MIDI converts the score again; the play range and the staff
  // data stay as they are.
  OnCommand(32937, [this] {
    if (CMidDoc* mirror = Score() ? FindScoreMidDoc(Header(), Score()) : nullptr)
      mirror->ReconvertFromScore();
  });
  RegisterNoteCommands();
  auto option = [this](int id, int (*get)(), int (*set)(int, ScoreBuffer*, int, int), uint8_t bit,
                       int value) {
    OnCommand(
        id,
        [this, get, set, bit, value] {
          const int wanted = value < 0 ? !get() : value;
          WithScore([&] { set(wanted, Score(), 3, 256); });
          uint8_t& options = app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions];
          options = uint8_t(wanted ? options | bit : options & ~bit);
        },
        [get, value](kv::CommandUpdate& u) {
          u.Enable();
          u.SetCheck(value < 0 ? get() != 0 : get() == value);
        });
  };
  // File > Export MIDI: the score's mirror as a Standard MIDI File.
  OnCommand(
      kExportMidiCommand,
      [this] {
        // The dialog starts beside the score's file with the score's name.
        QFileDialog dialog(QApplication::activeWindow(), tr("Export MIDI"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("MIDI Files (*.mid)"));
        dialog.setDefaultSuffix(QStringLiteral("mid"));
        kv::ApplySaveLocation(dialog,
                              kv::SuggestSaveLocation(PathName(), Title(), QStringLiteral(".mid"),
                                                      QString::fromStdString(app::Settings().dirSaveMidi)));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
          return;
        const QString path = dialog.selectedFiles().front();
        app::Settings().dirSaveMidi = QFileInfo(path).absolutePath().toStdString();
        if (!ExportMidi(path))
          kv::ShowMessage(tr("The MIDI file could not be written.").toStdString(), {},
                          kv::MessageIcon::Warning);
      },
      [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); });
  // Edit > Join Voices: its dialog, then close pairs of opposite stems
  // selected and joined, as one undo step; Vertical Alignment joins the
  // selected chords that stand over one another, as one undo step.
  OnCommand(
      kJoinVoicesCommand, [this] { JoinVoicesWithDialog(); },
      [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); });
  OnCommand(
      kJoinSelectedStemsCommand,
      [this] {
        const bool layout = (app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions] &
                             app::vav_document::kAlignJoinedVoices) != 0;
        RunOnSelectedNotes([layout](CScoreEditor& editor) { return AlignStems(editor, layout); });
      },
      [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); });
  // Options > Align Joined Voices.
  OnCommand(
      kAlignJoinedVoicesCommand,
      [] {
        app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions] ^=
            app::vav_document::kAlignJoinedVoices;
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck((app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions] &
                    app::vav_document::kAlignJoinedVoices) != 0);
      });
  // File > Save and Save As.
  OnCommand(
      kSaveCommand, [this] { DoFileSave(); }, [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); });
  OnCommand(
      kSaveAsCommand, [this] { DoSave({}); }, [this](kv::CommandUpdate& u) { u.Enable(Score() != nullptr); });
  // Window > New Window: a score shows in at most two windows.
  OnCommand(
      kNewWindowCommand,
      [this] {
        if (CountViews() < 2 && Template())
          Template()->CreateNewFrame(*this);
      },
      [this](kv::CommandUpdate& u) { u.Enable(CountViews() < 2); });
  // Playback > Sound tone when inserting notes.
  OnCommand(
      32790,
      [] {
        uint8_t& options = app::Settings().VAVDocumentSettings[app::vav_document::kViewOptions];
        options ^= app::vav_document::kSoundToneOnInsert;
      },
      [](kv::CommandUpdate& u) {
        u.Enable();
        u.SetCheck((app::Settings().VAVDocumentSettings[app::vav_document::kViewOptions] &
                    app::vav_document::kSoundToneOnInsert) != 0);
      });
  InstallStructureCommands();
  InstallSystemAndPartCommands();
  InstallHeaderCommands();
  InstallBracketingCommands();
  InstallOptionCommands();
  InstallPartLinkingCommand();
  option(32954, GetMidiConvOption1, SetMidiConvOption1, 0x02, -1);
  option(32794, GetMidiConvOption3, SetMidiConvOption3, 0x40, -1);
  option(32955, GetMidiConvOption2, SetMidiConvOption2, 0x04, 0);
  option(32956, GetMidiConvOption2, SetMidiConvOption2, 0x04, 1);
  option(32791, GetMidiConvOption4, SetMidiConvOption4, 0x01, 1);
  option(32792, GetMidiConvOption4, SetMidiConvOption4, 0x01, 0);
  RegisterStructureCommands();
  RegisterStaffCommands();
}

void CEMFDoc::EditWholeScore(const std::function<void(CScoreSession&)>& edit)
{
  if (!Score())
    return;
  // The graph panes show the score the step replaces, and marks would be
  // carried into it.
  if (app::Settings().VAVViewSettings[app::vav_view::kControllerModes] & 0x0F)
    m_pEditor->ResetGraphPanes(1);
  MarkStavesOfSystem(*m_pEditor, 0, nullptr);
  CScoreSession context(m_pHeader.get(), nullptr);
  if (!BeginEdit(&context))
    return;
  edit(context);
  // The part's fit bits are stale after any change of its structure.
  if (uint8_t* part = CursorBlock(context.m_pScore, 0, kLevelPart)) {
    PartView view(part);
    view.SetFlags(0, uint8_t(view.Flags(0) & ~(0x04 | 0x08)));
  }
  CommitEdit(&context, 1, nullptr);
}

bool CEMFDoc::SetSelectedNotesVoice(int voice)
{
  // The mirror plays the stems in their new voices (the measures are solved
  // again, keeping the voices chosen).
  return RunOnSelectedNotes([voice](CScoreEditor& editor) { return editor.SetVoice(voice); });
}

bool CEMFDoc::OnDefaultVoices()
{
  return RunOnSelectedNotes([](CScoreEditor& editor) { return editor.DefaultVoices(); });
}

void CEMFDoc::JoinVoicesWithDialog()
{
  CScoreApp* scoreApp = CScoreApp::Get();
  CJoinVoicesDlg dialog(QApplication::activeWindow());
  dialog.m_nFactor = scoreApp ? scoreApp->m_nJoinVoicesFactor : 6;
  if (dialog.exec() != QDialog::Accepted)
    return;
  if (scoreApp)
    scoreApp->m_nJoinVoicesFactor = dialog.m_nFactor;
  EditWholeScore([&](CScoreSession& context) { JoinVoices(context, dialog.m_nFactor); });
}

void CEMFDoc::WithScore(const std::function<void()>& run)
{
  if (!Score())
    return;
  ScopedCurrentScore current(m_pHeader.get());
  run();
}

bool CEMFDoc::ExportMidi(const QString& path)
{
  if (!Score())
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  return SaveScoreMidiFile(m_pHeader.get(), Score(), QFile::encodeName(path).toStdString()) != 0;
}

bool CEMFDoc::IsModified() const
{
  return kv::Document::IsModified() || (m_pEditor && m_pEditor->m_editCount != m_savedEditCount);
}

void CEMFDoc::SetModifiedFlag(bool modified)
{
  kv::Document::SetModifiedFlag(modified);
  if (!modified) {
    m_savedEditCount = m_pEditor ? m_pEditor->m_editCount : 0;
    if (m_autoSaver)
      m_autoSaver->Reset();
  }
}

bool CEMFDoc::OnSaveDocument(const QString& path)
{
  if (!Score())
    return false;
  std::string error;
  bool saved = false;
  {
    ScopedCurrentScore current(m_pHeader.get());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    saved = SaveVavFile(*m_pEditor, QFile::encodeName(path).toStdString(), &error);
    QApplication::restoreOverrideCursor();
  }
  if (!saved) {
    kv::ShowMessage(kv::FormatString(kStrSaveFailed, {QFileInfo(path).fileName().toStdString(), error}), {},
                    kv::MessageIcon::Warning);
    return false;
  }
  SetModifiedFlag(false);
  return true;
}

bool CEMFDoc::DoFileSave()
{
  return DoSave(PathName());
}

bool CEMFDoc::DoSave(const QString& path)
{
  if (!Score())
    return false;
  QString name = path;
  if (name.isEmpty()) {
    QString suggested = QFileInfo(PathName().isEmpty() ? Title() : PathName()).completeBaseName();
    QString folder = QFileInfo(PathName()).absolutePath();
    // A score without a file yet (new, converted from MIDI) starts in the
    // score folder last used, else beside the MIDI file last used.
    if (PathName().isEmpty()) {
      const app::SettingsBlocks& blocks = app::Settings();
      folder = QString::fromStdString(blocks.dirSaveEmf.empty() ? blocks.dirSaveMidi : blocks.dirSaveEmf);
    }
    name =
        AskSaveFileName(QApplication::activeWindow(), tr("Save As"), tr("VAV Files (*.vav)"),
                        QStringLiteral("vav"), folder, suggested.isEmpty() ? QString() : suggested + ".vav");
    if (name.isEmpty())
      return false;
  }
  if (!OnSaveDocument(name))
    return false;
  const QFileInfo saved(name);
  if (saved.absoluteFilePath() != PathName()) {
    SetPathName(saved.absoluteFilePath());
    ScopedCurrentScore current(m_pHeader.get());
    SetScoreMidDocName(m_pHeader.get(), Score(), QFile::encodeName(saved.absoluteFilePath()).toStdString(),
                       saved.fileName().toStdString());
    if (CScoreApp* scoreApp = CScoreApp::Get())
      scoreApp->AddRecentFile(saved.absoluteFilePath());
  }
  app::Settings().dirSaveEmf =
      QDir::toNativeSeparators(saved.absolutePath() + QLatin1Char('/')).toStdString();
  return true;
}

CEMFDoc::~CEMFDoc()
{
  DeleteContents();
}

void CEMFDoc::DeleteContents()
{
  if (m_pHeader)
    CloseScoreMidDocs(m_pHeader.get());
  if (m_pEditor) {
    ScopedCurrentScore current(m_pHeader.get());
    m_pEditor->ResetGraphPanes(1);
    m_pEditor.reset();
  }
  // Closing the header deletes the swap files of its undo steps and frees
  // every score of its ring.
  if (m_pHeader)
    CloseScoreHeader(m_pHeader.get());
  m_pHeader.reset();
}

bool CEMFDoc::AllocateStore(bool withScore)
{
  DeleteContents();
  m_pHeader = AllocScoreHeader();
  if (!m_pHeader)
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  ScoreBuffer* score = nullptr;
  if (withScore && !(score = InitScore(m_pHeader.get())))
    return false;
  m_pEditor = std::make_unique<CScoreEditor>(m_pHeader.get(), score);
  return true;
}

bool CEMFDoc::OnNewDocument()
{
  if (!kv::Document::OnNewDocument())
    return false;
  // Recognition, MIDI conversion, master system and NIFF import build their
  // scores in their own jobs, which are not part of this version.
  if (CScoreApp* scoreApp = CScoreApp::Get(); scoreApp && (scoreApp->m_nFlags & CScoreApp::kJobBits)) {
    const uint32_t jobs = scoreApp->m_nFlags;
    scoreApp->m_nFlags &= ~CScoreApp::kJobBits;
    if ((jobs & CScoreApp::MidiConversionJob) && scoreApp->m_midiConversion.song)
      return ImportMidi(*scoreApp->m_midiConversion.song, scoreApp->m_midiConversion.title,
                        scoreApp->m_midiConversion.doc);
    if (jobs & CScoreApp::NiffImportJob)
      return ImportNiff(scoreApp->m_strNiffImportPath);
    if (jobs & CScoreApp::MasterSystemJob)
      return NewFromMasterSystem(scoreApp->m_masterSystemJob.score, scoreApp->m_masterSystemJob.state.get(),
                                 scoreApp->m_masterSystemJob.title);
    return (jobs & CScoreApp::RecognitionJob) && RecognizeImages(scoreApp->m_recognitionJob);
  }
  return NewScoreWithDialog();
}

namespace {

// Says why a run gave no score: cancelled, or the run's own reason (no
// staves on any page, ...), else the general failure. A run into an open
// score left that score as it was.
void ShowRecognitionFailure(const RecognitionResult& result, bool intoScore)
{
  if (result.status == RecognitionStatus::Cancelled) {
    // A cancelled new score is reported as the failure it leaves.
    if (intoScore)
      kv::ShowMessage("Recognition was cancelled: the score is left as it was.", {}, kv::MessageIcon::Information);
    else
      kv::ShowMessage(kv::LoadString(kStrRecognitionFailed), {}, kv::MessageIcon::Warning);
    return;
  }
  kv::ShowMessage(
      result.message.empty() ? std::string(kv::LoadString(kStrRecognitionFailed)) : result.message, {},
      kv::MessageIcon::Warning);
}

// Says which pages a cancelled run kept; nothing for a run that finished.
void ShowPagesKeptAfterCancel(const RecognitionResult& result)
{
  if (result.status != RecognitionStatus::Cancelled)
    return;
  kv::ShowMessage(result.pages == 1
                      ? std::string("Recognition was cancelled: the page recognised before it is kept.")
                      : "Recognition was cancelled: the " + std::to_string(result.pages) +
                            " pages recognised before it are kept.",
                  {}, kv::MessageIcon::Information);
}

// Whether the parts of a recognised score lost notes of a voice past their
// limit (the solver's count, or the recogniser's mark on a part).
bool VoicesDropped(ScoreBuffer* score)
{
  if (GetVoiceOverflowCount() > 0)
    return true;
  ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p)
    if (const uint8_t* part = Block(view.Part(p)); part && (ConstPartView(part).RecognitionFlags() & 0x80))
      return true;
  return false;
}

// After a recognition run the parts take no voice limit of their own any
// more (the dropped mark stays) and are no longer being built.
void FinishRecognizedParts(ScoreBuffer* score)
{
  ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    if (!Block(view.Part(p)))
      continue;
    const PartView part(kv::BlockTable::Global().Data(view.Part(p)));
    part.SetRecognitionFlags(uint8_t((part.RecognitionFlags() & 0x84) | 0x04));
    part.SetFlags(3, uint8_t(part.Flags(3) & ~0x80));
  }
}

// The re-recognition question: true for Re-Recognize. Without the warning
// the answer given last time decides.
bool AskToRecognizeWithoutLimit()
{
  app::ApplicationSettingsView settings = app::AppSettings();
  if (!settings.Flag(app::app_flags::kWarnReRecognize))
    return !settings.Flag(app::app_flags::kReRecognizeAnswer);
  CCustomMsgBox box(QApplication::activeWindow());
  box.Prepare(QString::fromUtf8(kv::LoadString(57344).data(), qsizetype(kv::LoadString(57344).size())),
              QString::fromUtf8(kv::LoadString(kStrVoicesDropped).data(),
                                qsizetype(kv::LoadString(kStrVoicesDropped).size())),
              QString::fromUtf8(kv::LoadString(30).data(), qsizetype(kv::LoadString(30).size())),
              kLayoutYesNo | kIconExclamation, true, 0,
              {QString::fromUtf8(kv::LoadString(57357).data(), qsizetype(kv::LoadString(57357).size())),
               QString::fromUtf8(kv::LoadString(57358).data(), qsizetype(kv::LoadString(57358).size())),
               {}});
  const bool again = box.exec() == kIdNo;
  settings.SetFlag(app::app_flags::kReRecognizeAnswer, !again);
  if (box.CheckState())
    settings.SetFlag(app::app_flags::kWarnReRecognize, false);
  return again;
}

}  // namespace

bool CEMFDoc::RecognizeImages(const RecognitionJob& job)
{
  DeleteContents();
  RecognitionResult result;
  std::unique_ptr<RecognizedPageText> text;
  const auto recognize = [&](const RecognitionJob& asked) {
    // Signs and notes, unless another symbol stage is installed.
    NoteRecognitionStage symbols;
    std::optional<ScopedRecognitionStageServices> stages;
    if (!CurrentRecognitionStageServices().HasSymbolStage())
      stages.emplace(symbols);
    RecognitionJob run = asked;
    text = PageTextStageFromSettings();
    run.text = text.get();
    ResetVoiceOverflowCount();
    result = RecognizePagesIntoNewScore(run);
  };
  recognize(job);
  // Voices past the limit were dropped: the user may recognise the pages
  // again without a limit, which is then kept for later jobs.
  if (result.status == RecognitionStatus::Done && result.header && job.voiceLimit != 4) {
    bool dropped = false;
    {
      ScopedCurrentScore current(result.header.get());
      dropped = VoicesDropped(GetCurrentScore(result.header.get()));
    }
    if (dropped && AskToRecognizeWithoutLimit()) {
      app::Settings().VAVDocumentSettings[app::vav_document::kVoiceLimit] = 4;
      RecognitionJob unlimited = job;
      unlimited.voiceLimit = 4;
      result = {};
      recognize(unlimited);
    }
  }
  if (!result.header) {
    ShowRecognitionFailure(result, false);
    return false;
  }
  m_pHeader = std::move(result.header);
  ScopedCurrentScore current(m_pHeader.get());
  m_pEditor = std::make_unique<CScoreEditor>(m_pHeader.get(), GetCurrentScore(m_pHeader.get()));
  if (text)
    m_pEditor->m_Styles = text->Styles();
  // Channels for the voices the pages use, default settings, and the
  // staves of a piano pair played apart.
  AssignMidiChannels(Score());
  RefreshVoiceDefaults(Score());
  SetDefaultPans(Score());
  RunPassesAfterRecognition(*m_pEditor);
  FinishRecognizedParts(Score());
  // Recognised texts are stored on their baselines; measure their frames.
  m_pEditor->RelayoutAllTextBlocks();
  m_pEditor->TakeFirstSnapshot();
  // Recognised slurs keep the ends, side and shape traced on the page.
  FinishBuild(SlurLayout::KeepShapes);
  // A score named after its first page file is named after the first page
  // that was recognised, when the first failed.
  QString title = QString::fromStdString(job.partName);
  if (result.firstRecognised > 0 && size_t(result.firstRecognised) < job.pages.size()) {
    const auto stem = [](const std::filesystem::path& file) {
      return QFileInfo(QFile::decodeName(QByteArray::fromStdString(file.string()))).completeBaseName();
    };
    if (title == stem(job.pages.front().file))
      title = stem(job.pages[size_t(result.firstRecognised)].file);
  }
  SetTitle(title + QStringLiteral(".vav"));
  // A recognised score is kept in no file yet.
  SetModifiedFlag(true);
  app::CountInDocumentSettings(app::vav_document::kRecognitionCount);
  if (CScoreApp* scoreApp = CScoreApp::Get(); scoreApp && scoreApp->Frame())
    scoreApp->Frame()->ResetPalettesForNewScore();
  ShowPagesKeptAfterCancel(result);
  return true;
}

bool CEMFDoc::ReRecognize(const RecognitionJob& job)
{
  if (!m_pHeader || !m_pEditor || !Score())
    return false;
  // Counted once the pages are chosen, whatever the run gives.
  app::CountInDocumentSettings(app::vav_document::kRecognitionCount);
  ScopedCurrentScore current(m_pHeader.get());
  const int pagesBefore = PageCount();
  const int partsBefore = GetPartCount(Score());
  // The texts already in the score keep their styles: the new pages' text
  // sizes do not reach them.
  const CTextStyleTable stylesBefore = m_pEditor->m_Styles;
  RecognitionResult result;
  std::unique_ptr<RecognizedPageText> text;
  {
    NoteRecognitionStage symbols;
    std::optional<ScopedRecognitionStageServices> stages;
    if (!CurrentRecognitionStageServices().HasSymbolStage())
      stages.emplace(symbols);
    RecognitionJob run = job;
    text = PageTextStageFromSettings();
    if (text)
      text->StartFrom(m_pEditor->m_Styles);
    run.text = text.get();
    // The new pages' measures are solved while they are read: the score's
    // tempo list keeps out of it until the whole score is converted again.
    struct TempoListOff {
      CScoreEditor& editor;
      ~TempoListOff() { editor.EnableTempoBuffer(1); }
    } tempoOff{*m_pEditor};
    m_pEditor->EnableTempoBuffer(0);
    result = RecognizePagesIntoScore(m_pHeader.get(), run);
  }
  if (text && result.pages > 0) {
    m_pEditor->m_Styles = text->Styles();
    for (int i = 0; i < stylesBefore.Count() && i < m_pEditor->m_Styles.Count(); ++i)
      *m_pEditor->m_Styles.At(i) = *stylesBefore.At(i);
  }
  if (result.pages == 0) {
    ShowRecognitionFailure(result, true);
    return false;
  }
  // The new pages' voices get free channels; the voices already set keep
  // their channels and the user's programs, volumes and pans.
  AssignMidiChannels(Score());
  RunPassesAfterRecognition(*m_pEditor);
  FinishRecognizedParts(Score());
  // Recognised texts are stored on their baselines; measure their frames.
  m_pEditor->RelayoutAllTextBlocks();
  if (GetPartCount(Score()) == 1)
    m_pEditor->TakeFirstSnapshot();
  // The new slurs keep their traced shapes, the score's others their own.
  FinishBuild(SlurLayout::KeepShapes);
  SetModifiedFlag(true);
  UpdateAllViews(nullptr);
  // The new pages follow the score's others: show them and say where they
  // went, the open score having changed.
  const int pagesAfter = PageCount();
  for (kv::View* view : Views())
    if (auto* score = dynamic_cast<CEMFView*>(view); score && pagesAfter > pagesBefore)
      score->ScrollToPage(pagesBefore);
  if (result.status == RecognitionStatus::Cancelled) {
    ShowPagesKeptAfterCancel(result);
    return true;
  }
  const int partsAfter = GetPartCount(Score());
  std::string part;
  if (partsAfter > partsBefore && SeekPart(Score(), 3, partsAfter - 1) == kLevelPart) {
    part = GetPartName(Score(), 3);
    ResetCursor(Score(), 3);
  }
  kv::ShowMessage(
      QObject::tr("The recognized pages were added to this score: %1 page(s) from page %2%3.")
          .arg(pagesAfter - pagesBefore)
          .arg(pagesBefore + 1)
          .arg(part.empty() ? QString() : QObject::tr(", part \"%1\"").arg(QString::fromStdString(part)))
          .toStdString(),
      {}, kv::MessageIcon::Information);
  return true;
}

bool CEMFDoc::ImportMidi(const CMidiSong& song, const QString& title, const CMidDoc* doc)
{
  // Drums (channel 10) are not written as notation: said before any choice
  // is asked for.
  constexpr uint32_t kDrums = 1u << 9;
  const uint32_t channels = SongNoteChannels(song);
  if ((channels & ~kDrums) == 0) {
    std::string text = "Nothing to convert. MIDI file is empty.";
    if (channels & kDrums)
      text += "\n\nIt plays drums only (MIDI channel 10), which are not converted into notation.";
    kv::ShowMessage(text, "ERROR", kv::MessageIcon::Error);
    return false;
  }
  if (channels & kDrums)
    kv::ShowMessage(
        "The drum track (MIDI channel 10) is not converted into notation: the score holds the other "
        "tracks.",
        {}, kv::MessageIcon::Information);
  CMidiToVavDlg dialog(song.CountTracks() == 1, QApplication::activeWindow());
  const int tracks = song.CountTracks();
  MidiToScoreOptions options;
  bool firstShowing = true;
  // A layout of more than 64 pages asks for other choices.
  for (;;) {
    // The systems a page may hold: 32 staves a page at most. A single track
    // split by channel gets a staff a channel; of several tracks, each with
    // notes off channel 10 gets a staff. A single track opens split by
    // channel.
    const bool byChannel = tracks == 1 && (firstShowing || dialog.m_bByChannel != 0);
    const int staves = tracks != 1 ? CountConvertedStaves(song, options)
                       : byChannel ? std::popcount(channels & ~kDrums)
                                   : 16;
    firstShowing = false;
    dialog.m_nSystemsChoices = 32 / std::max(1, staves);
    if (dialog.exec() != QDialog::Accepted)
      return false;
    options.bSmoothVoices = dialog.m_bSmoothVoices != 0;
    options.bByChannel = dialog.m_bByChannel != 0;
    options.bTuplets = dialog.m_bTuplets != 0;
    options.bDivideByBeats = dialog.m_bDivideByBeats != 0;
    options.bNoQuantize = dialog.m_bNoQuantize != 0;
    options.nNoteOnGrid = std::max(dialog.m_nNoteOnGrid, 0);
    options.nNoteOffGrid = std::max(dialog.m_nNoteOffGrid, 0);
    options.nVoicing = std::max(dialog.m_nVoicing, 0);
    options.nQuantMode = std::max(dialog.m_nQuantMode, 0);
    options.nDensity = dialog.m_nDensity < 0 ? 2 : dialog.m_nDensity;
    options.nMeasuresPerSystem = std::max(dialog.m_nMeasuresPerSystem, 0);
    options.nSystemsPerPage = std::max(dialog.m_nSystemsPerPage, 0);
    const MidiToScoreOutcome plan = PlanMidiToScore(song, options);
    if (plan.status != MidiToScoreStatus::kAskAgain)
      break;
    if (kv::ShowMessage(plan.message, {}, kv::MessageIcon::Warning, kv::MessageButtons::OkCancel) !=
        kv::MessageAnswer::Ok)
      return false;
  }
  MidiChannelMix mix;
  if (doc) {
    mix = ChannelMixOf(*doc);
    options.mix = &mix;
    options.bSplitChords = doc->m_nMirrorOptions != 0;
  }

  if (!AllocateStore(true))
    return false;
  MidiToScoreOutcome outcome;
  {
    ScopedCurrentScore current(m_pHeader.get());
    static constexpr const char* kStageTexts[3] = {"MIDI to VAV converting.\nStage 1\nPlease wait...",
                                                   "MIDI to VAV converting.\nStage 2\nPlease wait...",
                                                   "MIDI to VAV converting.\nStage 3\nPlease wait..."};
    kv::BeginProgress(kStageTexts[0], true);
    int ranged = 0;
    const auto progress = [&](int stage, int done, int total) {
      if (ranged != stage) {
        if (ranged != 0)
          kv::SetProgressText(kStageTexts[std::clamp(stage, 1, 3) - 1]);
        kv::SetProgressRange(0, std::max(total, 1));
        ranged = stage;
      }
      // Cancel closes the display and answers 0; without a display the
      // conversion goes on.
      const bool shown = kv::CurrentProgressState().shown;
      return kv::SetProgressPos(done) != 0 || !shown;
    };
    const auto warning = [] {
      kv::ShowMessage("This version converts up to 4 voices", "Too many voices in track!",
                      kv::MessageIcon::Warning);
    };
    outcome = ConvertMidiToScore(*m_pEditor, song, title.toUtf8().toStdString(), options, progress, warning);
    kv::EndProgress();
    // The systems were laid out before the tracks' names were set: the
    // first system's labels are measured again with them.
    if (outcome.status == MidiToScoreStatus::kBuilt)
      FitFirstSystemLabels(*m_pEditor, false);
  }
  if (outcome.status != MidiToScoreStatus::kBuilt) {
    // A refused or cancelled conversion leaves no half-made score.
    DeleteContents();
    if (outcome.status == MidiToScoreStatus::kRefused)
      kv::ShowMessage(
          outcome.message.empty() ? std::string("The MIDI file could not be converted.") : outcome.message,
          outcome.caption.empty() ? std::string("ERROR") : outcome.caption, kv::MessageIcon::Error);
    return false;
  }
  m_bHasPageImages = 0;
  m_pEditor->TakeFirstSnapshot();
  {
    // The last stage: the score's MIDI mirror, from the ties drawn.
    kv::BeginProgress("MIDI to VAV converting.\nStage 3\nPlease wait...", false);
    FinishBuild();
    kv::EndProgress();
  }
  // Only the title: the score is never saved over the MIDI file it came from.
  SetTitle(title + QStringLiteral(".vav"));
  // Kept in no file yet: closing it asks first.
  SetModifiedFlag(true);
  app::CountInDocumentSettings(app::vav_document::kConversionCount);
  return true;
}

bool CEMFDoc::ImportNiff(const QString& path)
{
  m_bHasPageImages = 0;
  if (!AllocateStore(true))
    return false;
  int result = 0;
  {
    ScopedCurrentScore current(m_pHeader.get());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CNiffImporter importer(m_pHeader.get(), *m_pEditor);
    result = importer.Import(QFile::encodeName(path).toStdString(), nullptr);
    QApplication::restoreOverrideCursor();
    if (result)
      m_pEditor->TakeFirstSnapshot();
  }
  if (!result) {
    DeleteContents();
    return false;
  }
  // The slurs keep the ends and control points the file gave them.
  FinishBuild(SlurLayout::KeepShapes);
  {
    // The file's barlines may stand on the heads laid out beside them.
    ScopedCurrentScore current(m_pHeader.get());
    ScoreBuffer* score = Score();
    for (int p = 0; SeekPart(score, 3, p) == kLevelPart; ++p)
      for (int g = 0; SeekPage(score, 3, g) == kLevelPage; ++g)
        for (int s = 0; SeekSystem(score, 3, s) == kLevelSystem; ++s) KeepNotesClearOfBarlines(score, 3);
    ResetCursor(score, 3);
  }
  SetTitle(QFileInfo(path).completeBaseName());
  // An imported score is kept in no score file yet.
  SetModifiedFlag(true);
  return true;
}

bool CEMFDoc::NewBlankScore(const NewScoreSettings& settings)
{
  m_bHasPageImages = 0;
  if (!AllocateStore(true))
    return false;
  ScopedCurrentScore current(m_pHeader.get());
  if (!m_pEditor->BuildNewScore(settings)) {
    DeleteContents();
    return false;
  }
  InitMidiVoiceSettings(Score());
  AssignMidiChannels(Score());
  ApplyOpeningSignatures(settings);
  m_pEditor->TakeFirstSnapshot();
  // A piano's two staves are joined as a grand staff, outside the undo
  // history; a brace over every staff would take in the solo staves too.
  if (const StaffList list(m_pEditor->GetStaffTable(0)); list && JoinPianoGrandStaves(list))
    bracketing::ApplyBracketFlagsToScore(*m_pEditor, 0);
  FinishBuild();
  if (Title().isEmpty())
    SetTitle(QStringLiteral("Untitled"));
  SetScoreMidDocName(m_pHeader.get(), Score(), QFile::encodeName(PathName()).toStdString(),
                     Title().toStdString());
  SetModifiedFlag(false);
  return true;
}

void CEMFDoc::ApplyOpeningSignatures(const NewScoreSettings& settings)
{
  // The template clefs (or the dialog's clefs and key), a barline at both
  // ends of every system and the time signature, common time by default.
  const bool ownClefs =
      std::any_of(settings.clefs.begin(), settings.clefs.end(), [](uint8_t c) { return c != 0; });
  if (settings.insertClefs && (ownClefs || settings.keySignature != 0))
    m_pEditor->ApplyStartSignatures(settings.clefs.data(), settings.keySignature);
  else if (settings.insertClefs)
    m_pEditor->ApplyClefToStaves(settings.clefTemplate);
  m_pEditor->RelayoutSystemBarlines();
  m_pEditor->InsertStartTimeSignature(settings.timeNumerator, settings.timeDenominator);
}

bool CEMFDoc::OnOpenDocument(const QString& path)
{
  if (!AllocateStore(false))
    return false;
  VavScoreReader reader(*m_pEditor);
  // The reader shows its own message and takes the first undo snapshot.
  if (!reader.ReadVav(QFile::encodeName(path).toStdString())) {
    DeleteContents();
    return false;
  }
  m_pEditor->m_wVavVersion = reader.m_wVavVersion;
  m_strImageDir = QFileInfo(path).absolutePath() + QLatin1Char('/');
  app::Settings().dirSaveEmf = QDir::toNativeSeparators(m_strImageDir).toStdString();
  SetPathName(path);
  {
    ScopedCurrentScore current(m_pHeader.get());
    CheckImagesAtOpen();
  }
  // The chords stand where the file's slur shapes were made: a slur the user
  // reshaped keeps its shape.
  FinishBuild(SlurLayout::KeepShapes);
  SetScoreMidDocName(m_pHeader.get(), Score(), QFile::encodeName(path).toStdString(),
                     QFileInfo(path).fileName().toStdString());
  SetModifiedFlag(false);
  return true;
}

void CEMFDoc::FinishBuild(SlurLayout slurLayout)
{
  ScopedCurrentScore current(m_pHeader.get());
  ScoreBuffer* score = Score();
  m_bHasPageImages = 0;
  for (int i = 0, n = PageCount(); i < n; ++i) {
    const PageRef ref = PageAt(i);
    LayoutScorePage(score, ref, slurLayout);
    ConstPartView part(Block(ConstScoreView(score).Part(ref.part)));
    const uint8_t* page = Block(part.Page(ref.page));
    if (page && page[ConstPageView::kImageFile] != 0)
      m_bHasPageImages = 1;
  }
  // The edit cursor starts on the first staff of the first page.
  SeekPart(score, 0, 0);
  SeekPage(score, 0, 0);
  SeekSystem(score, 0, 0);
  SeekStaff(score, 0, 0);
  // The bracketing in force is what any staff of the part shows: a piano
  // below a voice keeps its grand staff in the menu.
  m_nBracketingCmd = kBracketNone;
  if (const uint8_t* table = m_pEditor->GetStaffTable(0)) {
    const int kind = bracketing::BracketingInForce(StaffList(const_cast<uint8_t*>(table)));
    m_nBracketingCmd = kind == bracketing::kGrandStaff ? kBracketGrandStaff
                       : kind == bracketing::kBrace    ? kBracketBrace
                                                       : kBracketNone;
  }
  if (!m_autoSaver)
    m_autoSaver = std::make_unique<AutoSaver>(*this);
  m_autoSaver->Reset();
  // The score's MIDI mirror, built from the whole score.
  CloseScoreMidDocs(m_pHeader.get());
  if (CreateScoreMidDoc(m_pHeader.get(), score)) {
    ConvertScoreToMidi(score, 3, 0);
    RemapScoreMidiPorts(m_pHeader.get(), score);
  }
}

namespace {

// The name after the last separator of a stored name (either separator).
QString StoredFileName(const QString& stored)
{
  return QFile::decodeName(
      QByteArray::fromStdString(GetFileNameOfPath(QFile::encodeName(stored).toStdString())));
}

}  // namespace

QString CEMFDoc::LookUpImage(const QString& stored) const
{
  if (stored.isEmpty())
    return {};
  if (QFileInfo(stored).isFile())
    return QFileInfo(stored).absoluteFilePath();
  // The same file in the image folder, then in the score's own folder; the
  // names were written where letter case does not count.
  const std::string name = QFile::encodeName(StoredFileName(stored)).toStdString();
  QStringList folders;
  if (!m_strImageDir.isEmpty())
    folders << m_strImageDir;
  if (!PathName().isEmpty())
    folders << QFileInfo(PathName()).absolutePath();
  for (const QString& folder : folders)
    if (const auto found = kv::FindFileNoCase(QFile::encodeName(folder).toStdString(), name);
        found && QFileInfo(QFile::decodeName(QByteArray::fromStdString(found->string()))).isFile())
      return QFileInfo(QFile::decodeName(QByteArray::fromStdString(found->string()))).absoluteFilePath();
  return {};
}

QImage CEMFDoc::LoadPageImage(int index) const
{
  std::string path;
  int pageInFile = 0;
  if (!FindImageFile(index, &path, &pageInFile))
    return {};
  CGearImage scan;
  if (scan.LoadFile(path.c_str(), pageInFile) != 0 || !scan.IsValid())
    return {};
  int32_t width = 0, height = 0, depth = 0;
  scan.GetDimensions(&width, &height, &depth);
  // The page as recognition read it: one bit, reduced the same way.
  if (depth > 1) {
    std::optional<kv::Image> oneBit = OneBitPage(*scan.GetImage());
    if (!oneBit)
      return {};
    scan.Attach(std::move(*oneBit));
  }
  // Recognition read the page levelled: show it so.
  if (std::optional<kv::Image> level = DeskewedRecognitionPage(*scan.GetImage()))
    scan.Attach(std::move(*level));
  const QImage image = GearImageToQImage(*scan.GetImage());
  const kv::Size page = PageSize(PageAt(index));
  QImage canvas(std::max(page.cx, image.width()), std::max(page.cy, image.height()),
                QImage::Format_Grayscale8);
  if (canvas.isNull())
    return {};
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.drawImage((canvas.width() - image.width()) / 2, (canvas.height() - image.height()) / 2, image);
  return canvas;
}

uint8_t* CEMFDoc::ImagePageBlock(int index) const
{
  const PageRef ref = PageAt(index);
  ScoreBuffer* score = Score();
  if (!score || ref.part < 0)
    return nullptr;
  const uint8_t* part = Block(ConstScoreView(score).Part(ref.part));
  auto* page = part ? const_cast<uint8_t*>(Block(ConstPartView(part).Page(ref.page))) : nullptr;
  return page && page[ConstPageView::kImageFile] != 0 ? page : nullptr;
}

namespace {

// The image file name a page block holds, as it was stored.
QString StoredImageName(const uint8_t* page)
{
  return QFile::decodeName(QByteArray::fromStdString(ReadFixedText(page + ConstPageView::kImageFile, 256)));
}

}  // namespace

int CEMFDoc::FindImageFile(int index, std::string* path, int* pageInFile) const
{
  const uint8_t* page = ImagePageBlock(index);
  const QString found = page ? LookUpImage(StoredImageName(page)) : QString();
  if (found.isEmpty())
    return 0;
  if (path)
    *path = QFile::encodeName(found).toStdString();
  if (pageInFile)
    *pageInFile = std::max<int>(1, ConstPageView(page).ImagePage());
  return 1;
}

int CEMFDoc::ResolveImagePath(std::string& name)
{
  const QString stored = QFile::decodeName(QByteArray::fromStdString(name));
  const QString found = LookUpImage(stored);
  if (found.isEmpty())
    return 0;
  m_strImageDir = QString::fromStdString(GetFolderPartOfPath(QFile::encodeName(found).toStdString(), true));
  if (found.compare(stored, Qt::CaseInsensitive) != 0)
    name = QFile::encodeName(found).left(255).toStdString();
  return 1;
}

int CEMFDoc::GetPageImagePath(int index)
{
  uint8_t* page = ImagePageBlock(index);
  if (!page)
    return 0;
  const QString stored = StoredImageName(page);
  const QString found = LookUpImage(stored);
  if (found.isEmpty())
    return 0;
  if (m_strImageDir.isEmpty())
    m_strImageDir = QString::fromStdString(GetFolderPartOfPath(QFile::encodeName(found).toStdString(), true));
  if (found.compare(stored, Qt::CaseInsensitive) != 0)
    WriteFixedText(page + ConstPageView::kImageFile, 256, QFile::encodeName(found).left(255).toStdString());
  return 1;
}

int CEMFDoc::CheckImageAssociations()
{
  ScoreBuffer* score = Score();
  if (!score)
    return 1;
  int result = 1;
  for (int i = 0, n = PageCount(); i < n; ++i) {
    const PageRef ref = PageAt(i);
    const uint8_t* part = Block(ConstScoreView(score).Part(ref.part));
    auto* page = part ? const_cast<uint8_t*>(Block(ConstPartView(part).Page(ref.page))) : nullptr;
    if (!page || page[ConstPageView::kImageFile] == 0)
      continue;
    std::string name = ReadFixedText(page + ConstPageView::kImageFile, 256);
    const std::string before = name;
    if (!ResolveImagePath(name))
      result = 0;
    else if (name != before)
      WriteFixedText(page + ConstPageView::kImageFile, 256, name);
  }
  return result;
}

int CEMFDoc::ListImageAssociations(CImageAssocList* list)
{
  ScoreBuffer* score = Score();
  if (!list || !score)
    return 0;
  ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    const uint8_t* part = Block(view.Part(p));
    for (int i = 0, n = part ? ConstPartView(part).PageCount() : 0; i < n; ++i) {
      auto* page = const_cast<uint8_t*>(Block(ConstPartView(part).Page(i)));
      if (!page)
        continue;
      std::string name = ReadFixedText(page + ConstPageView::kImageFile, 256);
      int pages = 0;
      if (!name.empty() && ResolveImagePath(name)) {
        WriteFixedText(page + ConstPageView::kImageFile, 256, name);
        if (GearGetPageCount(name.c_str(), &pages) != 0)
          pages = 0;
      }
      list->Add(name, ConstPageView(page).ImagePage(), int16_t(std::clamp(pages, 0, 0x7fff)), int16_t(p),
                int16_t(i));
    }
  }
  return view.PartCount();
}

bool CEMFDoc::SetPageImage(int part, int page, const std::string& path, int pageInFile)
{
  ScoreBuffer* score = Score();
  const uint8_t* partBlock = score ? Block(ConstScoreView(score).Part(part)) : nullptr;
  auto* pageBlock = partBlock ? const_cast<uint8_t*>(Block(ConstPartView(partBlock).Page(page))) : nullptr;
  if (!pageBlock)
    return false;
  m_bHasPageImages = 1;
  // The page keeps an association it already has without the score
  // counting as changed.
  const std::string name = path.substr(0, 255);
  if (ReadFixedText(pageBlock + ConstPageView::kImageFile, 256) == name &&
      ConstPageView(pageBlock).ImagePage() == pageInFile)
    return true;
  WriteFixedText(pageBlock + ConstPageView::kImageFile, 256, name);
  PageView(pageBlock).SetImagePage(int16_t(pageInFile));
  SetModifiedFlag(true);
  return true;
}

void CEMFDoc::CheckImagesAtOpen()
{
  if (CheckImageAssociations())
    return;
  // The score moved away from its scans: the user may say where they are.
  if (kv::ShowMessage(kv::LoadString(kStrImagesNotFound), {}, kv::MessageIcon::Question,
                      kv::MessageButtons::YesNo) == kv::MessageAnswer::Yes) {
    QFileDialog dialog(QApplication::activeWindow(), tr("Folder of the page images"), m_strImageDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      m_strImageDir = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath() + QLatin1Char('/');
      if (CheckImageAssociations())
        return;
    }
  }
  kv::ShowMessage(kv::LoadString(kStrImagesStillMissing), {}, kv::MessageIcon::Warning);
}

int CEMFDoc::PageCount() const
{
  ScoreBuffer* score = Score();
  if (!score)
    return 0;
  ConstScoreView view(score);
  int count = 0;
  for (int p = 0; p < view.PartCount(); ++p)
    if (const uint8_t* part = Block(view.Part(p)))
      count += ConstPartView(part).PageCount();
  return count;
}

PageRef CEMFDoc::PageAt(int index) const
{
  ScoreBuffer* score = Score();
  if (!score || index < 0)
    return {-1, -1};
  ConstScoreView view(score);
  for (int p = 0; p < view.PartCount(); ++p) {
    const uint8_t* part = Block(view.Part(p));
    const int pages = part ? ConstPartView(part).PageCount() : 0;
    if (index < pages)
      return {p, index};
    index -= pages;
  }
  return {-1, -1};
}

kv::Size CEMFDoc::PageSize(PageRef ref) const
{
  kv::Size size{2550, 3300};
  ScoreBuffer* score = Score();
  if (!score || ref.part < 0)
    return size;
  ConstScoreView view(score);
  const uint8_t* part = Block(view.Part(ref.part));
  const uint8_t* page = part ? Block(ConstPartView(part).Page(ref.page)) : nullptr;
  if (page && DescriptorSize(ConstPageView(page).Descriptor(), size))
    return size;
  if (part && DescriptorSize(ConstPartView(part).Descriptor(), size))
    return size;
  DescriptorSize(view.Descriptor(), size);
  return size;
}

int CEMFDoc::BeginEdit(CScoreSession* context)
{
  m_bEditReverted = 0;
  return m_pHeader && context && context->m_pEngine == m_pHeader.get() ? BeginStructuralEdit(*context) : 0;
}

int CEMFDoc::CommitEdit(CScoreSession* context, int updateViews, SystemFitRequest* request)
{
  return CommitEditStep(context, updateViews, request, false);
}

int CEMFDoc::CommitEditKeepingLayout(CScoreSession* context, int updateViews)
{
  return CommitEditStep(context, updateViews, nullptr, true);
}

int CEMFDoc::CommitEditStep(CScoreSession* context, int updateViews, SystemFitRequest* request, bool keepLayout)
{
  if (!m_pHeader || !m_pEditor || !context)
    return 0;
  ScoreHeaderBuffer* header = m_pHeader.get();
  ScopedCurrentScore current(header);
  ScoreBuffer* scratch = GetScratchScore(header);
  if (!scratch)
    return 0;
  const auto backToCurrent = [&] {
    m_pEditor->SetScore(GetCurrentScore(header));
    context->SetScore(GetCurrentScore(header));
  };
  // Takes back the step just pushed, leaving nothing to redo and Undo as it
  // was (the first state of a score may span two log entries).
  const int couldUndo = CanUndo(header);
  const auto dropStep = [&] {
    ScoreBuffer* restored = nullptr;
    ScoreUndo(header, &restored);
    DiscardNewestRedoStep(header);
    header->m_canUndo = couldUndo;
  };
  ScoreBuffer* next = PushScoreSnapshot(header);
  if (!next) {
    FreeScratchScore(header);
    backToCurrent();
    return 0;
  }
  m_pEditor->SetScore(next);
  if (!RestoreFromScratch(header)) {
    // A step that could not be filled is not kept: the score stays as it
    // was before the edit.
    FreeScratchScore(header);
    dropStep();
    backToCurrent();
    return 0;
  }
  const int fit = keepLayout ? CopyScratchPartTrees(header, next) : m_pEditor->FitSystemsToPages(scratch, request);
  const bool freed = FreeScratchScore(header) != 0;
  const bool synced = SyncCursorFromPrevious(header) != 0;
  if (!fit) {
    // The user refused to enlarge a page: the change is taken back and
    // cannot be redone.
    dropStep();
    m_bEditReverted = 1;
  } else {
    ++m_pEditor->m_editCount;
  }
  backToCurrent();
  if (!freed || !synced)
    return 0;
  if (updateViews) {
    CEMFView* first = nullptr;
    for (kv::View* view : Views())
      if ((first = dynamic_cast<CEMFView*>(view)))
        break;
    const QPoint origin = first ? first->ScrollOrigin() : QPoint();
    UpdateAllViews(nullptr, 0, nullptr);
    if (first)
      first->ScrollToDocPoint(origin.x(), origin.y());
  }
  return 1;
}

CEMFDoc* CEMFDoc::FindDocForScore(ScoreBuffer* score)
{
  CScoreApp* scoreApp = CScoreApp::Get();
  kv::DocTemplate* scores = scoreApp ? scoreApp->GetDocTemplate(CScoreApp::kScoreMask) : nullptr;
  if (!score || !scores)
    return nullptr;
  for (kv::Document* document : scores->Documents())
    if (auto* doc = dynamic_cast<CEMFDoc*>(document); doc && doc->Score() == score)
      return doc;
  return nullptr;
}

int CEMFDoc::RefitScore()
{
  if (!Score())
    return 0;
  CScoreSession context(m_pHeader.get(), nullptr);
  if (BeginEdit(&context))
    CommitEdit(&context, 0, nullptr);
  ScopedCurrentScore current(m_pHeader.get());
  ScoreBuffer* refitted = Score();
  const int wasSynced = EnableScoreMidiSync(0);
  RealignBarlinesInScope(refitted, kLevelPart);
  for (int i = 0, n = PageCount(); i < n; ++i) LayoutScorePage(refitted, PageAt(i));
  EnableScoreMidiSync(wasSynced);
  // The mirror converts the whole score again.
  CurrentScoreMidiFacade().InvalidateScoreMidi(refitted);
  return 1;
}

int CEMFDoc::CountViews()
{
  int count = 0;
  for (kv::View* view : Views())
    if (dynamic_cast<CEMFView*>(view) && count < 2)
      ++count;
  m_nViewCount = count;
  return count;
}

int CEMFDoc::GetViewIndex(const CEMFView* view) const
{
  int slot = 0;
  for (kv::View* each : Views()) {
    if (!dynamic_cast<CEMFView*>(each))
      continue;
    if (++slot > 2)
      break;
    if (each == view)
      return slot;
  }
  return 0;
}

namespace {

// The next record of a walk over bytes of a staff stream; its length, 0 at
// the end of the bytes or of the stream.
int RecordLengthWithin(const uint8_t* record, int left)
{
  if (!record || left < 5)
    return 0;
  const int length = GetRecordLength(record);
  return length >= 8 && length <= left ? length : 0;
}

// Puts the row after the staff's opening "sbeg", a "barl" after it and,
// with clef, a "clef" after that.
void SkipLeadingRecords(ScoreBuffer* score, int row, bool clef)
{
  const uint8_t* record = FirstObject(score, row);
  if (record && GetObjectType(record) == kKindSbeg)
    record = NextObject(score, row);
  if (record && GetObjectType(record) == kKindBarl)
    record = NextObject(score, row);
  if (clef && record && GetObjectType(record) == kKindClef)
    NextObject(score, row);
}

}  // namespace

int CEMFDoc::CopyStaffSignatures(int length, int keepClef)
{
  ScoreBuffer* score = Score();
  if (!score)
    return 0;
  ScopedCurrentScore current(m_pHeader.get());
  // The target: after the staff's opening and a barline that follows it.
  SkipLeadingRecords(score, 0, false);
  const uint8_t* stream = GetStaffObjectStream(score, 3);
  const int start = GetCurrentObjectOffset(score, 3);
  if (!stream || start < 0)
    return 0;
  int copied = 0;
  for (int at = start; at < start + length;) {
    // Inserting into the target may move the source when both are one
    // staff block: read the source afresh each time.
    stream = GetStaffObjectStream(score, 3);
    const uint8_t* record = stream + at;
    const int recordLength = RecordLengthWithin(record, start + length - at);
    const int type = recordLength ? GetObjectType(record) : -1;
    if (type < 0 || type >= kObjectKinds || type == kKindSend)
      break;
    if (type == kKindClef || type == kKindKysg || type == kKindTmsg) {
      std::vector<uint8_t> bytes(record, record + recordLength);
      if (type == kKindClef && !keepClef && size_t(ConstClefRecordView::kType) < bytes.size() &&
          (bytes[ConstClefRecordView::kType] & 0x7F) != 1)
        bytes[ConstClefRecordView::kType] = uint8_t((bytes[ConstClefRecordView::kType] & 0x80) | 1);
      uint8_t* place = AllocStaffBytes(score, 0, recordLength);
      if (!place)
        return -1;
      std::copy(bytes.begin(), bytes.end(), place);
      NextObject(score, 0);
      ++copied;
    }
    at += recordLength;
  }
  return copied;
}

int CEMFDoc::InsertDefaultClef(int clef)
{
  ScoreBuffer* score = Score();
  if (!score || !m_pEditor)
    return 0;
  ScopedCurrentScore current(m_pHeader.get());
  CStaffDrawContext ctx;
  ctx.Init(*m_pEditor, 0, nullptr);
  const int offset = SetObjectValueAtX(score, 0, ctx.m_nSpacing, clef);
  if (offset < 0)
    return 0;
  const uint8_t* stream = GetStaffObjectStream(score, 0);
  const int left = stream ? ConstRecordHeadView(stream + offset).Rect().left : ctx.m_nSpacing;
  CurrentSignatureEditServices().RelayoutSignature(score, 0, offset, left);
  return 1;
}

int CEMFDoc::PropagateSignatures(const int* targetFlags, int* sourceFlags)
{
  ScoreBuffer* score = Score();
  if (!score || !targetFlags || !sourceFlags)
    return 0;
  ScopedCurrentScore current(m_pHeader.get());
  const int part = GetPartIndex(score, 0);
  const int page = GetPageIndex(score, 0);
  const int system = GetSystemIndex(score, 0);
  const int count = GetStaffCount(score, 0);
  const uint8_t* listBytes = GetEffectiveStaffList(score, 0);
  if (part < 0 || page < 0 || system < 0 || count <= 0 || !listBytes)
    return 0;
  StaffList list(const_cast<uint8_t*>(listBytes));
  const auto number = [&](int staff) { return list.Entry(staff).PartNumber() & 31; };
  // Row 3 on a staff's leading signatures; their length.
  const auto sourceAt = [&](int staff) {
    ClosePart(score, 3);
    if (SeekPart(score, 3, part) <= 0 || SeekPage(score, 3, page) <= 0 || SeekSystem(score, 3, system) <= 0 ||
        SeekStaff(score, 3, staff) <= 0)
      return 0;
    return GetLeadingSignaturesBytes(score, 3);
  };
  int changed = 0;
  // One pass in the order of staves, each staff looking at its neighbour
  // before it (above forwards, below backwards).
  const auto pass = [&](int first, int step) {
    int sourceLength = 0;
    for (int i = first; i >= 0 && i < count; i += step) {
      if (SeekStaff(score, 0, i) <= 0)
        return;
      const bool hasClef = GetLeadingClefCode(score, 0) != 0;
      if (hasClef) {
        if (sourceFlags[number(i)]) {
          if (const int length = sourceAt(i); length > 0)
            sourceLength = length;
        }
        continue;
      }
      if (i == first)
        return;
      if (!targetFlags[number(i)] || !sourceFlags[number(i - step)])
        continue;
      if (sourceLength > 0 ? CopyStaffSignatures(sourceLength, 0) > 0 : InsertDefaultClef(1) != 0) {
        sourceFlags[number(i)] = 1;
        ++changed;
      }
    }
  };
  pass(0, 1);
  pass(count - 1, -1);
  return changed;
}
