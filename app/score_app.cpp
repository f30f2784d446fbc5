#include "app/score_app.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "app/about_box.h"
#include "app/advanced_settings_dlg.h"
#include "app/custom_msg_box.h"
#include "app/file_open.h"
#include "app/main_frame.h"
#include "app/recognition_job.h"
#include "app/recognition_options_dlg.h"
#include "app/score_doc.h"
#include "app/score_template.h"
#include "app/settings_blocks.h"
#include "app/shell_helpers.h"
#include "app/startup_platform.h"
#include "app/window_placement.h"
#include "imaging/recog_page_list.h"
#include "imaging/skew.h"
#include "imaging_ui/image_doc.h"
#include "imaging_ui/image_view.h"
#include "imaging_ui/scan_dialog.h"
#include "midi/device_masks.h"
#include "midi/midi_doc.h"
#include "midi/midi_in_monitor.h"
#include "midi/name_sets.h"
#include "midi/smf_chunks.h"
#include "midi/song_doc.h"
#include "midi_ui/midi_song_window.h"
#include "notation/glyph_painter.h"
#include "platform/core/bytes.h"
#include "platform/core/questions.h"
#include "platform/core/resources.h"
#include "platform/core/setting_access.h"
#include "platform/qt/doc_template.h"
#include "platform/qt/document.h"
#include "platform/qt/qt_settings.h"
#include "score/score_header.h"
#include "score_midi/score_midi_link.h"

namespace {

constexpr uint32_t kScoreMenu = 129;
constexpr uint32_t kMidiMenu = 20753;
constexpr uint32_t kImageMenu = 130;

constexpr uint32_t kFontWarning = 105;
constexpr uint32_t kSwapFilesRemoved = 60;
constexpr uint32_t kCongratulations = 57349;
constexpr uint32_t kReloadModified = 26;
constexpr uint32_t kOnlyDocument = 27;
constexpr uint32_t kCloseAllOf = 28;
constexpr uint32_t kScoreAndMidi = 24703;
constexpr uint32_t kScoresNotYet = 61445;
constexpr uint32_t kDamagedSettings = 61444;
constexpr uint32_t kProgramTitle = 57344;
constexpr uint32_t kManualName = 1177;
constexpr uint32_t kSelectFolderTitle = 24621;
constexpr uint32_t kOnlineHelp = 1178;
constexpr uint32_t kUsingHelpFile = 1179;
constexpr uint32_t kDownloads = 1180;
constexpr int kAboutCommand = 57664;
constexpr int kDealersCommand = 32948;
constexpr int kHelpTopicsCommand = 57667;
constexpr int kMaxRecentFiles = 4;
constexpr int kFirstRecentFile = 57616;
constexpr char kRecentSection[] = "Recent File List";
constexpr char kScannerSection[] = "Settings";
constexpr char kScanSourceEntry[] = "ScanSource";

CScoreApp* g_scoreApp = nullptr;

std::string Utf8(const QString& text)
{
  return text.toUtf8().toStdString();
}

QString Text(uint32_t id)
{
  const std::string_view text = kv::LoadString(id);
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void TellHelpMissing(const QString& text)
{
  kv::ShowMessage(text.toStdString(), {}, kv::MessageIcon::Warning);
}

// The recent-file entries as the menu shows them: the file name, with as
// many of its folders before it as it takes to tell it from the others.
QStringList RecentFileLabels(const QStringList& paths)
{
  std::vector<QStringList> parts;
  for (const QString& path : paths)
    parts.push_back(QDir::fromNativeSeparators(path).split('/', Qt::SkipEmptyParts));
  const auto tail = [](const QStringList& list, qsizetype n) {
    return list.mid(std::max<qsizetype>(0, list.size() - n)).join('/');
  };
  QStringList labels;
  for (size_t i = 0; i < parts.size(); ++i) {
    qsizetype n = 1;
    for (size_t j = 0; j < parts.size(); ++j)
      while (j != i && n < parts[i].size() && tail(parts[i], n) == tail(parts[j], n)) ++n;
    QString label = tail(parts[i], n);
    if (n > 1)
      label = (n < parts[i].size()                                         ? QStringLiteral("\u2026/")
               : QDir::fromNativeSeparators(paths[int(i)]).startsWith('/') ? QStringLiteral("/")
                                                                           : QString()) +
              label;
    labels.append(QDir::toNativeSeparators(label));
  }
  return labels;
}

QString CanonicalPath(const QString& path)
{
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}


/// The job of recognising every page of an image document, named after its
/// file (or its title, for a scan not yet saved).
::RecognitionJob RecognitionJobOf(CImageDoc& images, QWidget* parent)
{
  ::RecognitionJob job;
  const auto& options = app::Settings().VAVDocumentSettings;
  job.voiceLimit = std::clamp(int(options[app::vav_document::kVoiceLimit]), 1, 4);
  job.endings = (options[42] & 0x02) != 0;
  const QString path = images.PathName();
  job.partName = (path.isEmpty() ? images.Title() : QFileInfo(path).completeBaseName()).toStdString();
  const std::string name = QFile::encodeName(path.isEmpty() ? images.Title() : path).toStdString();
  double width = 0, height = 0;
  for (int i = 0; i < images.PageCount(); ++i) {
    // A correction of an implausible resolution stays with the page.
    CGearImage& page = images.GearPage(i);
    if (!page.IsValid())
      continue;
    kv::Image& pixels = *page.GetImage();
    CorrectPageResolution(name, i + 1, pixels, parent);
    ShowPageInfoIfAsked(page, name, i + 1, parent);
    if (PlausiblePageDpi(pixels.DpiX()) && PlausiblePageDpi(pixels.DpiY())) {
      width = std::max(width, double(pixels.Width()) / pixels.DpiX());
      height = std::max(height, double(pixels.Height()) / pixels.DpiY());
    }
    job.pages.push_back({name, i + 1, &pixels});
  }
  SetJobPaper(job, width, height);
  return job;
}

// F1 pressed in a dialog box asks for help. The main window keeps F1 for
// its own menu command.
class DialogHelpKey : public QObject {
 public:
  explicit DialogHelpKey(std::function<void()> help) : m_help(std::move(help)) {}

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::KeyPress)
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || !widget ||
        !qobject_cast<QDialog*>(widget->window()))
      return false;
    m_help();
    return true;
  }

 private:
  std::function<void()> m_help;
};

}  // namespace

