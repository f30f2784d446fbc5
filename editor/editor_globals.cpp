/*
 * Creates the shared editor state on first use, with null services.
 */
#include "editor/editor_globals.h"

EditorGlobalState& EditorGlobals()
{
  static EditorGlobalState globals;
  return globals;
}
