/*
 * Tracks one shared progress display for nested operations. The first BeginProgress opens it,
 * inner ones only raise the nesting count and restart the bar, and the EndProgress that brings the
 * count to zero closes it. Calls that move the bar or change its text then pump the display, which
 * is how a cancel is noticed; from then on they answer 0 until a new BeginProgress opens the
 * display again. ProgressScope ties a begin and end to a block. The state is global and has no
 * locking.
 */
#include "platform/core/progress.h"

#include <algorithm>
#include <string>

#include "platform/core/resources.h"

namespace kv {
namespace {

struct ProgressGlobals {
  ProgressState state;
  ProgressDisplay* display = nullptr;  // not owned; null = headless
};

ProgressGlobals& Globals()
{
  static ProgressGlobals globals;
  return globals;
}

ProgressDisplay& Display()
{
  // Stands in when no display is installed, so callers never test for null.
  static ProgressDisplay headless;
  return Globals().display ? *Globals().display : headless;
}

ProgressState& State()
{
  return Globals().state;
}

void ResetBar()
{
  ProgressState& s = State();
  s.low = 0;
  s.high = kProgressRangeEnd;
  s.position = 0;
  Display().ShowBar(s.low, s.high, s.position);
}

void ShowText(const char* text)
{
  ProgressState& s = State();
  // Null text keeps the current message, but the status line is still refreshed with it.
  if (text && Display().IsOpen()) {
    s.text = text;
    Display().ShowText(s.text);
  }
  Display().ShowStatus(s.text);
}

// The user cancelled: the display goes and every later call answers 0. The
// status line no longer asks to wait.
void DropCancelled()
{
  ProgressState& s = State();
  s.shown = false;
  s.nesting = 0;
  s.text = std::string(LoadString(kStringReady));
  Display().ShowStatus(s.text);
  Display().Close();
}

int Pump()
{
  ProgressState& s = State();
  // Without cancelling, the display is not pumped and the operation always goes on.
  if (!s.cancelEnabled)
    return 1;
  // A display that has been closed counts as a cancel, just like a false answer from its pump.
  if (Display().Pump() && Display().IsOpen())
    return 1;
  DropCancelled();
  return 0;
}

void SetPosition(int position)
{
  ProgressState& s = State();
  // clamp needs ordered bounds, so a reversed range collapses to its low end: 100 to 50 puts the
  // position at 100.
  s.position = std::clamp(position, s.low, std::max(s.low, s.high));
  Display().ShowBar(s.low, s.high, s.position);
}

}  // namespace

ProgressDisplay& CurrentProgressDisplay()
{
  return Display();
}

ProgressDisplay* InstallProgressDisplay(ProgressDisplay* d)
{
  ProgressDisplay* previous = Globals().display;
  Globals().display = d;
  return previous;
}

const ProgressState& CurrentProgressState()
{
  return State();
}

void ResetProgressState()
{
  // The display pointer lives in the same struct, so this also uninstalls the display.
  Globals() = ProgressGlobals{};
}

int BeginProgress(const char* text, bool cancelEnabled)
{
  ProgressState& s = State();
  // The display was closed in the meantime: clear the stale state and report a cancel. The next
  // call can open it afresh.
  if (s.shown && !Display().IsOpen()) {
    s.shown = false;
    s.nesting = 0;
    return 0;
  }
  if (s.shown) {
    ++s.nesting;
    ShowText(text);
    ResetBar();
    return Pump();
  }
  if (!Display().Open(cancelEnabled))
    return 0;
  // Cleared only once the display has opened, so a failed open leaves the state alone. The waiting
  // message goes in before ShowText, which keeps it when text is null.
  s = ProgressState{};
  s.shown = true;
  s.cancelEnabled = cancelEnabled;
  s.text = std::string(LoadString(kStringProgressWait));
  ResetBar();
  ShowText(text);
  s.nesting = 1;
  return 1;
}

int BeginProgress(uint32_t stringId, bool cancelEnabled)
{
  std::string text(LoadString(stringId));
  // An id of 0 becomes null text, which leaves the message unchanged.
  return BeginProgress(stringId ? text.c_str() : nullptr, cancelEnabled);
}

int EndProgress()
{
  ProgressState& s = State();
  if (!s.shown)
    return 0;
  if (--s.nesting > 0) {
    // The outer operation's text is not restored.
    ResetBar();
    return 1;
  }
  s.shown = false;
  s.nesting = 0;
  s.text = std::string(LoadString(kStringReady));
  Display().ShowStatus(s.text);
  Display().Close();
  return 1;
}

int SetProgressPos(int position)
{
  if (!State().shown)
    return 0;
  SetPosition(position);
  return Pump();
}

int DeltaProgress(int delta)
{
  if (!State().shown)
    return 0;
  SetPosition(State().position + delta);
  return Pump();
}

int StepProgress()
{
  ProgressState& s = State();
  if (!s.shown)
    return 0;
  int next = s.position + s.step;
  // Wraps past the end by the excess: in 0 to 100, position 95 with step 10 gives 105, then 5.
  // Landing exactly on the end does not wrap.
  if (next > s.high)
    next = s.low + (next - s.high);
  SetPosition(next);
  return Pump();
}

int SetProgressText(const char* text)
{
  if (!State().shown)
    return 0;
  ShowText(text);
  return Pump();
}

int SetProgressStep(int step)
{
  ProgressState& s = State();
  if (!s.shown)
    return 0;
  int previous = s.step;
  s.step = step;
  return previous;
}

int SetProgressRange(int low, int high)
{
  ProgressState& s = State();
  if (!s.shown)
    return 0;
  // Only the low 16 bits are kept, so 70000 becomes 4464.
  s.low = low & 0xFFFF;
  s.high = high & 0xFFFF;
  // Brings the old position inside the new range and redraws the bar, without checking for a
  // cancel.
  SetPosition(s.position);
  return 1;
}

ProgressScope::ProgressScope(std::string_view text, int total, bool cancelEnabled)
{
  // The view may lack a terminating null, which BeginProgress needs.
  std::string owned(text);
  m_cancelled = BeginProgress(owned.c_str(), cancelEnabled) == 0;
  if (!m_cancelled)
    SetProgressRange(0, std::max(total, 0));
}

ProgressScope::~ProgressScope()
{
  EndProgress();
}

bool ProgressScope::Step(int position)
{
  // A cancel sticks: later steps return false without touching the display.
  if (!m_cancelled && SetProgressPos(position) == 0)
    m_cancelled = true;
  return !m_cancelled;
}

}  // namespace kv