bool CheckSettingsFile(kv::QtSettings& store)
{
  if (!store.IsDamaged())
    return true;
  const QString keptAs = store.FileName() + QStringLiteral(".damaged");
  store.SetAsideDamagedFile(keptAs);
  kv::ShowMessage(kv::FormatString(kDamagedSettings, {Utf8(store.FileName()), Utf8(keptAs)}), {},
                  kv::MessageIcon::Warning);
  return false;
}

CScoreApp::CScoreApp(StartupPlatform& platform, QString programFolder)
    : m_platform(platform), m_programFolder(std::move(programFolder))
{
  g_scoreApp = this;
  app::SettingsBlocks& blocks = app::Settings();
  InstallImageSettings(
      {blocks.ImageDocumentSettings.data(), blocks.ImageViewSettings.data(), &blocks.dirSaveImage});
  RegisterCommands();
  if (QCoreApplication* application = QCoreApplication::instance()) {
    m_dialogHelpKey = std::make_unique<DialogHelpKey>([this] { Router().Route(kHelpTopicsCommand); });
    application->installEventFilter(m_dialogHelpKey.get());
  }
}

CScoreApp::~CScoreApp()
{
  // Documents close before their frame goes.
  for (int mask : {kScoreMask, kMidiMask, kImageMask})
    if (kv::DocTemplate* t = GetDocTemplate(mask))
      t->CloseAllDocuments();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  m_frame.reset();
  InstallImageSettings({});
  if (g_scoreApp == this)
    g_scoreApp = nullptr;
}

CScoreApp* CScoreApp::Get()
{
  return g_scoreApp;
}

CMainFrame* CScoreApp::Frame() const
{
  return m_frame.get();
}

int CScoreApp::CheckSettingsVersion()
{
  const int32_t version = kv::GetSettingInt(app::kIniVersionId);
  const bool foreign = version != 0 && version != app::kCurrentIniVersion;
  const bool asked = m_platform.ShiftAndCtrlHeld() && m_platform.Beep();
  if (!foreign && !asked)
    return 1;
  kv::CurrentSettings().Clear();
  return 0;
}

int CScoreApp::CheckMusicFont()
{
  if (m_platform.LoadMusicFont())
    return 1;
  kv::ShowMessage(kv::LoadString(kFontWarning), {}, kv::MessageIcon::Warning);
  return 0;
}

void CScoreApp::LoadSettings()
{
  app::SettingsFolders folders;
  // Files are saved and looked for where the user keeps documents, never in
  // the program's own folder.
  QString userFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (userFolder.isEmpty() || !QFileInfo(userFolder).isDir())
    userFolder = QDir::homePath();
  folders.userFolder = Utf8(QDir::toNativeSeparators(QDir::cleanPath(userFolder)));
  folders.recentFile = m_recentFiles.isEmpty() ? std::string() : Utf8(m_recentFiles.front());
  folders.tempFolder = Utf8(QDir::tempPath() + QLatin1Char('/'));
  app::LoadSettingsBlocks(folders);
  // Note layout arranges accidentals by the document settings.
  Notation().accidentalWindow = app::Settings().VAVDocumentSettings[app::vav_document::kAccidentalWindow];
  Notation().overlapNotes =
      (app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions] & app::vav_document::kOverlapNotes) != 0;
}

void CScoreApp::SaveSettings()
{
  app::ApplicationSettingsView settings = app::AppSettings();
  settings.SetRunningTime(settings.RunningTime() + m_platform.SecondsRunning());
  // The monitor holds the thru switch while the program runs.
  settings.SetFlag(app::app_flags::kMidiThru, IsMidiThruOn() != 0);
  app::SaveSettingsBlocks();
  SaveRecentFiles();
  kv::CurrentSettings().Flush();
}

