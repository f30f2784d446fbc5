// The application object: start-up and shutdown, the commands that exist
// before any document does (New, Open, Recognize, Convert, Scan, Import,
// Help), the file dispatch by extension and the policy that keeps MIDI
// documents alone.
//
// Templates, in registration order (masks): 1 scores (menu 129), 2 MIDI
// documents (menu 20753), 4 page images (menu 130).
#pragma once

#include "recognition/page/page_recognizer.h"

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imaging/image.h"

#include "platform/qt/app_base.h"

class CMainFrame;
class StartupPlatform;

namespace kv {
class QtSettings;
class SaneSession;
struct ScannerInfo;
}

/// When the settings file cannot be read, keeps a copy beside it, starts
/// from the defaults and tells the user once. False when it was damaged.
bool CheckSettingsFile(kv::QtSettings& store);

class CScoreApp : public kv::AppBase {
 public:
  // Bits of the flags word.
  static constexpr uint32_t RecognitionJob = 0x1;
  static constexpr uint32_t MidiConversionJob = 0x2;
  static constexpr uint32_t OpenFilterPreset = 0x4;
  static constexpr uint32_t DrawObjectByObject = 0x8;
  static constexpr uint32_t MasterSystemJob = 0x10;
  static constexpr uint32_t GoToLevelPreset = 0x300;
  static constexpr uint32_t TwainPresent = 0x1000;
  static constexpr uint32_t NiffImportJob = 0x8000;
  /// The job bits a new score document reads and clears.
  static constexpr uint32_t kJobBits = 0xA033;

  static constexpr int kScoreMask = 1;
  static constexpr int kMidiMask = 2;
  static constexpr int kImageMask = 4;

  /// programFolder: where the program's files (manual, help) live.
  CScoreApp(StartupPlatform& platform, QString programFolder);
  ~CScoreApp() override;

  /// The running application object, or null.
  static CScoreApp* Get();

  /// Start-up; false ends the program (a second instance has handed its
  /// files to the first, or a step failed).
  bool InitInstance(const QStringList& commandLine);
  /// Shutdown: releases what start-up loaded and saves the settings.
  int ExitInstance();

  CMainFrame* Frame() const;
  uint32_t m_nFlags = 0;
  /// The pages of the recognition job a new score document runs while
  /// RecognitionJob is set (File > Recognize on an image document).
  ::RecognitionJob m_recognitionJob;
  /// The song a new score document converts while MidiConversionJob is
  /// set (File > Convert MIDI to VAV), not owned, and the score's title.
  struct MidiConversion {
    const class CMidiSong* song = nullptr;
    QString title;
    const class CMidDoc* doc = nullptr;  // the MIDI window's, for its channel mix
  } m_midiConversion;
  /// The NIFF file a new score document imports while NiffImportJob is set
  /// (File > Import).
  QString m_strNiffImportPath;
  /// What a new score document builds itself from while MasterSystemJob
  /// is set (the Master System dialog's Apply to New): the source score as
  /// file bytes, the dialog's state and the source's title.
  struct MasterSystemHandOver {
    std::vector<uint8_t> score;
    std::shared_ptr<struct MasterSystemState> state;
    QString title;
  } m_masterSystemJob;
  /// File > Import: each chosen NIFF file opens as a new score window.
  void OnFileImport();
  /// Each file becomes a new score window; a file that cannot be imported
  /// leaves none (after the importer's message).
  void ImportNiffFiles(const QStringList& files);
  /// The Join Voices distance factor of the program's run (1..20).
  int m_nJoinVoicesFactor = 6;

  /// 0 when it reset the settings, 1 otherwise.
  int CheckSettingsVersion();
  /// 1 when the music font is there; otherwise warns and returns 0.
  int CheckMusicFont();
  void LoadSettings();
  void SaveSettings();

  /// Opens path through the template its extension names, keeping MIDI
  /// documents alone; the document opened or activated, or null.
  kv::Document* OpenDocumentFile(const QString& path) override;
  /// Opens each path, bringing the main window to the front (files handed
  /// over by a later instance).
  void OpenHandedOverFiles(const QStringList& paths);

  /// Whether the score template can make documents yet.
  bool ScoreDocumentsAvailable() const;
  /// Confirms and closes the score and MIDI documents before a new job;
  /// false when the user cancelled or a document refused to close.
  bool CloseScoreAndMidiDocs();
  /// The windows showing the MIDI mirror of score (of every score document
  /// when null).
  int CountLinkedViews(class CEMFDoc* score) const;
  void OnScan();
  /// Select Scanner: the user picks the scanner later scans use.
  void SelectScanSource();
  /// The name of the scanner picked with Select Scanner; empty when none.
  std::string ChosenScanner() const;
  /// The Improper Resolution box: true (Reset) scans the page again at
  /// the advised resolution, false (Ignore) keeps it.
  bool AskToRescanAt(int advised);
  /// Scanning with the scanner's own settings (no Scan dialog): page after
  /// page until the next-page dialog says what to do with them.
  void ScanPageByPage(kv::SaneSession& session, const kv::ScannerInfo& scanner);
  /// The pages of a scan: with recognize, saved to a file the user names
  /// and recognised from it (when recognition is available); shown as one
  /// image document in any case.
  void HandScannedPagesOn(std::vector<kv::Image> pages, bool recognize);
  /// The file a recognition job started from a scan takes its pages from;
  /// empty otherwise.
  const QString& RecognitionSource() const { return m_recognitionSource; }
  /// The active view's kind as a template mask (0 without a view).
  int ActiveViewKind() const;
  bool IsActiveViewKind(int mask) const { return (ActiveViewKind() & mask) != 0; }
  QWidget* GetControlBar(int id) const;

  /// The File Open command: the dialog, then every file chosen.
  void OnFileOpen();
  /// File > Convert MIDI to VAV: the active MIDI window's song, else a MIDI
  /// file the user chooses, becomes a new score.
  void OnConvertMidi();
  /// The recent-file list, most recent first (at most four).
  QStringList RecentFiles() const;
  QString ProgramFolder() const { return m_programFolder; }
  void AddRecentFile(const QString& path) override;
  bool ManualPresent() const { return m_manualPresent; }
  StartupPlatform& Platform() const { return m_platform; }

 private:
  void RegisterTemplates();
  void RegisterCommands();
  void SaveRecentFiles();
  void LoadRecentFiles();
  bool ConfirmAndCloseMidi(uint32_t textId);
  void OpenManual();
  // The manual's HTML page in a window of the program's own; false when
  // the page is not in the program folder.
  bool ShowManualWindow();
  void OpenManualLink(const QUrl& link);

  StartupPlatform& m_platform;
  QString m_programFolder;
  QStringList m_recentFiles;
  QString m_recognitionSource;
  // Scans handed on in this run; an unsaved scan is named "Scan <n>".
  int m_scanCount = 0;
  bool m_manualPresent = false;
  // The manual shown by the program itself when the desktop has no opener.
  QPointer<QTextBrowser> m_manualWindow;
  // F1 in a dialog box: Help Topics.
  std::unique_ptr<QObject> m_dialogHelpKey;
  bool m_started = false;
  std::unique_ptr<CMainFrame> m_frame;
};
