// The program's fonts: the music font (Bravura, loaded from the build's or
// the program's fonts folder) and the text fonts, with the Windows face
// names of stored font records mapped to the Liberation fonts.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include "platform/core/painter.h"

namespace kv {

/// Loads the music font once (later calls only report); the folders tried
/// are extraFolders, then the build's fonts folder, then fonts/ and
/// ../fonts/ beside the executable. True when the music font is available.
bool LoadProgramFonts(const QStringList& extraFolders = {});

/// The family name of the loaded music font (empty before it is loaded).
QString MusicFontFamily();

/// The family that stands in for a face name: "Times New Roman" gives
/// "Liberation Serif", "Arial" "Liberation Sans", "Courier New"
/// "Liberation Mono", "Brevio" and "Bravura" the music font (compared
/// without case); any other name is kept.
QString MapFaceName(const QString& face);

/// A QFont for a font record, sized in pixels (see FontSpec).
QFont ToQFont(const FontSpec& spec);

/// The music font with an em of emSize pixels.
QFont MusicFont(int emSize);

}  // namespace kv