bool CScoreApp::InitInstance(const QStringList& commandLine)
{
  m_started = true;
  CheckSettingsVersion();
  CheckMusicFont();
  LoadRecentFiles();
  LoadSettings();
  if (!m_platform.LoadTimingLibrary())
    return false;
  if (!m_platform.LoadCursorLibrary())
    kv::ShowMessage(kv::LoadString(166), {}, kv::MessageIcon::Warning);

  const uint8_t conversion = app::Settings().VAVDocumentSettings[app::vav_document::kConversionOptions];
  m_platform.SetMidiOptions({(conversion & 0x02) != 0, (conversion & 0x04) != 0, (conversion & 0x40) != 0,
                             (conversion & 0x01) != 0},
                            app::AppSettings().Flag(app::app_flags::kMidiMirrorOption));
  m_platform.LoadInstrumentNames(app::Settings().instrNamesFile);
  m_platform.CreateClipStyleTable();
  RegisterTemplates();
  m_platform.RegisterFileTypes();

  // A later instance hands its files to the first and ends here.
  if (!m_platform.ClaimFirstInstance()) {
    // Said on the command line: nothing else shows that this start ended.
    const std::string program(kv::LoadString(12));
    if (m_platform.HandOverToFirstInstance(commandLine))
      std::printf("%s is already running on this display; %s\n", program.c_str(),
                  commandLine.isEmpty()
                      ? "its window is brought to the front."
                      : qPrintable(QStringLiteral("%1 file(s) handed over to it.").arg(commandLine.size())));
    else
      std::fprintf(stderr, "%s is already running on this display but did not answer.\n", program.c_str());
    std::fflush(stdout);
    // The first instance keeps the settings; this one leaves them alone.
    m_started = false;
    return false;
  }
  FitWindowsToScreenWhenShown();
  m_frame = std::make_unique<CMainFrame>();
  SetMainFrame(m_frame.get());
  if (!m_frame->Create(app::AppSettings().RunCounter() == 0))
    return false;

  if (m_platform.ScannerPresent())
    m_nFlags |= TwainPresent;
  if (m_platform.DeleteSwapFiles() > 16)
    kv::ShowMessage(kv::LoadString(kSwapFilesRemoved), {}, kv::MessageIcon::Information);
  // The input devices chosen in Midi Devices, which keeps them in "Midi Devs".
  m_platform.OpenMidiInputs(ReadStoredInputMask());
  SetMidiThru(app::AppSettings().Flag(app::app_flags::kMidiThru) ? 1 : 0);

  bool opened = true;
  for (const QString& path : commandLine)
    if (!path.isEmpty() && !OpenDocumentFile(path))
      opened = false;
  if (!opened)
    return false;

  m_manualPresent = m_platform.FileExists(QDir(m_programFolder).filePath(Text(kManualName)));
  m_frame->show();

  app::ApplicationSettingsView settings = app::AppSettings();
  const uint16_t runs = uint16_t(settings.RunCounter() + 1);
  settings.SetRunCounter(runs);
  // A counter wrapping to 0 has nothing to celebrate.
  if (runs != 0 && runs % 1000 == 0)
    kv::ShowMessage(kv::FormatString(kCongratulations, {std::to_string(runs)}), {},
                    kv::MessageIcon::Information);
  m_platform.ShowAboutBox();
  RunUpdatePass();
  return true;
}

int CScoreApp::ExitInstance()
{
  m_platform.FreeCursorLibrary();
  m_platform.FreeTimingLibrary();
  m_platform.DeleteClipStyleTable();
  m_platform.CloseMidiInputs();
  m_platform.FreeScannerSupport();
  if (m_started) {
    // The name file last loaded or saved is the one to load next time.
    if (!GetLastNameFile().empty())
      app::Settings().instrNamesFile = GetLastNameFile().string();
    SaveSettings();
  }
  return 0;
}

void CScoreApp::RegisterTemplates()
{
  const ScoreTemplateClasses score = GetScoreTemplateClasses();
  auto scores = std::make_unique<kv::DocTemplate>(kScoreMenu, score.document, score.content);
  scores->SetOpenMaximized([] {
    const uint16_t flags =
        kv::LoadU16LE(app::Settings().VAVViewSettings.data(), app::vav_view::kDisplayFlags);
    return (flags & app::vav_view::kOpenMaximized) != 0;
  });
  AddDocTemplate(std::move(scores));
  AddDocTemplate(std::make_unique<kv::DocTemplate>(kMidiMenu, file_open::MidiDocumentFactory(),
                                                   file_open::MidiContentFactory()));
  AddDocTemplate(std::make_unique<kv::DocTemplate>(kImageMenu, file_open::ImageDocumentFactory(),
                                                   file_open::ImageContentFactory()));
}

bool CScoreApp::ScoreDocumentsAvailable() const
{
  return GetScoreTemplateClasses().document != nullptr;
}

int CScoreApp::ActiveViewKind() const
{
  kv::View* view = GetActiveView();
  return view ? view->ViewKind() : 0;
}

QWidget* CScoreApp::GetControlBar(int id) const
{
  return m_frame ? m_frame->ControlBar(id) : nullptr;
}

int CScoreApp::CountLinkedViews(CEMFDoc* score) const
{
  std::vector<CEMFDoc*> scores;
  if (score)
    scores.push_back(score);
  else if (kv::DocTemplate* t = GetDocTemplate(kScoreMask))
    for (kv::Document* document : t->Documents())
      if (auto* open = dynamic_cast<CEMFDoc*>(document))
        scores.push_back(open);
  if (!m_frame)
    return 0;
  const QList<MidiSongWindow*> windows = m_frame->findChildren<MidiSongWindow*>();
  int count = 0;
  for (CEMFDoc* open : scores) {
    if (!open->Header() || !open->Score())
      continue;
    ScopedCurrentScore current(open->Header());
    const CMidDoc* mirror = FindScoreMidDoc(open->Header(), open->Score());
    for (const MidiSongWindow* window : windows) count += mirror && &window->Document() == mirror ? 1 : 0;
  }
  return count;
}

