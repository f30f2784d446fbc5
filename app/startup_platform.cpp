#include "app/startup_platform.h"

#include "platform/scanner/sane_scanner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include "app/about_box.h"
#include "app/score_view_posting.h"
#include "app/shell_helpers.h"
#include "app/tool_cursors.h"
#include "midi/device_masks.h"
#include "midi/midi_in_monitor.h"
#include "midi/name_sets.h"
#include "midi/timer_binding.h"
#include "midi_ui/timer_message_pump.h"
#include "platform/core/temp_files.h"
#include "platform/qt/held_keys.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/single_instance.h"
#include "score_midi/score_midi_link.h"
#include "score_midi/score_to_midi.h"

DesktopPlatform::DesktopPlatform()
    : m_aboutSound(MakeAboutChime()),
      m_previousAboutSound(SetAboutSound(m_aboutSound.get())),
      m_startMs(QDateTime::currentMSecsSinceEpoch())
{
}

DesktopPlatform::~DesktopPlatform()
{
  SetAboutSound(m_previousAboutSound);
}

bool DesktopPlatform::ShiftAndCtrlHeld()
{
  const Qt::KeyboardModifiers keys = kv::HeldModifiers();
  return (keys & Qt::ShiftModifier) && (keys & Qt::ControlModifier);
}

bool DesktopPlatform::Beep()
{
  QApplication::beep();
  return true;
}

bool DesktopPlatform::LoadMusicFont()
{
  return kv::LoadProgramFonts();
}

// The cursors, the MIDI options and the clipboard styles belong to
// subsystems that hook in here; today there is nothing to load, so loading
// succeeds.
// The timing library runs its own thread; its messages reach the program
// through the pump. The built-in synthesizer plays silently on a machine
// without sound.
bool DesktopPlatform::LoadTimingLibrary()
{
  if (!BindTimerLibrary(1))
    return false;
  m_timerPump = std::make_unique<TimerMessagePump>();
  // Mirrors post their note highlights to the score views.
  m_viewPosting = std::make_unique<ScoreViewPosting>();
  LoadDeviceMaskBytes();
  return true;
}

void DesktopPlatform::FreeTimingLibrary()
{
  m_viewPosting.reset();
  m_timerPump.reset();
  UnbindTimerLibrary();
}

bool DesktopPlatform::LoadCursorLibrary()
{
  return tool_cursor::LoadLibrary();
}

void DesktopPlatform::FreeCursorLibrary()
{
  tool_cursor::FreeLibrary();
}
void DesktopPlatform::SetMidiOptions(const std::array<bool, 4>& conversion, bool mirror)
{
  InitMidiConvOptions(uint8_t((conversion[0] ? 0x02 : 0) | (conversion[1] ? 0x04 : 0) | (conversion[2] ? 0x40 : 0) |
                              (conversion[3] ? 0x01 : 0)));
  SetScoreMidiOption(nullptr, nullptr, mirror ? 1 : 0);
}
// The instrument and drum names of the name file the settings name, or the
// built-in sets; the file is named again in the settings at exit.
void DesktopPlatform::LoadInstrumentNames(const std::string& file)
{
  if (file.empty()) {
    LoadInstrumentNameFile();
    return;
  }
  // The file stays the one to save to and load from next, even when it is
  // gone and the built-in names are used.
  SetLastNameFile(file);
  LoadInstrumentNamesOrDefault(file);
}
void DesktopPlatform::CreateClipStyleTable() {}
void DesktopPlatform::DeleteClipStyleTable() {}

// The score type by the template's string 129, for this program file, in
// the user's data folder ($XDG_DATA_HOME).
void DesktopPlatform::RegisterFileTypes()
{
  constexpr uint32_t kScoreTemplateText = 129;
  const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (RegisterShellFileType(kScoreTemplateText, QCoreApplication::applicationFilePath(), dataHome) ==
      ShellRegistration::Failed)
    qWarning("Could not register the score file type in %s", qPrintable(dataHome));
}

bool DesktopPlatform::ClaimFirstInstance()
{
  auto instance = std::make_unique<kv::SingleInstance>();
  if (!instance->Claim())
    return false;
  m_instance = std::move(instance);
  return true;
}

bool DesktopPlatform::HandOverToFirstInstance(const QStringList& paths)
{
  return kv::SingleInstance().HandOver(paths);
}

// Scanning is offered when SANE finds a scanner.
bool DesktopPlatform::ScannerPresent()
{
  std::string error;
  const auto session = kv::SaneSession::Open(&error);
  const auto devices = session ? session->Devices(&error) : std::nullopt;
  return devices && !devices->empty();
}

// SANE ends while the program still runs: ended by a static destructor at
// exit, a backend can fault.
void DesktopPlatform::FreeScannerSupport()
{
  kv::SaneSession::End();
}

int DesktopPlatform::DeleteSwapFiles()
{
  return kv::RemoveTempFiles("KVU");
}

// The chosen input devices, for MIDI thru and the monitor.
void DesktopPlatform::OpenMidiInputs(uint32_t mask)
{
  SetMidiInDeviceMask(mask);
  if (MidiInputDeviceCount() > 0)
    MidiInOpenDevices(GetMidiInDeviceMask());
  else
    SetMidiOutDeviceMask(0);
}

void DesktopPlatform::CloseMidiInputs()
{
  MidiInCloseDevices();
}

bool DesktopPlatform::FileExists(const QString& path)
{
  return QFileInfo(path).isFile();
}

void DesktopPlatform::ShowAboutBox()
{
  OpenStartupAboutBox([this] { return SecondsRunning(); });
}

uint32_t DesktopPlatform::SecondsRunning()
{
  return uint32_t((QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000);
}
