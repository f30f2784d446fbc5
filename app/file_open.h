// Which kind of document a file opens as, and the windows that show them.
#pragma once

#include <QString>
#include <filesystem>

class QWidget;

namespace file_open {

/// Document kinds as template mask bits.
enum class DocumentKind : int { Score = 1, Midi = 2, Image = 4 };

/// By the file name's extension, ignoring case: "vav" is a score, "mid" and
/// "rmi" MIDI, anything else (or no extension) an image. A name whose only
/// dot is its first character has no extension.
DocumentKind DocumentKindForPath(const std::filesystem::path& path);

/// Filters of the File Open dialog, and the one to preselect for a kind.
QString OpenDialogFilters();
QString OpenDialogFilterFor(DocumentKind kind);

/// Reads the file and builds the window that shows it (not yet shown). On
/// failure tells the user why, through the installed Questions, and returns
/// null.
QWidget* CreateDocumentWindow(const QString& path);

}  // namespace file_open
