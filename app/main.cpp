#include <QApplication>
#include <QStringList>

#include "app/main_window.h"
#include "imaging/gear_image.h"
#include "imaging/image_error_dialog.h"
#include "midi/device_masks.h"
#include "midi/midi_in_monitor.h"
#include "midi/timer_binding.h"
#include "midi_ui/tempo/tempo_registry.h"
#include "midi_ui/timer_message_pump.h"
#include "platform/core/questions.h"
#include "platform/core/settings.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/progress_dialog.h"
#include "platform/qt/qt_questions.h"
#include "platform/qt/qt_settings.h"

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
  if (!kv::LoadProgramFonts())
    qWarning("The music font Bravura.otf was not found beside the program or in the build's fonts folder.");

  // Every score's engine context keeps its tempo list; the store reaches the
  // lists through the tempo list service.
  TempoListEditorServices editorServices;
  ScopedEditorServices editorServicesScope(editorServices);
  ScoreTempoListService tempoLists;
  ScopedTempoListService tempoListsScope(tempoLists);

  // MIDI playback: the timing library and its devices (the built-in
  // synthesizer plays silently on a machine without sound), the chosen
  // input devices for MIDI thru.
  if (!BindTimerLibrary(1))
    return 1;
  TimerMessagePump timerPump;
  LoadDeviceMaskBytes();
  SetMidiInDeviceMask(ReadStoredInputMask());
  if (MidiInputDeviceCount() > 0)
    MidiInOpenDevices(GetMidiInDeviceMask());
  else
    SetMidiOutDeviceMask(0);

  int result;
  {
    MainWindow window;
    InstallImageErrorDialog(&window);
    window.show();
    // One file named on the command line opens at start.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1 && !arguments.at(1).isEmpty())
      window.OpenDocumentFile(arguments.at(1));
    result = app.exec();
  }
  MidiInCloseDevices();
  UnbindTimerLibrary();
  InstallGearErrorSink(nullptr);
  settings.Flush();
  return result;
}