bool CScoreApp::ConfirmAndCloseMidi(uint32_t textId)
{
  // MIDI windows of their own, or windows of a score's mirror.
  if ((CountDocuments(kMidiMask) > 0 || CountLinkedViews(nullptr) > 0) &&
      ShowWarningOnce(textId, "MIDI") == kIdCancel)
    return false;
  return CloseTemplates(kMidiMask);
}

namespace {

// Opens the SANE session and lists the scanners it finds now; when there are
// none, or SANE cannot be asked, the user is told why and nothing is answered.
std::optional<std::vector<kv::ScannerInfo>> AvailableScannersOrSay(std::shared_ptr<kv::SaneSession>& session)
{
  std::string error;
  session = kv::SaneSession::Open(&error);
  auto devices = session ? session->Devices(&error) : std::nullopt;
  if (!devices) {
    kv::ShowMessage("Scanner not ready.\n\n" + error, {}, kv::MessageIcon::Information);
    return std::nullopt;
  }
  if (devices->empty()) {
    kv::ShowMessage("No scanner was found. Connect a scanner and try again.", {},
                    kv::MessageIcon::Information);
    return std::nullopt;
  }
  return devices;
}

// Asks before scanned pages are thrown away; true when the user agrees.
bool DiscardScannedPages(size_t pages)
{
  const std::string text = "Discard the " + std::to_string(pages) + " scanned page(s)?";
  return kv::ShowMessage(text, {}, kv::MessageIcon::Question, kv::MessageButtons::YesNo) == kv::MessageAnswer::Yes;
}

// Shows a completion dialog of the scanned pages until its answer keeps
// them, or drops them with the user's consent.
template <typename Dialog>
int AnswerForScannedPages(size_t pages, QWidget* parent)
{
  for (;;) {
    Dialog dialog(int(pages), parent);
    const int answer = dialog.exec();
    if (answer != Dialog::kIdCancel && answer != QDialog::Rejected)
      return answer;
    if (DiscardScannedPages(pages))
      return Dialog::kIdCancel;
  }
}

}  // namespace

// File > Scan Music > Acquire: the Scan dialog over the scanners SANE finds
// now, then the completion dialog: the pages are saved and handed to
// recognition, or opened as one image document, or dropped.
void CScoreApp::OnScan()
{
  if (!CloseScoreAndMidiDocs())
    return;
  std::shared_ptr<kv::SaneSession> session;
  auto devices = AvailableScannersOrSay(session);
  if (!devices)
    return;
  // The scanner chosen with Select Scanner comes first.
  *devices = ChosenScannerFirst(std::move(*devices), ChosenScanner());
  const auto& stored = app::Settings().ScannerSettings;
  if (stored[0] & 0x08) {
    ScanPageByPage(*session, devices->front());
    return;
  }
  CScanDlg dialog(session, std::move(*devices), QApplication::activeWindow());
  dialog.LoadSettings(stored);
  dialog.resolutionAdvice = [this](int advised) { return AskToRescanAt(advised); };
  if (dialog.exec() != QDialog::Accepted)
    return;
  dialog.SaveSettings(app::Settings().ScannerSettings);
  std::vector<kv::Image> pages = dialog.TakePages();
  if (pages.empty())
    return;
  const int answer = AnswerForScannedPages<CScanDoneDlg>(pages.size(), m_frame.get());
  if (answer == CScanDoneDlg::kIdOk || answer == CScanDoneDlg::kOpenInEditor)
    HandScannedPagesOn(std::move(pages), answer == CScanDoneDlg::kIdOk);
}

// Scanning without the Scan dialog: the device's own settings with the
// stored resolution and threshold, one page at a time, the next-page dialog
// after each. A failing scanner keeps the pages scanned before.
void CScoreApp::ScanPageByPage(kv::SaneSession& session, const kv::ScannerInfo& scanner)
{
  const auto& stored = app::Settings().ScannerSettings;
  kv::ScanOptions options;
  options.dpi = std::clamp(stored[2] | stored[3] << 8, 150, 600);
  options.grayscale = (stored[0] & 0x40) != 0;
  options.threshold = stored[8];
  std::string error;
  std::unique_ptr<kv::SaneDevice> device = session.OpenDevice(scanner.name, &error);
  std::vector<kv::Image> pages;
  int answer = CScanNextDlg::kScanNext;
  while (answer == CScanNextDlg::kScanNext) {
    std::optional<kv::Image> page;
    if (device && device->Configure(options, &error))
      page = device->ReadPage(options.threshold, &error);
    if (!page) {
      kv::ShowMessage(ScannerFailureText(error, pages.size()), {}, kv::MessageIcon::Information);
      if (pages.empty())
        return;
      answer = AnswerForScannedPages<CScanDoneDlg>(pages.size(), m_frame.get());
      break;
    }
    int spacing = 0;
    EstimateSkewAngle(page->Dib(), 1, &spacing, options.dpi);
    const int advised = AdvisedScanResolution(options.dpi, spacing);
    if (advised > 0 && AskToRescanAt(advised)) {
      options.dpi = advised;  // the page is scanned again
      continue;
    }
    pages.push_back(std::move(*page));
    answer = AnswerForScannedPages<CScanNextDlg>(pages.size(), m_frame.get());
  }
  if (answer == CScanNextDlg::kIdOk || answer == CScanNextDlg::kOpenInEditor)
    HandScannedPagesOn(std::move(pages), answer == CScanNextDlg::kIdOk);
}

