// Where a Save or Export dialog starts: the folder of the document's file,
// else a remembered folder, else the user's documents folder; and a file
// name made from the document's title.
#pragma once

#include <QString>

class QFileDialog;

namespace kv {

struct SaveLocation {
  QString folder;
  QString fileName;  ///< the title without its extension, with `suffix`
  QString Path() const;
};

/// documentPath: the file the document was read from or last saved to
/// (empty for a new one); title: the window's title; suffix: with its dot
/// (".mid"); fallbackFolder: a folder remembered for this kind of file.
/// Folders that do not exist are passed over.
SaveLocation SuggestSaveLocation(const QString& documentPath, const QString& title, const QString& suffix,
                                 const QString& fallbackFolder = {});

/// Opens dialog in the location's folder with its file name chosen.
void ApplySaveLocation(QFileDialog& dialog, const SaveLocation& location);

}  // namespace kv
