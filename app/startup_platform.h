// What start-up and shutdown ask of the world outside the application
// object: keys held, the music font, the libraries and devices of other
// subsystems, scanner support, leftover swap files, the About box and the
// single-instance check. The program uses DesktopPlatform; tests a fake that
// records the calls.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kv {
class SingleInstance;
}

class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;

  /// Shift and Ctrl are both held down.
  virtual bool ShiftAndCtrlHeld() = 0;
  /// Sounds the default beep; true when that worked.
  virtual bool Beep() = 0;
  /// True when the music font is available for drawing.
  virtual bool LoadMusicFont() = 0;
  /// The MIDI timing library; false when it cannot run (the platform has
  /// told the user why).
  virtual bool LoadTimingLibrary() = 0;
  virtual void FreeTimingLibrary() = 0;
  /// The score editor's cursors.
  virtual bool LoadCursorLibrary() = 0;
  virtual void FreeCursorLibrary() = 0;
  /// The MIDI conversion options 1 to 4 and the default of the score-MIDI
  /// mirror option.
  virtual void SetMidiOptions(const std::array<bool, 4>& conversion, bool mirror) = 0;
  /// The custom instrument names of file (the built-in ones when empty or
  /// unreadable).
  virtual void LoadInstrumentNames(const std::string& file) = 0;
  virtual void CreateClipStyleTable() = 0;
  virtual void DeleteClipStyleTable() = 0;
  /// This process is the first instance; a later one hands paths over and
  /// gets false.
  /// Registers the score file type with the desktop (files open with the
  /// program from a file manager).
  virtual void RegisterFileTypes() = 0;
  virtual bool ClaimFirstInstance() = 0;
  virtual bool HandOverToFirstInstance(const QStringList& paths) = 0;
  /// Scanner support is present.
  virtual bool ScannerPresent() = 0;
  /// Ends the scanner support that ScannerPresent or a scan started.
  virtual void FreeScannerSupport() = 0;
  /// Deletes the staff swap files of an earlier run; how many there were.
  virtual int DeleteSwapFiles() = 0;
  /// Opens the MIDI inputs of mask when the system has any.
  virtual void OpenMidiInputs(uint32_t mask) = 0;
  virtual void CloseMidiInputs() = 0;
  virtual bool FileExists(const QString& path) = 0;
  virtual void ShowAboutBox() = 0;
  /// Seconds since the program started.
  virtual uint32_t SecondsRunning() = 0;
};

/// The platform of the real program.
class AboutSound;
class ScoreViewPosting;
class TimerMessagePump;

class DesktopPlatform : public StartupPlatform {
 public:
  DesktopPlatform();
  ~DesktopPlatform() override;

  /// The single-instance guard once claimed (null before or when not first).
  kv::SingleInstance* Instance() const { return m_instance.get(); }

  bool ShiftAndCtrlHeld() override;
  bool Beep() override;
  bool LoadMusicFont() override;
  bool LoadTimingLibrary() override;
  void FreeTimingLibrary() override;
  bool LoadCursorLibrary() override;
  void FreeCursorLibrary() override;
  void SetMidiOptions(const std::array<bool, 4>& conversion, bool mirror) override;
  void LoadInstrumentNames(const std::string& file) override;
  void CreateClipStyleTable() override;
  void DeleteClipStyleTable() override;
  void RegisterFileTypes() override;
  bool ClaimFirstInstance() override;
  bool HandOverToFirstInstance(const QStringList& paths) override;
  bool ScannerPresent() override;
  void FreeScannerSupport() override;
  int DeleteSwapFiles() override;
  void OpenMidiInputs(uint32_t mask) override;
  void CloseMidiInputs() override;
  bool FileExists(const QString& path) override;
  void ShowAboutBox() override;
  uint32_t SecondsRunning() override;

 private:
  std::unique_ptr<kv::SingleInstance> m_instance;
  std::unique_ptr<TimerMessagePump> m_timerPump;
  std::unique_ptr<ScoreViewPosting> m_viewPosting;
  // The About box's sound, installed for the program's run.
  std::unique_ptr<AboutSound> m_aboutSound;
  AboutSound* m_previousAboutSound = nullptr;
  int64_t m_startMs;
};
