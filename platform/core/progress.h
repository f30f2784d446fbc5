// Progress of long work: one shared display, nested begin and end, cancel.
//
// Long operations run on the user-interface thread: BeginProgress, then a
// loop of SetProgressPos, StepProgress, DeltaProgress or SetProgressText whose
// result they test (0 = stop), then EndProgress. Nested operations share the
// one display through a nesting count. Each of the four calls above pumps the
// display, which lets waiting events through and tells whether the user
// cancelled. After a cancel every call answers 0 (EndProgress too) until the
// next outermost BeginProgress. Every call answers 0 when no progress is
// shown.
//
// The bar counts in the units of its range (0 to 1000 after each begin; low
// and high are 16-bit); a step past the end starts again at the low end.
//
// Headless (engine tools, tests) the default display shows nothing and is
// never cancelled; the program installs its dialog (platform/qt).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/scoped_service.h"

namespace kv {

inline constexpr uint32_t kStringProgressWait = 1088;  // "Time consuming operation, please wait..."
inline constexpr uint32_t kStringReady = 57345;        // "Ready"
inline constexpr int kProgressRangeEnd = 1000;

/// What shows the progress. The API keeps the state (nesting, range,
/// position, text); a display only draws it and pumps events.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;

  /// Creates and shows the display, with a Cancel button when cancelEnabled
  /// (else an icon). False when it cannot be shown.
  virtual bool Open(bool /*cancelEnabled*/) { return true; }
  /// False once the display was destroyed behind the API.
  virtual bool IsOpen() const { return true; }
  virtual void ShowText(std::string_view /*text*/) {}
  virtual void ShowBar(int /*low*/, int /*high*/, int /*position*/) {}
  /// Lets waiting events through (mouse input to other windows is dropped)
  /// and answers false when the user cancelled.
  virtual bool Pump() { return true; }
  /// Copies a text into the program's status bar and shows it at once.
  virtual void ShowStatus(std::string_view /*text*/) {}
  virtual void Close() {}
};

ProgressDisplay& CurrentProgressDisplay();
/// Installs d (not owned; nullptr restores the headless one) and returns the
/// previous one.
ProgressDisplay* InstallProgressDisplay(ProgressDisplay* d);
using ScopedProgressDisplay = ScopedService<ProgressDisplay, InstallProgressDisplay>;

/// 1 for a new display, the pump's answer for a nested begin, 0 when the
/// display cannot be shown or was destroyed behind the API. A text of
/// nullptr keeps the current one.
int BeginProgress(const char* text, bool cancelEnabled);
/// As above with a string-table id (0 keeps the current text).
int BeginProgress(uint32_t stringId, bool cancelEnabled);
/// 1 when a nesting level was closed (the outermost one closes the display
/// and shows "Ready" in the status bar), 0 without a display or after a
/// cancel.
int EndProgress();
int SetProgressPos(int position);
int DeltaProgress(int delta);
int StepProgress();
/// nullptr keeps the text (and still copies it to the status bar).
int SetProgressText(const char* text);
/// The previous step; no pump.
int SetProgressStep(int step);
/// 1; no pump.
int SetProgressRange(int low, int high);

/// What the API holds, for tests and the display.
struct ProgressState {
  bool shown = false;
  bool cancelEnabled = false;
  int nesting = 0;
  int low = 0;
  int high = kProgressRangeEnd;
  int position = 0;
  int step = 10;
  std::string text;
};
const ProgressState& CurrentProgressState();
/// No progress shown, the headless display installed.
void ResetProgressState();

/// BeginProgress in the constructor, EndProgress in the destructor; the
/// range runs from 0 to total. Work that cannot stop halfway passes
/// cancelEnabled false, and the display shows no Cancel.
class ProgressScope {
 public:
  ProgressScope(std::string_view text, int total, bool cancelEnabled = true);
  ~ProgressScope();
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;
  /// False once the user cancelled.
  bool Step(int position);
  bool Cancelled() const { return m_cancelled; }

 private:
  bool m_cancelled = false;
};

}  // namespace kv
