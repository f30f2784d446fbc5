#include "editor/editor_hooks.h"

#include "editor/editor_globals.h"

EditorServices& CurrentEditorServices()
{
  static EditorServices defaults;
  EditorServices* installed = EditorGlobals().services;
  return installed ? *installed : defaults;
}

EditorServices* InstallEditorServices(EditorServices* services)
{
  EditorServices* previous = EditorGlobals().services;
  EditorGlobals().services = services;
  return previous;
}