std::string CScoreApp::ChosenScanner() const
{
  return kv::CurrentSettings().ReadString(kScannerSection, kScanSourceEntry).value_or(std::string());
}

// File > Scan Music > Select Scanner: the choice is the scanner of later
// scans, kept between runs.
void CScoreApp::SelectScanSource()
{
  std::shared_ptr<kv::SaneSession> session;
  auto devices = AvailableScannersOrSay(session);
  if (!devices)
    return;
  CSelectSourceDlg dialog(*devices, ChosenScanner(), m_frame.get());
  if (dialog.exec() == QDialog::Accepted && !dialog.Chosen().empty())
    kv::CurrentSettings().WriteString(kScannerSection, kScanSourceEntry, dialog.Chosen());
}

bool CScoreApp::AskToRescanAt(int advised)
{
  constexpr uint32_t kStrImproperResolution = 170, kStrScanAt = 270, kStrReset = 24748, kStrIgnore = 24600;
  const std::string_view format = kv::LoadString(kStrScanAt);
  const QString text = QString::fromUtf8(format.data(), qsizetype(format.size()))
                           .replace(QLatin1String("%d"), QString::number(advised));
  return CCustomMsgBox::ShowById(kStrImproperResolution, text, kStrReset, kStrIgnore) == kIdYes;
}

void CScoreApp::HandScannedPagesOn(std::vector<kv::Image> pages, bool recognize)
{
  auto document = std::make_unique<CImageDoc>(std::move(pages));
  document->SetModifiedFlag(true);
  // A name before it has a file: for the window, the questions and the
  // score recognised from it.
  document->SetTitle(QStringLiteral("Scan %1").arg(++m_scanCount));
  // Recognition reads the pages from a file; when the user gives none the
  // pages stay in the image window, unsaved, instead of being lost.
  if (recognize && document->DoSave({}, true)) {
    m_recognitionSource = document->PathName();
    AddRecentFile(m_recognitionSource);
  }
  GetDocTemplate(kImageMask)->ShowDocument(std::move(document));
  if (m_recognitionSource.isEmpty())
    return;
  constexpr int kRecognize = 32863;
  if (Router().Update(kRecognize).enabled)
    Router().Route(kRecognize);
  m_recognitionSource.clear();
}

bool CScoreApp::CloseScoreAndMidiDocs()
{
  if (CountDocuments(kScoreMask | kMidiMask) > 0 &&
      ShowWarningOnce(kCloseAllOf, kv::LoadString(kScoreAndMidi)) == kIdCancel)
    return false;
  return CloseTemplates(kScoreMask | kMidiMask);
}

kv::Document* CScoreApp::OpenDocumentFile(const QString& path)
{
  const QString canonical = CanonicalPath(path);
  const int mask = int(file_open::DocumentKindForPath(QFile::encodeName(canonical).toStdString()));
  kv::DocTemplate* docTemplate = GetDocTemplate(mask);
  if (!docTemplate)
    return nullptr;
  if (mask == kScoreMask && !ScoreDocumentsAvailable()) {
    kv::ShowMessage(Utf8(QFileInfo(path).fileName()) + "\n\n" + std::string(kv::LoadString(kScoresNotYet)), {},
                    kv::MessageIcon::Error);
    return nullptr;
  }

  // The same file open already: bring its window forward, or reload it.
  for (kv::Document* open : docTemplate->Documents()) {
    if (open->PathName() != canonical)
      continue;
    if (open->IsModified() &&
        kv::ShowMessage(kv::FormatString(kReloadModified, {Utf8(open->Title())}), kv::LoadString(12),
                        kv::MessageIcon::Question, kv::MessageButtons::YesNo) == kv::MessageAnswer::Yes) {
      open->OnCloseDocument();
      break;
    }
    if (!open->Views().empty())
      for (QWidget* w = open->Views().front()->Widget(); w; w = w->parentWidget())
        if (auto* child = qobject_cast<QMdiSubWindow*>(w)) {
          child->mdiArea()->setActiveSubWindow(child);
          break;
        }
    return open;
  }

  // The file is read before anything closes: a file that cannot be read
  // leaves every open window as it was.
  std::unique_ptr<kv::Document> read = docTemplate->ReadDocument(canonical);
  if (!read)
    return nullptr;
  kv::Document* active = GetActiveDocument();
  if (mask == kMidiMask) {
    // A MIDI document is the only document open.
    if (CountDocuments(kScoreMask | kMidiMask | kImageMask) > 0 &&
        ShowWarningOnce(kOnlyDocument, "MIDI") == kIdCancel)
      return active;
    if (!CloseTemplates(kScoreMask | kMidiMask | kImageMask))
      return GetActiveDocument();
  } else if (!ConfirmAndCloseMidi(kCloseAllOf)) {
    return GetActiveDocument();
  }

  kv::Document* document = docTemplate->ShowDocument(std::move(read));
  if (document)
    AddRecentFile(canonical);
  return document;
}

void CScoreApp::OpenHandedOverFiles(const QStringList& paths)
{
  if (m_frame) {
    if (m_frame->isMinimized())
      m_frame->showNormal();
    m_frame->raise();
    m_frame->activateWindow();
  }
  for (QString path : paths) {
    // A name quoted by a shell that did not unquote it loses its quotes.
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
      path = path.mid(1, path.size() - 2);
    if (!path.isEmpty())
      OpenDocumentFile(path);
  }
}

