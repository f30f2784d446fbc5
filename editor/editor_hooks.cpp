/*
 * Looks up the installed services on each call, falling back to one shared default object while
 * the pointer is null.
 */
#include "editor/editor_hooks.h"

#include "editor/editor_globals.h"
#include "editor/store_undo_log.h"
#include "platform/core/questions.h"

EditorServices& CurrentEditorServices()
{
  // Static, so its clipboard text survives while other services are installed.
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

IUndoLog* EditorServices::UndoLog()
{
  // Stateless: every call names its engine.
  static StoreUndoLog log;
  return &log;
}

// Drops the check box text and always answers unticked.
bool EditorServices::ShowDrumClefNotice(std::string_view text, std::string_view)
{
  kv::ShowMessage(text, {}, kv::MessageIcon::Information);
  return false;
}
