/*
 * Brings up the platform services, then the engine's, then the application object, and runs the
 * event loop between InitInstance and ExitInstance. The locals stand in order of dependency: they
 * are destroyed in reverse, so each scope goes before the service it was given, and the engine
 * services go before the platform ones.
 */
#include "app/program_main.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

#include "app/program_services.h"
#include "app/score_app.h"
#include "app/settings_blocks.h"
#include "app/startup_platform.h"
#include "imaging/gear_image.h"
#include "imaging_ui/image_error_dialog.h"
#include "score_midi/score_midi_link.h"
#include "platform/core/questions.h"
#include "platform/core/settings.h"
#include "platform/qt/mdi_frame.h"
#include "platform/qt/progress_dialog.h"
#include "platform/qt/qt_questions.h"
#include "platform/qt/qt_settings.h"
#include "platform/qt/single_instance.h"

int RunProgram(QApplication& app)
{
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
  // The engine's services: swap files, tempo lists, layout, the MIDI mirror.
  ProgramServices services;

  QStringList files = QApplication::arguments().mid(1);
  // Empty arguments go first, because absoluteFilePath would turn one into the current directory.
  files.removeAll(QString());
  for (QString& file : files) file = QDir::current().absoluteFilePath(file);

  DesktopPlatform platform;
  int result = 0;
  {
    // The inner block destroys the application object, which closes its documents, while the
    // services still exist.
    CScoreApp scoreApp(platform, QApplication::applicationDirPath());
    if (scoreApp.InitInstance(files)) {
      InstallImageErrorDialog(scoreApp.MainFrame());
      QObject::connect(platform.Instance(), &kv::SingleInstance::filesReceived, platform.Instance(),
                       [&scoreApp](const QStringList& paths) { scoreApp.OpenHandedOverFiles(paths); });
      result = app.exec();
    }
    // Also runs when InitInstance returned false; the exit code is then 0.
    scoreApp.ExitInstance();
  }
  ResetScoreMidiLinks();
  InstallGearErrorSink(nullptr);
  return result;
}
