// The step-time keypad's owner and the keys it routes. The keypad is shown
// only while the ShowFloatingToolWindow option is set; while it is shown
// step entry is on, and its keys and clicks reach the active score window
// as the numeric keypad's keys (keypad 1..9 pick the note tools there).
#pragma once

#include <QPointer>

#include "app/hot_spot_dlg.h"

class QKeyEvent;
class QObject;

class CFloatingToolWindow {
 public:
  static CFloatingToolWindow& Get();

  /// Creates the keypad and places it beside the playback console, or at
  /// the bottom right of the main window, inside the screen's work area;
  /// nothing when the option is clear.
  void Show();
  /// Reads the keypad's check box (a tick clears the option) and deletes it.
  void Hide();
  /// Step entry on (keypad shown) or off.
  void SetStepKeypadVisible(bool visible);
  bool StepMode() const { return m_stepMode; }
  CStepKeypadDlg* Keypad() const { return m_keypad.data(); }

  /// Gives a step-entry key (virtual-key code) to the active score window.
  static void SendStepKey(int virtualKey);

 private:
  // Owned here, parented to the main window: when that window goes first
  // the keypad goes with it and step entry ends.
  QPointer<CStepKeypadDlg> m_keypad;
  bool m_stepMode = false;
};

/// The application's key translation for the keypad and the consoles: true
/// when the key was used. A main-window shortcut runs its command; a
/// step-entry key (numeric keypad, Left, Right, Delete, Enter) goes to step
/// entry while it is on; Comma rewinds and Space plays or pauses the
/// console's document (else the active score's); any other key press goes
/// to the active score window.
bool TranslateAppKeys(QKeyEvent* event);
/// Routes the keys typed in the playback console through TranslateAppKeys
/// for as long as owner lives.
void InstallConsoleKeyRouting(QObject* owner);
/// A keypad command 310..327: used by step entry while it is on.
bool TranslateAppCommand(int command);
