#include "app/startup_platform.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

#include "platform/core/temp_files.h"
#include "platform/qt/program_fonts.h"
#include "platform/qt/single_instance.h"

DesktopPlatform::DesktopPlatform() : m_startMs(QDateTime::currentMSecsSinceEpoch()) {}

DesktopPlatform::~DesktopPlatform() = default;

bool DesktopPlatform::ShiftAndCtrlHeld()
{
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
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

// The timing library, the cursors, the MIDI options and devices, the
// instrument names and the clipboard styles belong to subsystems that hook
// in here; today there is nothing to load, so loading succeeds.
bool DesktopPlatform::LoadTimingLibrary()
{
  return true;
}

void DesktopPlatform::FreeTimingLibrary() {}

bool DesktopPlatform::LoadCursorLibrary()
{
  return true;
}

void DesktopPlatform::FreeCursorLibrary() {}
void DesktopPlatform::SetMidiOptions(const std::array<bool, 4>& /*conversion*/, bool /*mirror*/) {}
void DesktopPlatform::LoadInstrumentNames(const std::string& /*file*/) {}
void DesktopPlatform::CreateClipStyleTable() {}
void DesktopPlatform::DeleteClipStyleTable() {}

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

// TODO: scanning through SANE is not built; scan commands stay disabled.
bool DesktopPlatform::ScannerPresent()
{
  return false;
}

int DesktopPlatform::DeleteSwapFiles()
{
  return kv::RemoveTempFiles("KVU");
}

void DesktopPlatform::OpenMidiInputs(uint32_t /*mask*/) {}
void DesktopPlatform::CloseMidiInputs() {}

bool DesktopPlatform::FileExists(const QString& path)
{
  return QFileInfo(path).isFile();
}

// TODO: the About box is not built yet; start-up shows nothing here.
void DesktopPlatform::ShowAboutBox() {}

uint32_t DesktopPlatform::SecondsRunning()
{
  return uint32_t((QDateTime::currentMSecsSinceEpoch() - m_startMs) / 1000);
}
