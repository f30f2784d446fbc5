/*
 * Reads the modifier keys from the installed source, or from the keyboard when none is set;
 * installing returns the old source for restoring.
 */
#include "platform/qt/held_keys.h"

#include <QGuiApplication>

namespace kv {

namespace {

HeldKeysSource* g_heldKeysSource = nullptr;

}  // namespace

HeldKeysSource* InstallHeldKeysSource(HeldKeysSource* source)
{
  HeldKeysSource* previous = g_heldKeysSource;
  g_heldKeysSource = source;
  return previous;
}

Qt::KeyboardModifiers HeldModifiers()
{
  return g_heldKeysSource ? g_heldKeysSource->Modifiers() : QGuiApplication::queryKeyboardModifiers();
}

}  // namespace kv