// Help > Manual: the manual of the program folder with the desktop's PDF
// viewer, or in a window of the program's own when the desktop has no
// opener or its opener fails (also long after the command); without the
// manual, the downloads page.
void CScoreApp::OpenManual()
{
  const QString manual = QDir(m_programFolder).filePath(Text(kManualName));
  if (!m_manualPresent) {
    ShellOpen(Text(kDownloads), m_frame.get(), [this] {
      TellHelpMissing(QObject::tr("The manual %1 is not in the program folder %2, and the downloads page %3 "
                                  "could not be opened: no web browser answered.")
                          .arg(Text(kManualName), QDir::toNativeSeparators(m_programFolder), Text(kDownloads)));
    });
    return;
  }
  if (!DesktopOpenerPresent() && ShowManualWindow())
    return;
  ShellOpen(manual, m_frame.get(), [this, manual] {
    if (!ShowManualWindow())
      TellHelpMissing(QObject::tr("The manual %1 could not be opened: no program for PDF files answered.")
                          .arg(QDir::toNativeSeparators(manual)));
  });
}

bool CScoreApp::ShowManualWindow()
{
  const QString page = QDir(m_programFolder).filePath(QStringLiteral("KVManual.html"));
  if (!QFileInfo(page).isFile())
    return false;
  // Over a modal dialog (F1 there) the window belongs to the dialog, or the
  // dialog would block it until it closes.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner)
    owner = m_frame.get();
  if (!m_manualWindow) {
    m_manualWindow = new QTextBrowser(owner);
    m_manualWindow->setWindowFlag(Qt::Window);
    m_manualWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_manualWindow->setWindowTitle(QObject::tr("%1 Manual").arg(Text(kProgramTitle)));
    m_manualWindow->setOpenLinks(false);
    QObject::connect(m_manualWindow, &QTextBrowser::anchorClicked, m_manualWindow, [this](const QUrl& link) {
      OpenManualLink(link);
    });
    m_manualWindow->resize(720, 820);
    m_manualWindow->setSource(QUrl::fromLocalFile(page));
  } else if (m_manualWindow->parentWidget() != owner) {
    m_manualWindow->setParent(owner, m_manualWindow->windowFlags());
  }
  m_manualWindow->show();
  m_manualWindow->raise();
  m_manualWindow->activateWindow();
  return true;
}

// A place in the manual is shown in its window; anything else goes to the
// desktop's opener, and a failure is told.
void CScoreApp::OpenManualLink(const QUrl& link)
{
  const QUrl target = m_manualWindow ? m_manualWindow->source().resolved(link) : link;
  if (link.isRelative() && target.isLocalFile() && target.fileName().endsWith(QStringLiteral(".html"))) {
    m_manualWindow->setSource(target);
    return;
  }
  const QString shown = target.isLocalFile() ? QDir::toNativeSeparators(target.toLocalFile()) : target.toString();
  ShellOpen(target.isLocalFile() ? target.toLocalFile() : target.toString(), m_frame.get(), [shown, target] {
    TellHelpMissing(target.isLocalFile()
                        ? QObject::tr("The file %1 could not be opened: no program for it answered.").arg(shown)
                        : QObject::tr("The page %1 could not be opened: no web browser answered.").arg(shown));
  });
}

