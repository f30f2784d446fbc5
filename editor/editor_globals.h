// The process-wide state of the editor subsystem, in one object with one
// Reset(): the services installed by later subsystems.
#pragma once

class EditorServices;
class PointEditServices;

struct EditorGlobalState {
  EditorServices* services = nullptr;  // not owned; null = the defaults
  PointEditServices* pointEdits = nullptr;  // not owned; null = the defaults

  void Reset() { *this = EditorGlobalState(); }
};

EditorGlobalState& EditorGlobals();
