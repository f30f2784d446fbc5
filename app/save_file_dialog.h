// The Save As dialog of every document kind: it starts in the given folder
// with the suggested name and gives back the chosen path, with the suffix
// added when the user typed none.
#pragma once

#include <QString>

class QWidget;

/// The path chosen; empty on Cancel. filter is a name filter ("Scores
/// (*.vav)"), suffix the extension without its dot.
QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                        const QString& folder, const QString& suggestedName);
