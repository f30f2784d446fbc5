// Small helpers of the shell: paths, tool-bar separators,
// opening files and web pages with the desktop, the registration of the
// score file type with the desktop, and the main frame's menu switch.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QObject;
class QToolBar;

/// The part after the last separator ('\\' or '/'); the whole path when it
/// has none.
std::string GetFileNameOfPath(std::string_view path);
/// The part before the last separator, with it when keepSeparator; empty
/// when the path has none, and when keepSeparator is false and the only
/// separator is the first character.
std::string GetFolderPartOfPath(std::string_view path, bool keepSeparator);

/// Deletes the separators of bar that hidden buttons made redundant:
/// leading, trailing and doubled ones.
void RemoveToolbarSeparators(QToolBar* bar);

/// What BrowseForFolder gives.
enum class FolderChoice { Chosen = 1, Cancelled = 2 };

/// The folder browser over the main window, titled with string titleId:
/// Chosen with the folder in *folder, or Cancelled (folder unchanged).
FolderChoice BrowseForFolder(uint32_t titleId, QString* folder);

/// Opens a file or an address with the desktop's handler under a wait
/// cursor. failed runs when nothing could open it (no opener, or the opener
/// reports failure): before ShellOpen returns when that is known within a
/// second and a half, otherwise when the opener ends with a failure, unless
/// context (the application when null) is gone by then.
void ShellOpen(const QString& pathOrAddress, QObject* context, const std::function<void()>& failed);
/// The desktop's opener (xdg-open) is installed.
bool DesktopOpenerPresent();

/// The program as the Exec key of a desktop entry names it: quoted, with
/// the characters the desktop entry rules reserve escaped. Empty for a path
/// no desktop entry can hold (control characters).
QString DesktopExecProgram(const QString& program);

/// What RegisterShellFileType did.
enum class ShellRegistration { Failed, Unchanged, Written };

/// Registers the file type of the document template whose string is
/// templateId ("\nVAV\nVAV\nVAV Files (*.vav)\n.vav\nvavfile\nVAV Score
/// File") with the desktop, for program: a MIME type for the extension in
/// dataHome/mime/packages and a desktop entry opening such files in
/// dataHome/applications (dataHome: $XDG_DATA_HOME, by default
/// ~/.local/share). Files already as they should be are left alone, so
/// that every start may call it; the desktop's caches are refreshed when
/// something was written.
ShellRegistration RegisterShellFileType(uint32_t templateId, const QString& program, const QString& dataHome);

/// Asks the main frame to switch its bars and menus to a view kind (1
/// score, 2 MIDI, 4 image).
void RefreshMainFrameMenu(int viewKind);
