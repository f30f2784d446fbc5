// Which kind of document a file opens as, the File Open filters, and the
// classes of the MIDI and image templates.
#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

#include "platform/qt/doc_template.h"

class MidiSongWindow;

namespace file_open {

/// Document kinds as template mask bits.
enum class DocumentKind : int { Score = 1, Midi = 2, Image = 4 };

/// By the file name's extension, ignoring case: "vav" is a score, "mid" and
/// "rmi" MIDI, anything else (or no extension) an image. A name whose only
/// dot is its first character has no extension.
DocumentKind DocumentKindForPath(const std::filesystem::path& path);

/// Filters of the File Open dialog, in filter-index order (1 scores, 2 MIDI,
/// 3 images, 4 all files).
QStringList OpenDialogFilters();

/// The MIDI template's document (a read-only view of a MIDI file) and window.
kv::DocTemplate::DocumentFactory MidiDocumentFactory();
kv::DocTemplate::ContentFactory MidiContentFactory();
/// The song window of a MIDI document, null for other documents.
MidiSongWindow* SongWindowOf(kv::Document* document);
/// The image template's document and view.
kv::DocTemplate::DocumentFactory ImageDocumentFactory();
kv::DocTemplate::ContentFactory ImageContentFactory();

}  // namespace file_open