void CScoreApp::OnFileOpen()
{
  app::ApplicationSettingsView settings = app::AppSettings();
  const int kind = ActiveViewKind();
  if (m_nFlags & OpenFilterPreset)
    m_nFlags &= ~OpenFilterPreset;
  else if (GetActiveView())
    settings.SetFilterIndex(kind == kScoreMask ? 1 : kind == kImageMask ? 3 : 2);

  QFileDialog dialog(m_frame.get(), QObject::tr("Open"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setDefaultSuffix(QStringLiteral("vav"));
  const QStringList filters = file_open::OpenDialogFilters();
  dialog.setNameFilters(filters);
  const int index = std::clamp(int(settings.FilterIndex()), 1, int(filters.size()));
  dialog.selectNameFilter(filters[index - 1]);
  const app::SettingsBlocks& blocks = app::Settings();
  const std::string* folder = kind == kImageMask  ? &blocks.dirSaveImage
                              : kind == kMidiMask ? &blocks.dirSaveMidi
                              : kind == kScoreMask ? &blocks.dirSaveEmf
                                                   : nullptr;
  // With Shift and Ctrl held (and a beep) the folder is chosen first; with
  // nothing open (or no folder of that kind yet), the folder of the MIDI file
  // last used.
  const std::string& start = folder && !folder->empty() ? *folder : blocks.dirSaveMidi;
  QString chosen;
  if (m_platform.ShiftAndCtrlHeld() && m_platform.Beep() &&
      BrowseForFolder(kSelectFolderTitle, &chosen) == FolderChoice::Chosen)
    dialog.setDirectory(chosen);
  else if (!start.empty())
    dialog.setDirectory(QString::fromStdString(start));
  if (dialog.exec() != QDialog::Accepted)
    return;
  settings.SetFilterIndex(uint8_t(filters.indexOf(dialog.selectedNameFilter()) + 1));
  for (const QString& path : dialog.selectedFiles()) OpenDocumentFile(path);
}

void CScoreApp::OnConvertMidi()
{
  // The song of the active MIDI window, or one read from a chosen file.
  kv::Document* active = GetActiveDocument();
  MidiSongWindow* window = file_open::SongWindowOf(active);
  std::unique_ptr<MidiSongDoc> read;
  QString path = window && active ? active->PathName() : QString();
  // A changed MIDI window is offered for saving before anything is made;
  // Cancel converts nothing.
  if (window && active && !active->SaveModified())
    return;
  if (!window) {
    path = QFileDialog::getOpenFileName(m_frame.get(), QObject::tr("Convert MIDI to VAV"),
                                        QString::fromStdString(app::Settings().dirSaveMidi),
                                        file_open::OpenDialogFilters().value(1));
    if (path.isEmpty())
      return;
    std::vector<uint8_t> bytes;
    read = std::make_unique<MidiSongDoc>();
    ScopedMidiDoc scope(*read);
    if (!smf::ReadWholeFile(QFile::encodeName(path).toStdString(), bytes)) {
      kv::ShowMessage("Unable to open file " + Utf8(path), {}, kv::MessageIcon::Error);
      return;
    }
    if (read->m_song.LoadImage(bytes) != 1)
      return;  // the reader has said why
  }
  const CMidiSong& song = window ? window->Document().m_song : read->m_song;
  m_midiConversion = {&song, QFileInfo(path).completeBaseName(), window ? &window->Document() : nullptr};
  if (m_midiConversion.title.isEmpty() && active)
    m_midiConversion.title = QFileInfo(active->Title()).completeBaseName();
  m_nFlags |= MidiConversionJob;
  kv::Document* score = GetDocTemplate(kScoreMask)->OpenDocumentFile({});
  m_nFlags &= ~kJobBits;
  m_midiConversion = {};
  // The converted MIDI window closes once its score is there, without
  // asking again: the user has answered above.
  if (score && window) {
    active->SetModifiedFlag(false);
    CloseTemplates(kMidiMask);
  }
}

void CScoreApp::OnFileImport()
{
  // "NIFF Files (*.nif)|*.nif|" as a Qt filter.
  const QStringList parts = Text(24738).split(QLatin1Char('|'), Qt::SkipEmptyParts);
  const QString filter = parts.size() >= 2 ? parts[0] : QStringLiteral("NIFF Files (*.nif)");
  ImportNiffFiles(QFileDialog::getOpenFileNames(Frame(), QString(), QString(), filter));
}

void CScoreApp::ImportNiffFiles(const QStringList& files)
{
  if (files.isEmpty() || !ConfirmAndCloseMidi(kCloseAllOf))
    return;
  for (const QString& file : files) {
    m_strNiffImportPath = file;
    m_nFlags |= NiffImportJob;
    GetDocTemplate(kScoreMask)->OpenDocumentFile({});
    m_nFlags &= ~NiffImportJob;
  }
  m_strNiffImportPath.clear();
}

void CScoreApp::RegisterCommands()
{
  const auto scoresAvailable = [this](kv::CommandUpdate& u) { u.Enable(ScoreDocumentsAvailable()); };

  // New VAV: the MIDI windows close first.
  OnCommand(57600, [this] {
    if (!ConfirmAndCloseMidi(kCloseAllOf))
      return;
    GetDocTemplate(kScoreMask)->OpenDocumentFile({});
  }, scoresAvailable);
  OnCommand(57601, [this] { OnFileOpen(); });
  // New MIDI: an empty MIDI document, the only document open.
  for (const int id : {32923, 32913})
    OnCommand(id, [this] {
      if (CountDocuments(kScoreMask | kMidiMask | kImageMask) > 0 &&
          ShowWarningOnce(kOnlyDocument, "MIDI") == kIdCancel)
        return;
      if (!CloseTemplates(kScoreMask | kMidiMask | kImageMask))
        return;
      GetDocTemplate(kMidiMask)->OpenDocumentFile({});
    });
  OnCommand(57367, [this] { OnFileImport(); }, scoresAvailable);
  OnCommand(32914, [this] {
    m_nFlags |= OpenFilterPreset;
    app::AppSettings().SetFilterIndex(1);
    OnFileOpen();
  }, scoresAvailable);
  OnCommand(32915, [this] {
    m_nFlags |= OpenFilterPreset;
    app::AppSettings().SetFilterIndex(3);
    OnFileOpen();
  });
  // Recognize: the pages of the active image document, or the image files
  // chosen in the Begin Recognition dialog, become a new score; with a score
  // window active the chosen files become a new part of its score.
  const auto activeImages = [this] {
    auto* images = dynamic_cast<CImageDoc*>(GetActiveDocument());
    return images && images->PageCount() > 0 ? images : nullptr;
  };
  OnCommand(32863, [this, activeImages] {
    if (auto* score = dynamic_cast<CEMFDoc*>(GetActiveDocument()); score && score->Score()) {
      CRecogPageList pages;
      if (ChooseImagePages(Frame(), pages))
        score->ReRecognize(JobFromPageList(pages, Frame()));
      return;
    }
    CImageDoc* images = activeImages();
    if (!CloseScoreAndMidiDocs())
      return;
    // Corrected pages of the chosen files live in the list during the run.
    CRecogPageList pages;
    if (images) {
      CRecognitionOptionsDlg options(Frame());
      if (options.exec() != QDialog::Accepted)
        return;
      m_recognitionJob = RecognitionJobOf(*images, Frame());
    } else {
      if (!ChooseImagePages(Frame(), pages))
        return;
      m_recognitionJob = JobFromPageList(pages, Frame());
    }
    m_nFlags |= RecognitionJob;
    GetDocTemplate(kScoreMask)->OpenDocumentFile({});
    m_nFlags &= ~RecognitionJob;
    m_recognitionJob = {};
  }, scoresAvailable);
  OnCommand(32890, [this] { OnConvertMidi(); }, scoresAvailable);

  // Scanning needs scanner support (the Acquire and Select Scanner Parts
  // register their handlers with it); the interface choice is a setting.
  const auto scannerFlags = [] { return app::Settings().ScannerSettings[0]; };
  OnCommand(32867, [this] { OnScan(); }, [this](kv::CommandUpdate& u) { u.Enable((m_nFlags & TwainPresent) != 0); });
  OnCommand(
      32868, [this] { SelectScanSource(); },
      [this](kv::CommandUpdate& u) { u.Enable((m_nFlags & TwainPresent) != 0); });
  OnCommand(32949, [] { app::Settings().ScannerSettings[0] &= uint8_t(~0x08); },
            [scannerFlags](kv::CommandUpdate& u) { u.SetCheck((scannerFlags() & 0x08) == 0); });
  OnCommand(32950, [] { app::Settings().ScannerSettings[0] |= 0x08; },
            [scannerFlags](kv::CommandUpdate& u) { u.SetCheck((scannerFlags() & 0x08) != 0); });

  // Print Setup: the page the image prints use.
  OnCommand(57606, [this] {
    QPageSetupDialog dialog(&CImageView::Printer(), Frame());
    dialog.exec();
  });
  OnCommand(32926, [] {
    app::ApplicationSettingsView settings = app::AppSettings();
    settings.SetFlags(settings.Flags() | app::app_flags::kResetWarnings);
  });

  // Help pages open with the desktop; when nothing opens them the user is
  // told what is missing.
  OnCommand(330, [this] { OpenManual(); });
  OnCommand(331, [this] {
    ShellOpen(Text(kOnlineHelp), m_frame.get(), [] {
      TellHelpMissing(QObject::tr("The online help %1 could not be opened: no web browser answered.")
                          .arg(Text(kOnlineHelp)));
    });
  });
  OnCommand(332, [this] {
    ShellOpen(Text(kDownloads), m_frame.get(), [] {
      TellHelpMissing(QObject::tr("The downloads page %1 could not be opened: no web browser answered.")
                          .arg(Text(kDownloads)));
    });
  });
  // Help > About; with Shift and Ctrl held (and a beep) the hidden Settings
  // dialog instead.
  OnCommand(kAboutCommand, [this] {
    if (m_platform.ShiftAndCtrlHeld() && m_platform.Beep()) {
      CAdvancedSettingsDlg settings(m_nFlags, Frame());
      settings.exec();
      return;
    }
    ShowAboutBox(Frame(), [this] { return m_platform.SecondsRunning(); });
  });
  OnCommand(kDealersCommand, [this] {
    CDealersDlg dealers(Frame());
    dealers.exec();
  });
  // Help Topics (and F1 in a dialog box): the help is the manual.
  OnCommand(kHelpTopicsCommand, [this] { OpenManual(); });
  // Using Help: the About Help box first, then the help on using help when
  // it is there.
  OnCommand(57668, [this] {
    CAboutHelpDlg about(Frame());
    about.exec();
    const QString file = QDir(m_programFolder).filePath(Text(kUsingHelpFile));
    if (!m_platform.FileExists(file))
      return;
    ShellOpen(file, m_frame.get(), [file] {
      TellHelpMissing(QObject::tr("The help %1 could not be opened: no program for it answered.")
                          .arg(QDir::toNativeSeparators(file)));
    });
  });

  OnCommandRange(kFirstRecentFile, kFirstRecentFile + kMaxRecentFiles - 1, [this](int id) {
    const int index = id - kFirstRecentFile;
    if (index < m_recentFiles.size())
      OpenDocumentFile(m_recentFiles[index]);
  }, [this](kv::CommandUpdate& u) {
    const int index = u.id - kFirstRecentFile;
    if (index < m_recentFiles.size()) {
      // A menu text's '&' is a mnemonic: a file name's own is doubled.
      u.SetText(
          QString("&%1 %2").arg(index + 1).arg(RecentFileLabels(m_recentFiles)[index].replace('&', "&&")));
      u.SetVisible(true);
    } else {
      // An empty list shows one disabled entry.
      u.Enable(false);
      u.SetText(QObject::tr("Recent File"));
      u.SetVisible(index == 0);
    }
  });
}

QStringList CScoreApp::RecentFiles() const
{
  return m_recentFiles;
}

void CScoreApp::LoadRecentFiles()
{
  m_recentFiles.clear();
  for (int i = 1; i <= kMaxRecentFiles; ++i) {
    auto path = kv::CurrentSettings().ReadString(kRecentSection, "File" + std::to_string(i));
    if (path && !path->empty())
      m_recentFiles.append(QString::fromStdString(*path));
  }
}

void CScoreApp::SaveRecentFiles()
{
  for (int i = 1; i <= kMaxRecentFiles; ++i) {
    const std::string entry = "File" + std::to_string(i);
    if (i <= m_recentFiles.size())
      kv::CurrentSettings().WriteString(kRecentSection, entry, Utf8(m_recentFiles[i - 1]));
    else
      kv::CurrentSettings().Remove(kRecentSection, entry);
  }
}

void CScoreApp::AddRecentFile(const QString& path)
{
  m_recentFiles.removeAll(path);
  m_recentFiles.prepend(path);
  while (m_recentFiles.size() > kMaxRecentFiles) m_recentFiles.removeLast();
}
