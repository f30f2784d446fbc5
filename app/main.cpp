#include <QApplication>
#include <QDir>
#include <QStringList>

#include "app/app_editor_services.h"
#include "app/score_app.h"
#include "app/settings_blocks.h"
#include "app/startup_platform.h"
#include "editor/store_undo_log.h"
#include "editor/swap_files.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_error_dialog.h"
#include "midi/chord_expansion.h"
#include "midi/score_midi_link.h"
#include "midi/score_write_back.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "notation/engine_callbacks.h"
#include "notation/point_edit_layout.h"
#include "platform/core/questions.h"
#include "platform/core/settings.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/progress_dialog.h"
#include "platform/qt/qt_questions.h"
#include "platform/qt/qt_settings.h"
#include "platform/qt/single_instance.h"

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Almerin");
  QApplication::setApplicationName("Korvandeli Guitar 2.0");

  // The platform services the engine reaches through platform/core.
  kv::QtSettings settings;
  kv::QtQuestions questions;
  kv::ProgressDialog progress;
  kv::ScopedSettings settingsScope(settings);
  kv::ScopedQuestions questionsScope(questions);
  kv::ScopedProgressDisplay progressScope(progress);
  CheckSettingsFile(settings);
  // The undo log's staff swap files (those an earlier run left are removed
  // at start-up).
  SwapFileServices swapFiles;
  ScopedScoreDocumentServices swapFilesScope(swapFiles);

  // Every score's engine context keeps its tempo list (the store reaches the
  // lists through the tempo list service); the symbol tools ask the user
  // through the program's dialogs.
  AppEditorServices editorServices;
  ScopedEditorServices editorServicesScope(editorServices);
  ScoreTempoListService tempoLists;
  ScopedTempoListService tempoListsScope(tempoLists);
  // The store re-places key and time signatures through their layout.
  NotationSignatureServices signatureLayout;
  ScopedSignatureEditServices signatureLayoutScope(signatureLayout);
  // Every score keeps a MIDI mirror through the score-MIDI link.
  ScoreMidiLinkFacade midiLink;
  ScopedScoreMidiFacade midiLinkScope(midiLink);
  // Mirrors read their scores' instruments and write settings back.
  ScoreWriteBack scoreWriteBack;
  ScopedScoreWriteBack scoreWriteBackScope(scoreWriteBack);
  // Score windows play their mirrors and highlight the notes they send.
  ScoreMidiMirrorLink mirrorLink;
  ScopedScoreMirrorLink mirrorLinkScope(mirrorLink);
  // Chords sound with their articulations, ornaments and fermatas.
  ChordNoteExpansion noteExpansion;
  ScopedNoteExpansion noteExpansionScope(noteExpansion);
  // The store's point edits lay out what they make on the score itself.
  NotationPointEditCallbacks pointEditLayout;
  ScopedPointEditCallbacks pointEditLayoutScope(pointEditLayout);

  // New pages take their geometry from the document settings.
  app::StoreSettingsService storeSettings;
  ScopedScoreSettingsService storeSettingsScope(storeSettings);

  QStringList files = QApplication::arguments().mid(1);
  files.removeAll(QString());
  for (QString& file : files) file = QDir::current().absoluteFilePath(file);

  DesktopPlatform platform;
  int result = 0;
  {
    CScoreApp scoreApp(platform, QApplication::applicationDirPath());
    if (scoreApp.InitInstance(files)) {
      InstallImageErrorDialog(scoreApp.MainFrame());
      QObject::connect(platform.Instance(), &kv::SingleInstance::filesReceived, platform.Instance(),
                       [&scoreApp](const QStringList& paths) { scoreApp.OpenHandedOverFiles(paths); });
      result = app.exec();
    }
    scoreApp.ExitInstance();
  }
  ResetScoreMidiLinks();
  InstallGearErrorSink(nullptr);
  return result;
}
