/*
 * Finds the music font file, registers it with Qt and keeps its family name for later font
 * requests. ToQFont turns stored font records into pixel-sized fonts through MapFaceName, and
 * MusicFont serves the music glyphs. Loading should come first: until then the music font is asked
 * for by a fixed name, which Qt may replace with another font.
 */
#include "platform/qt/program_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

namespace kv {
namespace {

// Empty until a font has been loaded, so it also serves as the loaded flag.
QString g_musicFamily;

}  // namespace

bool LoadProgramFonts(const QStringList& extraFolders)
{
  if (!g_musicFamily.isEmpty())
    return true;
  QStringList folders = extraFolders;
#ifdef KV_FONT_DIR
  folders << QStringLiteral(KV_FONT_DIR);
#endif
  QString appDir = QCoreApplication::applicationDirPath();
  if (!appDir.isEmpty())
    folders << appDir + "/fonts" << appDir + "/../fonts";
  // The first folder with a usable file wins. A file that is missing or that Qt cannot load just
  // passes the search on to the next folder.
  for (const QString& folder : folders) {
    QString file = QDir(folder).filePath("Bravura.otf");
    if (!QFileInfo::exists(file))
      continue;
    int id = QFontDatabase::addApplicationFont(file);
    if (id < 0)
      continue;
    QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) {
      g_musicFamily = families.front();
      return true;
    }
  }
  return false;
}

QString MusicFontFamily()
{
  return g_musicFamily;
}

QString MapFaceName(const QString& face)
{
  static const struct {
    const char* windows;
    const char* here;
  } map[] = {
      {"Times New Roman", "Liberation Serif"},
      {"Arial", "Liberation Sans"},
      {"Courier New", "Liberation Mono"},
  };
  // Surrounding blanks are removed for the comparison and also from a name that is returned
  // unmapped.
  QString trimmed = face.trimmed();
  for (const auto& m : map)
    if (trimmed.compare(QLatin1String(m.windows), Qt::CaseInsensitive) == 0)
      return QString::fromLatin1(m.here);
  if (trimmed.compare(QLatin1String("Brevio"), Qt::CaseInsensitive) == 0 ||
      trimmed.compare(QLatin1String("Bravura"), Qt::CaseInsensitive) == 0)
    return g_musicFamily.isEmpty() ? QStringLiteral("Bravura") : g_musicFamily;
  return trimmed;
}

QFont ToQFont(const FontSpec& spec)
{
  QFont font(MapFaceName(QString::fromUtf8(spec.face.data(), qsizetype(spec.face.size()))));
  font.setKerning(false);
  // A weight of 0 or less means normal, 400; others are held to the range Qt accepts, so 1200
  // becomes 1000.
  font.setWeight(QFont::Weight(spec.weight <= 0 ? 400 : std::clamp(spec.weight, 1, 1000)));
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  // A negative height is the em size itself: -12 gives 12 pixels. Zero takes a default of 16.
  if (spec.height < 0) {
    font.setPixelSize(std::max(1, -spec.height));
  } else if (spec.height == 0) {
    font.setPixelSize(16);
  } else {
    // Cell height: scale from a reference size by the font's own cell.
    font.setPixelSize(100);
    // If the cell measures 120 pixels at size 100, a height of 24 gives 24 * 100 / 120 = 20
    // pixels.
    QFontMetrics fm(font);
    int cell = fm.ascent() + fm.descent();
    font.setPixelSize(cell > 0 ? std::max(1, int(std::lround(spec.height * 100.0 / cell))) : spec.height);
  }
  // A positive width is the wanted average character width, reached by stretching. With a natural
  // width of 8, a width of 6 gives 75 percent. This must follow the sizing, since the natural
  // width depends on it.
  if (spec.width > 0) {
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0)
      font.setStretch(std::clamp(int(std::lround(spec.width * 100.0 / natural)), 1, 4000));
  }
  return font;
}

QFont MusicFont(int emSize)
{
  QFont font(g_musicFamily.isEmpty() ? QStringLiteral("Bravura") : g_musicFamily);
  font.setPixelSize(std::max(1, emSize));
  font.setKerning(false);
  // Unhinted outlines, so that the ink measured is the ink drawn.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

}  // namespace kv
